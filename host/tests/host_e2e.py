#!/usr/bin/env python3
"""End to end from the browser's side: the real host, found as a browser
finds it (the manifest the program registers), carries the extension's five
requests into the running program and back.

usage: host_e2e.py <release-tree> [--bench]

Runs the tree's test build of desktop (with quorvane-vault-host in the
resources folder beside it, where the build puts it) under its own Xvfb,
data folder and HOME, and drives the program's own commands through the
test build's standard-input seam, all in a network namespace of its own.
--bench also prints the status round trip through the host and the program
(bench/host_roundtrip.py).
Standard library only.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "src", "bridge", "e2e"))
from bridge_e2e import Program, in_own_network, program_surroundings, start_xvfb, wait_for  # noqa: E402


class Browser:
    """The browser's end of the pipes to the host it started."""

    def __init__(self, host, env):
        self.proc = subprocess.Popen([host, "chrome-extension://quorvane/"], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)

    def send(self, body):
        self.proc.stdin.write(struct.pack("<I", len(body)) + body)
        self.proc.stdin.flush()
        (n,) = struct.unpack("<I", self.proc.stdout.read(4))
        return self.proc.stdout.read(n)

    def ask(self, request):
        return json.loads(self.send(json.dumps(request).encode()))

    def close(self):
        self.proc.stdin.close()
        code = self.proc.wait(timeout=30)
        err = self.proc.stderr.read()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return code, err


def browser_round(program, data_home, home):
    data = os.path.join(data_home, "com.quorvane.vault")
    env = {"PATH": os.environ.get("PATH", ""), "HOME": home, "XDG_DATA_HOME": data_home}

    assert "ok" in program.command("create_vault", {"password": "correct horse"})
    assert program.command("bridge_set_enabled", {"enabled": True}) == {"ok": None}
    # The browser starts what the registered manifest names: the built host.
    manifest = os.path.join(home, ".config", "google-chrome", "NativeMessagingHosts",
                            "com.quorvane.vault.json")
    host = json.load(open(manifest))["path"]
    assert os.path.basename(host) == "quorvane-vault-host" and os.access(host, os.X_OK), host
    record = {"kind": "login", "title": "Example", "username": "ann", "password": "pw1",
              "url": "https://www.example.com/login"}
    item = program.command("save_item", {"record": record})["ok"]

    browser = Browser(host, env)
    assert browser.ask({"cmd": "status"}) == {"enabled": True, "unlocked": True}
    assert browser.ask({"cmd": "match", "domain": "example.com"}) == {"items": [
        {"id": item, "title": "Example", "url": "https://www.example.com/login",
         "username": "ann"}]}
    assert browser.ask({"cmd": "get", "id": item}) == {
        "password": "pw1", "totp": "", "username": "ann"}
    assert browser.ask({"cmd": "save", "username": "bob", "password": "pw2", "url": "",
                        "domain": "shop.test"}) == {"ok": True, "saved": True, "updated": False}
    assert browser.ask({"cmd": "save", "username": "bob", "password": "pw2",
                        "domain": "shop.test"}) == {"ok": True, "reason": "already saved",
                                                    "saved": False}
    assert browser.ask({"cmd": "open"}) == {"ok": True}
    # What the browser saved is in the vault the window shows.
    listed = program.command("list_items")["ok"]
    bob = next(i for i in listed if i["username"] == "bob")
    assert bob["title"] == "shop.test", bob
    assert browser.ask({"cmd": "get", "id": bob["id"]})["password"] == "pw2"
    # The largest frame a browser may send still reaches the program.
    start = b'{"cmd":"status","pad":"'
    padded = start + b"a" * (16_777_216 - len(start) - 2) + b'"}'
    assert browser.send(padded) == b'{"enabled":true,"unlocked":true}'
    # A bridge.txt with a token the program does not know (one left by an
    # earlier run): the program closes without a reply, and the browser is
    # told there was no response rather than left waiting.
    path = os.path.join(data, "bridge.txt")
    kept = open(path, "rb").read()
    with open(path, "wb") as f:
        f.write(kept.split(b"\n")[0] + b"\n" + b"0" * 32 + b"\n")
    assert browser.send(b'{"cmd":"status"}') == (
        b'{"ok":false,"error":"No response from Quorvane Vault."}')
    with open(path, "wb") as f:
        f.write(kept)
    assert browser.ask({"cmd": "status"}) == {"enabled": True, "unlocked": True}

    if "--bench" in sys.argv:
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "host_roundtrip.py"), host,
                        "--data-home", data_home, "--count", "1000"], check=True)

    # The program ends; the host, still running, says so and waits on.
    program.stop()
    assert browser.ask({"cmd": "status"}) == {"ok": False,
                                              "error": "Quorvane Vault is not running."}
    assert browser.close() == (0, b"")
    assert os.path.exists(os.path.join(data, "bridge.txt"))


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    release = os.path.abspath(sys.argv[1])
    in_own_network()
    work = tempfile.mkdtemp(prefix="qv-host-e2e-")
    xvfb, display = start_xvfb()
    env = program_surroundings(work, display)
    env["QV_E2E_STDIN_COMMANDS"] = "1"
    data_home, home = env["XDG_DATA_HOME"], env["HOME"]
    log = os.path.join(work, "desktop.log")
    program = Program(os.path.join(release, "src", "shell", "desktop-e2e"), env, log)
    failed = False
    try:
        wait_for(lambda: os.path.exists(os.path.join(data_home, "com.quorvane.vault",
                                                     "bridge.txt")), "bridge.txt")
        program.command("bridge_status")  # answered once set-up has run
        browser_round(program, data_home, home)
        print("ok - a browser reaches the running program through the host: "
              "status, match, get, save, open")
    except Exception as e:  # noqa: BLE001 - every failure is reported
        failed = True
        print(f"not ok - {e!r}")
        import traceback
        traceback.print_exc(file=sys.stdout)
    finally:
        program.stop()
        xvfb.kill()
        xvfb.wait()
        if failed:
            print(open(log, errors="replace").read()[-4000:])
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
