// Builds every value into the page as text: nothing from the server is ever markup.
"use strict";
let csrf = "";

function text(tag, value, className) {
  const element = document.createElement(tag);
  element.textContent = value === null || value === undefined ? "" : String(value);
  if (className) element.className = className;
  return element;
}

async function status(poll) {
  const response = await fetch("/api/status", { headers: poll ? { "X-Lockgate-Poll": "1" } : {} });
  if (response.status === 401) { location.href = "/"; return null; }
  const body = await response.json();
  csrf = body.csrf;
  return body;
}

async function post(path, body) {
  const response = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Lockgate-CSRF": csrf },
    body: JSON.stringify(body || {}),
  });
  if (response.status === 401) { location.href = "/"; return { message: "请先登录" }; }
  let answer;
  try { answer = await response.json(); } catch (e) { answer = { message: "HTTP " + response.status }; }
  answer.httpStatus = response.status;
  return answer;
}

function showOutcome(answer) {
  const outcome = document.getElementById("outcome");
  const ok = answer.httpStatus === 200 && (answer.resultCode === undefined ? answer.ok !== false : answer.resultCode === "200");
  outcome.replaceChildren(text("span", ok ? "成功" : "失败", ok ? "good" : "bad"), text("span", "："),
                          text("span", answer.message));
  if (answer.cardNo) outcome.append(text("span", "（卡号 " + answer.cardNo + "）"));
}

function stateRow(list, label, value, good) {
  list.append(text("dt", label));
  list.append(text("dd", value, good === undefined ? "" : good ? "good" : "bad"));
}

async function showStatus(poll) {
  const body = await status(poll);
  if (!body) return;
  const list = document.getElementById("state");
  list.replaceChildren();
  stateRow(list, "接口", body.title);
  stateRow(list, "监听", body.state, body.listening);
  stateRow(list, "端口", body.port === null ? "—" : body.port);
  if (body.encoderOpen !== null) stateRow(list, "发卡器", body.encoderOpen ? "已打开" : "未打开", body.encoderOpen);
  if (body.database !== null)
    stateRow(list, "数据库", body.database.failures === 0 ? "正常" : "失败 " + body.database.failures + " 次",
             body.database.failures === 0);
  if (body.fias !== null) stateRow(list, "FIAS 链路", body.fias);
  stateRow(list, "今日请求", body.requestsToday);
  const rows = document.querySelector("#recent tbody");
  rows.replaceChildren();
  for (const entry of body.recent) {
    const row = document.createElement("tr");
    for (const key of ["time", "peer", "type", "room", "result"]) row.append(text("td", entry[key]));
    rows.append(row);
  }
  if (body.recent.length === 0) {
    const row = document.createElement("tr");
    const cell = text("td", "还没有请求");
    cell.colSpan = 5;
    row.append(cell);
    rows.append(row);
  }
}

function pad(n) { return String(n).padStart(2, "0"); }
function formatTime(date) {
  return date.getFullYear() + "-" + pad(date.getMonth() + 1) + "-" + pad(date.getDate()) + " " +
         pad(date.getHours()) + ":" + pad(date.getMinutes()) + ":" + pad(date.getSeconds());
}

function setUpTest() {
  // As the window's test dialog: from an hour ago to two days ahead.
  const now = Date.now();
  document.getElementById("check-in").value = formatTime(new Date(now - 3600 * 1000));
  document.getElementById("check-out").value = formatTime(new Date(now + 48 * 3600 * 1000));
  const busy = (button, work) => async () => {
    button.disabled = true;
    document.getElementById("outcome").textContent = "正在操作…";
    try { showOutcome(await work()); } finally { button.disabled = false; }
  };
  const read = document.getElementById("read-card");
  read.addEventListener("click", busy(read, () => post("/api/readcard")));
  const erase = document.getElementById("erase-card");
  erase.addEventListener("click", busy(erase, () => post("/api/erasecard")));
  const issue = document.getElementById("issue-card");
  const form = document.getElementById("issue-form");
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    busy(issue, () => post("/api/issuecard", {
      room: form.room.value, checkIn: form.checkIn.value, checkOut: form.checkOut.value,
      copy: form.copy.checked, guest: form.guest.value,
    }))();
  });
}

async function setUpSettings() {
  const snForm = document.getElementById("sn-form");
  const current = await fetch("/api/hotelcode");
  if (current.ok) snForm.sn.value = (await current.json()).sn;
  snForm.addEventListener("submit", async (event) => {
    event.preventDefault();
    showOutcome(await post("/api/hotelcode", { sn: snForm.sn.value }));
  });
  const pwForm = document.getElementById("pw-form");
  pwForm.addEventListener("submit", async (event) => {
    event.preventDefault();
    const answer = await post("/api/password", { new: pwForm["pw-new"].value, again: pwForm["pw-again"].value });
    if (answer.httpStatus === 200) pwForm.reset();
    showOutcome(answer);
  });
}

async function showLog() {
  const response = await fetch("/api/log");
  if (response.status === 401) { location.href = "/"; return; }
  document.getElementById("log-file").textContent = response.headers.get("X-Lockgate-Log-File") || "";
  const pre = document.getElementById("log-text");
  pre.textContent = await response.text();
  pre.scrollTop = pre.scrollHeight;
}

async function start() {
  const page = document.body.dataset.page;
  document.getElementById("logout").addEventListener("click", async () => {
    await post("/logout");
    location.href = "/";
  });
  if (page === "status") {
    await showStatus(false);
    setInterval(() => showStatus(true), 5000);
    return;
  }
  await status(false);
  if (page === "test") setUpTest();
  if (page === "settings") await setUpSettings();
  if (page === "log") {
    document.getElementById("reload-log").addEventListener("click", showLog);
    await showLog();
  }
}

start();
