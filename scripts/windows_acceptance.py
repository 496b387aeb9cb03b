#!/usr/bin/env python3
"""A running lockgate.exe under wine, driven over TCP from this machine as a PMS and a browser do.

    windows_acceptance.py WINDOWS_BIN LINUX_LOCKCTL

Starts WINDOWS_BIN/lockgate.exe --headless on a folder of its own (records kept, the FIAS link as
a server, the web console and the room-key API on loopback over HTTPS), then: XML IssueCard,
ReadCard and EraseCard; a FIAS KR through the Linux lockctl; the console's login and a card read; a
cloud PMS's New key through the room-key API with an OAuth token; the records in Client.db;
the daily log in GBK; and the stop through "lockgate --stop". Exits 1 at the first thing that is not
as it should be, saying what.
"""

import base64
import http.client
import json
import os
import random
import shutil
import socket
import sqlite3
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.parse

WINE = "/usr/lib/wine/wine64"
SN = "0123456789ABCDEFGHIJ0123456789abcdefghij"
API_SECRET = "cloud-pms-secret"


def fail(what):
    print("windows acceptance: " + what, file=sys.stderr)
    sys.exit(1)


def windows_path(path):
    # Wine's drive Z: is the root of this machine's file system.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def free_ports(count):
    ports = random.sample(range(20000, 32000), count)
    for port in ports:
        with socket.socket() as probe:
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            probe.bind(("127.0.0.1", port))
    return ports


def exchange(port, request, timeout=30):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as peer:
        peer.sendall(request.encode() + b"\0")
        answer = b""
        while True:
            chunk = peer.recv(4096)
            if not chunk:
                break
            answer += chunk
    return answer.rstrip(b"\0").decode()


def expect_ok(name, answer):
    if "<ResultCode>200</ResultCode>" not in answer:
        fail(f"{name} was not answered 200: {answer!r}")
    print(f"  {name}: 200")


def wait_for_port(port, process, bound=90):
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        if process.poll() is not None:
            fail(f"lockgate.exe ended at its start with exit code {process.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.3)
    fail(f"lockgate.exe did not listen on {port} within {bound} s")


def https(port):
    # The certificate made for this run: the connection is what is tested.
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return http.client.HTTPSConnection("127.0.0.1", port, timeout=30, context=context)


def new_key(port):
    """A cloud PMS's New key for room 1203: a token by client credentials, then the key request."""
    connection = https(port)
    basic = base64.b64encode(("cloudpms:" + API_SECRET).encode()).decode()
    connection.request("POST", "/oauth/token", body="grant_type=client_credentials",
                       headers={"Authorization": "Basic " + basic, "Content-Type": "application/x-www-form-urlencoded"})
    token = json.loads(connection.getresponse().read()).get("access_token")
    if not token:
        fail("the room-key API gave no token")
    body = {"keyType": "New", "encoderTerminal": "FD1", "encoderId": "1", "roomKeyType": "HardKey",
            "keyUserType": "Guest", "keyRequestTime": "2027-01-02T10:00:00", "roomId": "1203",
            "keyValidityEnd": "2027-01-04T12:00:00", "guestName": "王五"}
    connection.request("POST", "/fof/v1/hotels/H1/roomKeysOutbound", body=json.dumps(body),
                       headers={"Authorization": "Bearer " + token, "x-app-key": "pms",
                                "Content-Type": "application/json"})
    response = connection.getresponse()
    content = response.read().decode()
    connection.close()
    if response.status != 201:
        fail(f"the room-key API answered {response.status}: {content}")
    return json.loads(content)


class Console:
    """The web console as a browser on this machine uses it: a session cookie and its CSRF token."""

    def __init__(self, port):
        self.port = port
        self.cookie = ""
        self.csrf = ""

    def request(self, method, path, body=None, headers=None):
        connection = https(self.port)
        all_headers = {"Cookie": self.cookie} if self.cookie else {}
        all_headers.update(headers or {})
        connection.request(method, path, body=body, headers=all_headers)
        response = connection.getresponse()
        content = response.read().decode()
        connection.close()
        return response, content

    def login(self, password):
        response, _ = self.request("POST", "/login", urllib.parse.urlencode({"password": password}),
                                   {"Content-Type": "application/x-www-form-urlencoded"})
        cookie = response.getheader("Set-Cookie") or ""
        if response.status != 303 or not cookie:
            fail(f"the console's login answered {response.status} without a session")
        self.cookie = cookie.split(";")[0]
        response, content = self.request("GET", "/api/status")
        if response.status != 200:
            fail(f"the console's status answered {response.status}: {content}")
        self.csrf = json.loads(content)["csrf"]

    def post(self, path, value):
        response, content = self.request("POST", path, json.dumps(value),
                                         {"Content-Type": "application/json", "X-Lockgate-CSRF": self.csrf})
        if response.status != 200:
            fail(f"the console's {path} answered {response.status}: {content}")
        return json.loads(content)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 64
    bin_dir, lockctl = sys.argv[1], sys.argv[2]
    folder = tempfile.mkdtemp(prefix="lockgate-windows-")
    env = dict(os.environ, WINEPREFIX=os.environ.get("WINEPREFIX", os.path.join(folder, "wine")),
               WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="zh_CN.UTF-8")
    xml_port, fias_port, web_port, keys_port = free_ports(4)
    secret = subprocess.run([WINE, os.path.join(bin_dir, "lockgate.exe"), "--hash-secret"], input=API_SECRET + "\n",
                            env=env, capture_output=True, text=True, timeout=120)
    if secret.returncode != 0 or not secret.stdout.startswith("$argon2id$"):
        fail(f"lockgate --hash-secret ended {secret.returncode}: {secret.stdout!r} {secret.stderr!r}")
    with open(os.path.join(folder, "Option.ini"), "w", newline="\r\n") as option:
        option.write(f"""[SysOption]
DoorlockPortNo={xml_port}
[DoorlockOption]
Sn={SN}
UseNativeDoorlockDb=1
SaveDoorlockRecord=1
[Fias]
Mode=server
Port={fias_port}
CodePage=GBK
CheckOutTime=12:00
[Web]
Port={web_port}
CertFile=console.crt
KeyFile=console.key
[RoomKeys]
Port={keys_port}
CertFile=console.crt
KeyFile=console.key
User=cloudpms
Secret={secret.stdout.strip()}
""")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-keyout", os.path.join(folder, "console.key"), "-out", os.path.join(folder, "console.crt")],
                   check=True, capture_output=True)
    with open(os.path.join(folder, "EncoderSim.ini"), "w", newline="\r\n") as encoder:
        encoder.write("[Encoder]\n[Card]\nSerial=1A2B3C4D\n")
    shutil.copy(os.path.join(bin_dir, "Client.db"), folder)
    env["HOTELLOCK_SIM_FILE"] = windows_path(os.path.join(folder, "EncoderSim.ini"))

    started = time.monotonic()
    output = open(os.path.join(folder, "output.txt"), "wb")
    process = subprocess.Popen([WINE, os.path.join(bin_dir, "lockgate.exe"), "--headless", "--dir",
                                windows_path(folder)], env=env, stdout=output, stderr=subprocess.STDOUT)
    try:
        wait_for_port(xml_port, process)
        print(f"lockgate.exe listens on {xml_port} after {time.monotonic() - started:.1f} s")

        expect_ok("IssueCard", exchange(xml_port, (
            '<Request type="IssueCard"><RequestID/><RegisterId>R1</RegisterId><Building>01</Building>'
            '<Floor>02</Floor><Room>1201</Room><Guest>张三</Guest><InDate>2027-01-02</InDate>'
            '<InTime>14:00:00</InTime><OutDate>2027-01-04</OutDate><OutTime>12:00:00</OutTime>'
            '<Copy>0</Copy></Request>')))
        read = exchange(xml_port, '<Request type="ReadCard"><RequestID/></Request>')
        expect_ok("ReadCard", read)
        if "<CardNo>" not in read:
            fail(f"ReadCard does not give the card just issued: {read!r}")

        fias = subprocess.run([lockctl, "fias", "KR", "--port", str(fias_port), "--codepage", "GBK",
                               "--room", "1202", "--departure", "270105", "--guest", "李四"],
                              capture_output=True, text=True, timeout=120)
        if fias.returncode != 0:
            fail(f"the FIAS KR ended {fias.returncode}: {fias.stdout}{fias.stderr}")
        print("  FIAS KR: AS OK")

        console = Console(web_port)
        console.login("vadiru")
        card = console.post("/api/readcard", {})
        if card.get("resultCode") != "200":
            fail(f"the console's card read failed: {card}")
        print("  console over HTTPS: login and card read")

        answer = new_key(keys_port)
        if answer.get("responseCode") != "OK" or not answer.get("keyTrack"):
            fail(f"the room-key API's New key was answered {answer}")
        print("  room-key API over HTTPS: token, then a New key")

        expect_ok("EraseCard", exchange(xml_port, '<Request type="EraseCard"><RequestID/></Request>'))

        with sqlite3.connect(os.path.join(folder, "Client.db")) as db:
            guests = sorted(row[0] for row in db.execute("select GuestName from T_IssueCardRecord"))
        if guests != sorted(["张三", "李四", "王五"]):
            fail(f"Client.db holds the cards of {guests}, not of 张三, 李四 and 王五")
        print("  Client.db: the three cards recorded")

        stop = subprocess.run([WINE, os.path.join(bin_dir, "lockgate.exe"), "--stop", "--dir", windows_path(folder)],
                              env=env, capture_output=True, timeout=60)
        if stop.returncode != 0:
            fail(f"lockgate --stop ended {stop.returncode}: {stop.stdout!r} {stop.stderr!r}")
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fail("lockgate.exe was still running 30 s after --stop said it had stopped")
        print(f"  stopped by --stop, exit code {process.returncode}")

        logs = [name for name in os.listdir(folder) if name.endswith(".LOG")]
        if len(logs) != 1:
            fail(f"the folder holds {len(logs)} daily logs: {logs}")
        with open(os.path.join(folder, logs[0]), "rb") as log_file:
            log = log_file.read().decode("gbk")
        for expected in ("1201", "1202", "1203", "张三"):
            if expected not in log:
                fail(f"the daily log {logs[0]} (read as GBK) does not name {expected}:\n{log}")
        if "Bearer" in log or API_SECRET in log:
            fail(f"the daily log {logs[0]} holds the API's credentials:\n{log}")
        print(f"  daily log {logs[0]}: GBK, the requests in it, no credentials")
    finally:
        if process.poll() is None:
            process.kill()
        output.close()
    shutil.rmtree(folder, ignore_errors=True)
    print("windows acceptance: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
