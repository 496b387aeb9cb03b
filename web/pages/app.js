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

// The request types and sources in the operator's words; a type no one knows shows as it came.
const TYPE_WORDS = {
  IssueCard: "发卡", ReadCard: "读卡", EraseCard: "销卡", KR: "发卡", KD: "销卡", KZ: "读卡",
  New: "发卡", Lost: "补卡", Duplicate: "复制卡", ReEncode: "重写卡", Read: "读卡", Remove: "销卡",
  GuestInfo: "查询客人", WriteMemberCard: "写会员卡", ReadMemberCard: "读会员卡",
  HotelCode: "设置酒店序列号", Password: "更改密码", unknown: "无法识别", other: "其他",
};
const SOURCE_WORDS = { xml: "XML", fias: "FIAS", roomkeys: "客房钥匙接口", console: "控制台", window: "操作窗口" };
const DATABASE_WORDS = { open: ["正常", true], notOpen: ["未打开", false], writeFailed: ["最近一次写入失败", false] };

function resultWords(entry) {
  if (entry.ok) return ["成功", true];
  const failed = { none: "没有应答", BY: "发卡器忙", RY: "发卡器上没有卡" };
  return [failed[entry.result] || "失败", false];
}

// A cell of two lines on a narrow screen: the time under the date, the address under the source.
function twoPartCell(first, second) {
  const cell = document.createElement("td");
  cell.append(text("span", first, "part"), " ", text("span", second, "part"));
  return cell;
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
  if (body.encoderOpen !== null) {
    const answering = body.encoderOpen && !body.encoderNotAnswering;
    stateRow(list, "发卡器", !body.encoderOpen ? "未打开" : answering ? "已打开" : "没有应答：" + body.encoderNotAnswering,
             answering);
  }
  if (body.database !== null) stateRow(list, "数据库", ...DATABASE_WORDS[body.database]);
  stateRow(list, "健康检查", body.health || "正常", !body.health);
  if (body.fias !== null) stateRow(list, "FIAS 链路", body.fias);
  if (body.roomKeys !== null) stateRow(list, "客房钥匙接口", body.roomKeys);
  stateRow(list, "今日请求", body.requestsToday);
  const rows = document.querySelector("#recent tbody");
  rows.replaceChildren();
  for (const entry of body.recent) {
    const row = document.createElement("tr");
    const [day, time] = entry.time.split(" ");
    row.append(twoPartCell(day, time));
    row.append(twoPartCell(SOURCE_WORDS[entry.source] || entry.source, entry.source === "fias" ? "" : entry.peer));
    row.append(text("td", TYPE_WORDS[entry.type] || entry.type));
    row.append(text("td", entry.room));
    const [words, ok] = resultWords(entry);
    const result = text("td", words, ok ? "good" : "bad");
    result.title = "结果代码 " + entry.result;
    row.append(result);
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
    // A disabled button loses the keyboard's focus: it gets it back once the operation is done.
    const focused = document.activeElement === button;
    button.disabled = true;
    document.getElementById("outcome").textContent = "正在操作…";
    try { showOutcome(await work()); } finally {
      button.disabled = false;
      if (focused || document.activeElement === document.body) button.focus();
    }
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
    const answer = await post("/api/password", {
      current: pwForm["pw-current"].value, new: pwForm["pw-new"].value, again: pwForm["pw-again"].value,
    });
    if (answer.httpStatus === 200 && answer.ok) pwForm.reset();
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
