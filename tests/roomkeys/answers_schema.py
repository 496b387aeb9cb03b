#!/usr/bin/env python3
"""Checks a real lockgate's room-key API answers against answer.schema.json: the secret hashed by
lockgate --hash-secret, lockgate --headless on a folder of its own over the simulated encoder, and
each kind of answer (OK, UR, RY, the 400 error form, 404) validated as the PMS would read it.

    answers_schema.py BIN_DIR        (a Windows build's bin folder: its lockgate.exe under wine)
"""
import base64
import json
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

try:
    import jsonschema
except ImportError:
    sys.exit("no jsonschema module: Debian's python3-jsonschema, which scripts/install-deps.sh installs")

HERE = pathlib.Path(__file__).resolve().parent
WINE = "/usr/lib/wine/wine64"
PATH = "/fof/v1/hotels/HQ1/roomKeysOutbound"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def program(bin_dir):
    """How to run lockgate from BIN_DIR, and how it names a path: a Windows build runs under wine."""
    windows = bin_dir / "lockgate.exe"
    if windows.exists():
        return [WINE, str(windows)], lambda path: "Z:" + str(path).replace("/", "\\")
    return [str(bin_dir / "lockgate")], str


def key_body(key_type, **extra):
    body = {"keyType": key_type, "encoderTerminal": "T1", "encoderId": "1", "roomKeyType": "HardKey",
            "keyUserType": "Guest", "keyRequestTime": "2027-01-03T10:00:00Z", "roomId": "0101",
            "keyValidityEnd": "2099-01-05T12:00:00Z"}
    body.update(extra)
    return json.dumps(body).encode()


def post(port, body, path=PATH, app_key=True):
    headers = {"Content-Type": "application/json",
               "Authorization": "Basic " + base64.b64encode(b"pms:s3cret").decode()}
    if app_key:
        headers["x-app-key"] = "app-1"
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=body, headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.status, json.loads(answer.read())
    except urllib.error.HTTPError as answer:
        return answer.code, json.loads(answer.read())


def main():
    bin_dir = pathlib.Path(sys.argv[1])
    validator = jsonschema.Draft202012Validator(json.loads((HERE / "answer.schema.json").read_text()))
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        lockgate, named = program(bin_dir)
        hashed = subprocess.run(lockgate + ["--hash-secret"], input=b"s3cret\n", capture_output=True,
                                check=True).stdout.decode().strip()
        assert hashed.startswith("$argon2id$"), hashed
        (folder / "Db").mkdir()
        shutil.copy(bin_dir / "Db" / "EncodeMsg.ini", folder / "Db" / "EncodeMsg.ini")
        encoder = folder / "EncoderSim.ini"
        encoder.write_text("[Encoder]\r\n[Card]\r\nSerial=1A2B3C4D\r\n")
        port = free_port()
        (folder / "Option.ini").write_text(
            f"[SysOption]\r\nDoorlockPortNo={free_port()}\r\n[DoorlockOption]\r\n"
            "Sn=0123456789ABCDEFGHIJ0123456789abcdefghij\r\n"
            f"[RoomKeys]\r\nPort={port}\r\nUser=pms\r\nSecret={hashed}\r\nHotelId=HQ1\r\n")
        env = dict(os.environ, HOTELLOCK_SIM_FILE=named(encoder))
        server = subprocess.Popen(lockgate + ["--headless", "--dir", named(folder)], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            for _ in range(500):
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    time.sleep(0.02)
            cases = [
                ("New", key_body("New"), {}, 201, "OK"),
                ("Duplicate", key_body("Duplicate"), {}, 201, "OK"),
                ("Read", key_body("Read"), {}, 201, "OK"),
                ("Remove", key_body("Remove"), {}, 201, "OK"),
                ("OneShot", key_body("OneShot"), {}, 201, "UR"),
                ("a bad date", key_body("New", keyValidityEnd="soon"), {}, 201, "UR"),
                ("not JSON", b"{", {}, 400, None),
                ("a field missing", json.dumps({"keyType": "Read"}).encode(), {}, 400, None),
                ("no x-app-key", key_body("Read"), {"app_key": False}, 400, None),
                ("another hotel", key_body("Read"), {"path": "/fof/v1/hotels/XX/roomKeysOutbound"}, 404, None),
            ]
            failures = []
            for what, body, options, status, code in cases:
                got_status, answer = post(port, body, **options)
                errors = [error.message for error in validator.iter_errors(answer)]
                if got_status != status or (code and answer.get("responseCode") != code) or errors:
                    failures.append(f"{what}: {got_status} {answer} {errors}")
            encoder.write_text("[Encoder]\r\nOpened=1\r\n[Card]\r\nPresent=0\r\n")
            got_status, answer = post(port, key_body("Read"))
            if got_status != 201 or answer.get("responseCode") != "RY" or list(validator.iter_errors(answer)):
                failures.append(f"no card: {got_status} {answer}")
        finally:
            if lockgate[0] == WINE:
                subprocess.run(lockgate + ["--stop", "--dir", named(folder)], capture_output=True, timeout=60)
            else:
                server.terminate()
            output, error = server.communicate(timeout=60)
        for failure in failures:
            print(failure)
        if failures:
            print(output.decode(), error.decode())
            return 1
    print(f"{len(cases) + 1} answers follow the schema")
    return 0


if __name__ == "__main__":
    sys.exit(main())
