#include "web/ConsolePages.h"

const char* const ClearTextWarning = "注意：网页控制台没有使用 HTTPS，密码以明文在网络上传送。";

namespace {

std::string Escaped(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string Head(std::string_view title)
{
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" + Escaped(title) + "</title><link rel=\"stylesheet\" href=\"/app.css\"></head>\n";
}

std::string Warning(bool passwordsInClear)
{
    return passwordsInClear ? "<p class=\"warning\" role=\"alert\">" + Escaped(ClearTextWarning) + "</p>\n" : "";
}

struct TPageInfo {
    std::string_view Page;
    std::string_view Path;
    std::string_view Title;
};

constexpr TPageInfo Pages[] = {
    {"status", "/", "状态"}, {"test", "/test", "测试"}, {"settings", "/settings", "设置"}, {"log", "/log", "今日日志"}};

std::string_view SectionBody(std::string_view page)
{
    if (page == "test")
        return R"(<div class="columns"><div>
<section aria-labelledby="issue-title"><h2 id="issue-title">发卡</h2>
<form id="issue-form" class="grid">
<label for="room">房号</label><input id="room" name="room" required value="101" autocomplete="off">
<label for="check-in">起始时间</label><input id="check-in" name="checkIn" required placeholder="YYYY-MM-DD HH:MM:SS">
<label for="check-out">结束时间</label><input id="check-out" name="checkOut" required placeholder="YYYY-MM-DD HH:MM:SS">
<label for="guest">客人</label><input id="guest" name="guest" value="Test" autocomplete="off">
<label for="copy">复制</label><input id="copy" name="copy" type="checkbox">
<span></span><button type="submit" id="issue-card">写卡</button>
</form></section></div><div>
<section aria-labelledby="read-title"><h2 id="read-title">读卡与销卡</h2>
<div class="row"><button type="button" id="read-card">读卡</button>
<button type="button" id="erase-card">销卡</button></div></section>
<section aria-labelledby="outcome-title"><h2 id="outcome-title">结果</h2>
<p id="outcome" role="status" aria-live="polite" class="outcome">尚未操作</p></section>
</div></div>
)";
    if (page == "settings")
        return R"(<section aria-labelledby="sn-title"><h2 id="sn-title">酒店序列号</h2>
<form id="sn-form" class="grid"><label for="sn">酒店序列号</label><input id="sn" name="sn" autocomplete="off" size="42">
<span></span><button type="submit">确定</button></form></section>
<section aria-labelledby="pw-title"><h2 id="pw-title">更改管理员密码</h2>
<form id="pw-form" class="grid"><label for="pw-new">新密码：</label><input id="pw-new" type="password" autocomplete="new-password">
<label for="pw-again">新密码确认：</label><input id="pw-again" type="password" autocomplete="new-password">
<span></span><button type="submit">确定</button></form></section>
<p id="outcome" role="status" aria-live="polite" class="outcome"></p>
)";
    if (page == "log")
        return R"(<section aria-labelledby="log-title"><h2 id="log-title">今日日志</h2>
<div class="row"><button type="button" id="reload-log">刷新</button></div>
<pre id="log-text" tabindex="0" aria-label="日志内容"></pre></section>
)";
    return R"(<section aria-labelledby="state-title"><h2 id="state-title">运行状态</h2>
<dl id="state" class="state"></dl></section>
<section aria-labelledby="recent-title"><h2 id="recent-title">最近的请求</h2>
<div class="scroll"><table id="recent"><thead><tr><th scope="col">时间</th><th scope="col">来源</th>
<th scope="col">类型</th><th scope="col">房号</th><th scope="col">结果</th></tr></thead><tbody></tbody></table></div></section>
)";
}

} // namespace

std::string LoginPage(const std::string& message, bool passwordsInClear)
{
    std::string html = Head("lockgate 登录") + "<body class=\"login\"><main>\n<h1>lockgate 网页控制台</h1>\n"
                       + Warning(passwordsInClear);
    if (!message.empty())
        html += "<p class=\"error\" role=\"alert\">" + Escaped(message) + "</p>\n";
    html += R"(<form method="post" action="/login" class="grid">
<label for="password">管理员密码：</label><input id="password" name="password" type="password" autofocus required autocomplete="current-password">
<span></span><button type="submit">登录</button>
</form></main></body></html>
)";
    return html;
}

std::string AppPage(std::string_view page, bool passwordsInClear)
{
    std::string_view title = "状态";
    std::string nav;
    for (const TPageInfo& info : Pages) {
        const bool current = info.Page == page;
        if (current)
            title = info.Title;
        nav += "<a href=\"" + std::string(info.Path) + "\"" + (current ? " aria-current=\"page\"" : "") + ">"
               + std::string(info.Title) + "</a>";
    }
    return Head("lockgate " + std::string(title)) + "<body data-page=\"" + Escaped(page) + "\">\n<header><span class=\"brand\">lockgate</span><nav>"
           + nav + "</nav><button type=\"button\" id=\"logout\">退出</button></header>\n<main>\n"
           + Warning(passwordsInClear) + "<h1>" + std::string(title) + "</h1>\n" + std::string(SectionBody(page))
           + "</main>\n<script src=\"/app.js\"></script></body></html>\n";
}

const std::string_view StyleText = R"(:root { font-family: "WenQuanYi Micro Hei", "Microsoft YaHei", sans-serif; font-size: 16px; color: #1c2430; background: #f3f5f8; }
body { margin: 0; }
header { display: flex; flex-wrap: wrap; align-items: center; gap: 0.5rem 1.5rem; padding: 0.6rem 1.5rem; background: #1f3a5f; color: #fff; }
header .brand { font-weight: bold; font-size: 1.2rem; }
nav { display: flex; flex-wrap: wrap; gap: 0.25rem; flex: 1; }
nav a { color: #fff; text-decoration: none; padding: 0.45rem 0.9rem; border-radius: 4px; }
nav a[aria-current="page"] { background: #fff; color: #1f3a5f; font-weight: bold; }
nav a:hover { background: #2f5285; }
main { max-width: 1180px; margin: 0 auto; padding: 1rem 1.5rem 2rem; }
h1 { font-size: 1.5rem; margin: 0.5rem 0 1rem; }
h2 { font-size: 1.1rem; margin: 0 0 0.75rem; }
section { background: #fff; border: 1px solid #d5dbe3; border-radius: 6px; padding: 1rem 1.25rem; margin-bottom: 1rem; }
button { font: inherit; padding: 0.5rem 1.2rem; border: 1px solid #1f3a5f; border-radius: 4px; background: #1f3a5f; color: #fff; cursor: pointer; min-height: 2.5rem; }
button:hover { background: #2f5285; }
header button { background: transparent; border-color: #fff; }
:focus-visible { outline: 3px solid #f0a500; outline-offset: 2px; }
input { font: inherit; padding: 0.4rem 0.5rem; border: 1px solid #9aa5b4; border-radius: 4px; min-height: 1.6rem; }
input[type="checkbox"] { width: 1.4rem; height: 1.4rem; justify-self: start; }
.grid { display: grid; grid-template-columns: max-content minmax(12rem, 26rem); gap: 0.6rem 1rem; align-items: center; }
.grid button { justify-self: start; }
.columns { display: grid; grid-template-columns: minmax(0, 3fr) minmax(0, 2fr); gap: 0 1rem; }
.row { display: flex; flex-wrap: wrap; gap: 0.75rem; }
.state { display: grid; grid-template-columns: max-content 1fr; gap: 0.4rem 1.5rem; margin: 0; }
.state dt { font-weight: bold; color: #4a5566; }
.state dd { margin: 0; }
.good { color: #17713a; font-weight: bold; }
.bad { color: #b3261e; font-weight: bold; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 0.35rem 0.6rem; border-bottom: 1px solid #e3e7ed; white-space: nowrap; }
thead th { background: #eef1f5; }
pre { background: #10161f; color: #e6e9ee; padding: 0.75rem; border-radius: 4px; max-height: 70vh; overflow: auto; white-space: pre-wrap; word-break: break-all; font-size: 0.9rem; }
.outcome { font-size: 1.1rem; margin: 0; }
.warning { background: #fff4d6; border: 1px solid #e0b040; padding: 0.6rem 0.8rem; border-radius: 4px; }
.error { background: #fde8e6; border: 1px solid #d9534f; padding: 0.6rem 0.8rem; border-radius: 4px; }
body.login main { max-width: 32rem; margin-top: 10vh; background: #fff; border: 1px solid #d5dbe3; border-radius: 6px; padding: 1.5rem 2rem; }
@media (max-width: 900px) { .columns { grid-template-columns: 1fr; } }
@media (max-width: 700px) { .grid, .state { grid-template-columns: 1fr; } main { padding: 0.75rem; } }
)";

const std::string_view ScriptText = R"(// Builds every value into the page as text: nothing from the server is ever markup.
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
)";
