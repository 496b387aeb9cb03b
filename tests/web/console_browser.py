#!/usr/bin/env python3
"""The web console in a real browser: Debian's chromium, headless, driven through chromedriver's
WebDriver protocol against a lockgate process on loopback. Logs in with the keyboard, reads a card,
issues one, sees each outcome on the page and in the status, checks that a value from a peer shows
as text, finds the hotel code on the settings page, changes the password there, logs out. Saves
screenshots of the status, test and settings pages.

    console_browser.py --bin BUILD/bin [--screenshots DIR]
"""
import argparse
import base64
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
ENTER = "\ue007"
PASSWORD = "frontdesk"
API_SECRET = "cloud-pms-secret"
# WebDriver's errors for a page that is not there yet: the element is missing, was on a page that has
# gone since, or cannot take a click or keys yet. Inside a wait they only mean "not yet".
NOT_YET = ("no such element", "stale element reference", "element not interactable", "element click intercepted")


class WebDriverError(AssertionError):
    def __init__(self, method, path, answer):
        self.error = answer.get("error", "")
        super().__init__("%s %s: %s: %s" % (method, path, self.error, answer.get("message", "").split("\n")[0]))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, timeout=15):
    """Polls check until it gives a true value, which it returns; a NOT_YET error counts as a false value."""
    deadline = time.monotonic() + timeout
    while True:
        last = None
        try:
            value = check()
            if value:
                return value
        except WebDriverError as error:
            if error.error not in NOT_YET:
                raise
            last = error
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s%s" % (what, " (%s)" % last if last else ""))
        time.sleep(0.1)


class Browser:
    def __init__(self, driver_port):
        self.base = "http://127.0.0.1:%d" % driver_port
        options = {"binary": "/usr/bin/chromium",
                   "args": ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                            "--window-size=1280,800", "--lang=zh-CN", "--no-first-run"]}
        answer = self.call("POST", "/session",
                           {"capabilities": {"alwaysMatch": {"browserName": "chrome", "goog:chromeOptions": options}}})
        self.session = "/session/" + answer["sessionId"]
        self.viewport(1280, 800)

    def viewport(self, width, height):
        """Sizes the page itself, not the window with its frame."""
        inner = self.script("return [window.innerWidth, window.innerHeight]")
        rect = self.call("GET", self.session + "/window/rect")
        self.call("POST", self.session + "/window/rect",
                  {"width": rect["width"] + width - inner[0], "height": rect["height"] + height - inner[1]})

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                return json.load(response)["value"]
        except urllib.error.HTTPError as error:
            body = error.read().decode(errors="replace")
            try:
                answer = json.loads(body)["value"]
            except (ValueError, KeyError, TypeError):
                answer = {"message": body}
            raise WebDriverError(method, path, answer)

    def go(self, url):
        self.call("POST", self.session + "/url", {"url": url})

    def find(self, css):
        return self.call("POST", self.session + "/element", {"using": "css selector", "value": css})[ELEMENT]

    def count(self, css):
        return len(self.call("POST", self.session + "/elements", {"using": "css selector", "value": css}))

    def act(self, css, action, body):
        """Waits for the element to be on the page and to take the action: a click, keys, or clearing."""
        def attempt():
            self.call("POST", self.session + "/element/%s/%s" % (self.find(css), action), body)
            return True
        wait_for("%s to take %s" % (css, action), attempt)

    def type(self, css, text):
        self.act(css, "value", {"text": text})

    def clear(self, css):
        self.act(css, "clear", {})

    def click(self, css):
        self.act(css, "click", {})

    def text(self, css):
        return self.call("GET", self.session + "/element/%s/text" % self.find(css))

    def script(self, source, *args):
        return self.call("POST", self.session + "/execute/sync", {"script": source, "args": list(args)})

    def screenshot(self, path):
        with open(path, "wb") as file:
            file.write(base64.b64decode(self.call("GET", self.session + "/screenshot")))

    def quit(self):
        self.call("DELETE", self.session)


def start_lockgate(bin_dir, data_dir):
    xml_port, web_port, keys_port = free_port(), free_port(), free_port()
    lockgate = os.path.join(bin_dir, "lockgate")
    secret = subprocess.run([lockgate, "--hash-secret"], input=API_SECRET + "\n", capture_output=True, text=True,
                            check=True).stdout.strip()
    with open(os.path.join(data_dir, "Option.ini"), "w", newline="") as file:
        file.write("[SysOption]\r\nDoorlockPortNo=%d\r\nPassword=%s\r\n"
                   "[DoorlockOption]\r\nSn=%s\r\n[Web]\r\nPort=%d\r\n"
                   "[RoomKeys]\r\nPort=%d\r\nUser=pms\r\nSecret=%s\r\n"
                   % (xml_port, PASSWORD, "3" * 40, web_port, keys_port, secret))
    subprocess.run([lockgate, "--create-db", "--dir", data_dir], check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, HOTELLOCK_SIM_FILE=os.path.join(data_dir, "EncoderSim.ini"))
    process = subprocess.Popen([lockgate, "--headless", "--dir", data_dir], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    started = threading.Event()

    def read_start_line():  # in a thread of its own, so that a silent lockgate cannot hold the wait up
        if any(line.strip().startswith("网页控制台") for line in process.stdout):
            started.set()
    threading.Thread(target=read_start_line, daemon=True).start()
    if not started.wait(15):
        process.kill()
        raise AssertionError("timed out waiting for the console's start line")
    return process, web_port, keys_port


def read_key(keys_port):
    """A cloud PMS's Read key request to the room-key API, as its answer's responseCode."""
    body = json.dumps({"keyType": "Read", "encoderTerminal": "T1", "encoderId": "1", "roomKeyType": "HardKey",
                       "keyUserType": "Guest", "keyRequestTime": "2027-01-03T10:00:00"}).encode()
    basic = base64.b64encode(("pms:" + API_SECRET).encode()).decode()
    request = urllib.request.Request("http://127.0.0.1:%d/fof/v1/hotels/H1/roomKeysOutbound" % keys_port, data=body,
                                     headers={"Content-Type": "application/json", "x-app-key": "app",
                                              "Authorization": "Basic " + basic})
    with urllib.request.urlopen(request, timeout=30) as answer:
        return json.loads(answer.read())["responseCode"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--screenshots")
    args = parser.parse_args()
    if args.screenshots:
        os.makedirs(args.screenshots, exist_ok=True)

    with tempfile.TemporaryDirectory() as data_dir:
        lockgate, web_port, keys_port = start_lockgate(args.bin, data_dir)
        driver_port = free_port()
        driver = subprocess.Popen(["chromedriver", "--port=%d" % driver_port], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        browser = None
        try:
            wait_for("chromedriver", lambda: socket.socket().connect_ex(("127.0.0.1", driver_port)) == 0)
            browser = Browser(driver_port)
            run(browser, "http://127.0.0.1:%d" % web_port, keys_port, data_dir, args.screenshots)
        finally:
            if browser:
                browser.quit()
            driver.terminate()
            driver.wait(10)
            lockgate.terminate()
            lockgate.wait(10)
    print("1 passed, 0 failed")


def run(browser, console, keys_port, data_dir, screenshots):
    # Log in with the keyboard alone: the password, then Enter.
    browser.go(console + "/")
    browser.type("#password", "wrong" + ENTER)
    wait_for("the wrong-password message", lambda: "密码错误！" in browser.text(".error"))
    browser.type("#password", PASSWORD + ENTER)
    wait_for("the status page", lambda: browser.count("#state dd") >= 4)
    # The room-key API serves beside the console, and says so in the status.
    assert read_key(keys_port) == "OK"
    wait_for("the API in the status", lambda: "客房钥匙接口" in browser.text("#state"))

    # Read the card on the encoder, then issue one for room 808.
    browser.click("nav a[href='/test']")
    # Its buttons work once its script has filled in the times, in the same step as it hooks them up.
    wait_for("the test page", lambda: browser.count("#read-card") == 1
             and browser.script("return document.getElementById('check-in')?.value"))
    browser.click("#read-card")
    wait_for("the read's outcome", lambda: "读卡成功，卡号为：1" in browser.text("#outcome"))
    # The keyboard's focus is back on the button once the operation is done.
    focused = browser.script("return document.activeElement.id")
    assert focused == "read-card", "the focus is on %r after reading" % focused
    browser.clear("#room")
    browser.type("#room", "808")
    browser.clear("#guest")
    browser.type("#guest", "王五")
    browser.click("#issue-card")
    wait_for("the issue's outcome", lambda: "房间(808)发卡成功" in browser.text("#outcome"))
    with open(os.path.join(data_dir, "EncoderSim.ini"), encoding="utf-8") as file:
        assert "Room=808" in file.read(), "the encoder holds no card for room 808"
    if screenshots:
        browser.screenshot(os.path.join(screenshots, "web-test.png"))
        # A tablet held upright.
        browser.viewport(800, 1280)
        browser.screenshot(os.path.join(screenshots, "web-test-tablet.png"))
        browser.viewport(1280, 800)

    # A room a peer made up shows as text, never as markup.
    browser.clear("#room")
    browser.type("#room", "<b id=injected>9</b>")
    browser.click("#issue-card")
    wait_for("the refused issue", lambda: "发卡失败" in browser.text("#outcome"))

    browser.click("nav a[href='/']")
    wait_for("the requests in the status", lambda: browser.count("#recent tbody tr") >= 3)
    rooms = browser.script("return [...document.querySelectorAll('#recent tbody td:nth-child(4)')].map(c => c.textContent)")
    assert rooms[:2] == ["<b id=injected>9</b>", "808"], rooms
    assert browser.count("#injected") == 0, "a room was taken for markup"
    # Types, sources and results in the operator's words, not the protocol's codes.
    cells = browser.script("return [...document.querySelector('#recent tbody tr:nth-child(2)').cells]"
                           ".map(c => c.textContent)")
    assert cells[1:] == ["控制台 127.0.0.1", "发卡", "808", "成功"], cells
    sources = browser.script("return [...document.querySelectorAll('#recent tbody td:nth-child(2)')]"
                             ".map(c => c.textContent)")
    assert "客房钥匙接口 127.0.0.1" in sources, sources
    kinds = browser.script("return [...document.querySelectorAll('#recent tbody td:nth-child(3)')].map(c => c.textContent)")
    assert kinds[-1] == "读卡", kinds
    if screenshots:
        browser.screenshot(os.path.join(screenshots, "web-status.png"))

    # The settings page shows the hotel code in force, as the option dialog does.
    browser.click("nav a[href='/settings']")
    wait_for("the hotel code", lambda: browser.script("return document.getElementById('sn')?.value") == "3" * 40)
    # A password change needs the current password; a right one changes it, and the form empties.
    for current, outcome in (("wrong", "失败：当前密码错误！"), (PASSWORD, "成功：管理员密码更改成功！")):
        browser.clear("#pw-current")
        browser.type("#pw-current", current)
        browser.clear("#pw-new")
        browser.type("#pw-new", "neu 2")
        browser.clear("#pw-again")
        browser.type("#pw-again", "neu 2" + ENTER)
        wait_for(outcome, lambda: browser.text("#outcome") == outcome)
    if screenshots:
        browser.screenshot(os.path.join(screenshots, "web-settings.png"))
        # A phone: every field and the outcome fit its width.
        browser.viewport(390, 844)
        browser.screenshot(os.path.join(screenshots, "web-settings-phone.png"))
        browser.viewport(1280, 800)
    assert browser.script("return document.getElementById('pw-new').value") == ""

    on_a_phone(browser, console, screenshots)

    # Logging out ends the session: the page and the API ask for the password again.
    browser.click("#logout")
    wait_for("the login page", lambda: browser.count("#password") == 1)
    status = browser.script("return fetch('/api/status').then(r => r.status)")
    assert status == 401, status


def on_a_phone(browser, console, screenshots):
    """At 390 x 844 the pages need no scrolling sideways, the status shows the results column and the
    test page the outcome of an operation without scrolling down, and the hotel code stays in its box."""
    browser.viewport(390, 844)
    fits = "return document.documentElement.scrollWidth <= window.innerWidth"
    in_view = ("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
               "return window.scrollX === 0 && window.scrollY === 0 && r.left >= 0 && r.top >= 0"
               " && r.right <= window.innerWidth && r.bottom <= window.innerHeight")

    browser.click("nav a[href='/']")
    wait_for("the requests in the status", lambda: browser.count("#recent tbody tr") >= 3)
    assert browser.script(fits), "the status page is wider than a phone"
    assert browser.script(in_view, "#recent tbody tr:first-child td:last-child"), "the results column is out of view"
    if screenshots:
        browser.screenshot(os.path.join(screenshots, "web-status-phone.png"))

    browser.click("nav a[href='/test']")
    wait_for("the test page", lambda: browser.script("return document.getElementById('check-in')?.value"))
    browser.click("#read-card")
    wait_for("the read's outcome", lambda: "读卡成功" in browser.text("#outcome"))
    assert browser.script(fits), "the test page is wider than a phone"
    assert browser.script(in_view, "#outcome"), "the outcome is out of view"
    if screenshots:
        browser.screenshot(os.path.join(screenshots, "web-test-phone.png"))

    browser.click("nav a[href='/settings']")
    wait_for("the hotel code", lambda: browser.script("return document.getElementById('sn')?.value") == "3" * 40)
    assert browser.script(fits), "the settings page is wider than a phone"
    inside = browser.script("const field = document.getElementById('sn').getBoundingClientRect();"
                            "const box = document.getElementById('sn').closest('section').getBoundingClientRect();"
                            "return field.left >= box.left && field.right <= box.right")
    assert inside, "the hotel code's field sticks out of its box"
    browser.viewport(1280, 800)


if __name__ == "__main__":
    try:
        main()
    except AssertionError as error:
        print("0 passed, 1 failed: %s" % error, file=sys.stderr)
        sys.exit(1)
