#!/usr/bin/env python3
"""Black-box tests of the browser bridge of the real program.

usage: bridge_e2e.py <release-tree>

Runs the test build of desktop (a copy, with a stand-in host program in its
resources folder) under its own Xvfb, with its own data folder and HOME, drives
its commands through the test build's standard-input seam and talks to the
bridge as the native-messaging host does, over 127.0.0.1, all in a network
namespace of its own. Standard library only.
"""

import json
import os
import re
import select
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import traceback
import time

RELEASE = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
STATUS = b'{"cmd":"status"}'


class Program:
    """One running copy of desktop-e2e."""

    def __init__(self, exe, env, log_path):
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen(
            [exe], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log
        )
        self.pending = b""
        # The page locks the vault once when it mounts: wait for that, so
        # that it cannot lock what a test has just unlocked.
        wait_for(lambda: "lock_vault" in self.command("test.handled")["ok"], "the page")

    def command(self, cmd, args=None, timeout=60):
        line = json.dumps({"cmd": cmd, "args": args or {}}) + "\n"
        self.proc.stdin.write(line.encode())
        self.proc.stdin.flush()
        deadline = time.time() + timeout
        while True:
            while b"\n" in self.pending:
                got, self.pending = self.pending.split(b"\n", 1)
                if got.startswith(b"qv-e2e "):
                    return json.loads(got[7:])
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError(f"no answer to {cmd}")
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    raise AssertionError("the program ended")
                self.pending += chunk

    def threads(self):
        return proc_status(self.proc.pid, "Threads")

    def rss_kib(self):
        return proc_status(self.proc.pid, "VmRSS")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.log.close()


def proc_status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise KeyError(key)


def wait_for(check, what, timeout=60):
    deadline = time.time() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.time() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


def talk(port, data, shut=False, timeout=30):
    """Sends bytes, reads until the server closes: (bytes, clean close)."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        s.sendall(data)
        if shut:
            s.shutdown(socket.SHUT_WR)
        got = b""
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                return got, False
            if not chunk:
                return got, True
            got += chunk
    finally:
        s.close()


class Bridge:
    def __init__(self, data_dir):
        text = open(os.path.join(data_dir, "bridge.txt"), "rb").read()
        port, token = text.decode().split("\n")[:2]
        self.text, self.port, self.token = text, int(port), token.encode()

    def ask(self, request):
        raw = request if isinstance(request, bytes) else json.dumps(request).encode()
        got, clean = talk(self.port, self.token + b"\n" + raw + b"\n")
        assert clean, "the server reset the connection"
        return got

    def ask_json(self, request):
        got = self.ask(request)
        assert got.endswith(b"\n") and got.count(b"\n") == 1, got
        return json.loads(got)


TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


@test
def discovery_file_and_listener(t):
    assert re.fullmatch(rb"[1-9][0-9]{0,4}\n[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}\n", t.bridge.text)
    assert 35 <= len(t.bridge.text) <= 39
    assert stat.S_IMODE(os.stat(os.path.join(t.data, "bridge.txt")).st_mode) == 0o600
    assert stat.S_IMODE(os.stat(t.data).st_mode) == 0o700
    # Loopback only: another loopback address is refused.
    try:
        socket.create_connection(("127.0.0.2", t.bridge.port), timeout=5).close()
        raise AssertionError("the bridge answers on 127.0.0.2")
    except ConnectionRefusedError:
        pass


@test
def first_start_registers_the_host(t):
    host = os.path.join(t.app, "resources", "quorvane-vault-host")
    chromium = open(os.path.join(t.data, "com.quorvane.vault.json"), "rb").read()
    firefox = open(os.path.join(t.data, "com.quorvane.vault.firefox.json"), "rb").read()
    expected = json.loads(chromium)
    assert expected["path"] == host and expected["type"] == "stdio"
    assert chromium == json.dumps(expected, indent=2, sort_keys=True).encode()
    assert json.loads(firefox)["path"] == host
    assert list(json.loads(firefox))[0] == "allowed_extensions"
    for path in t.browser_files()[:4]:
        assert open(path, "rb").read() == chromium, path
    assert open(t.browser_files()[4], "rb").read() == firefox
    for name in ("com.quorvane.vault.json", "com.quorvane.vault.firefox.json"):
        assert stat.S_IMODE(os.stat(os.path.join(t.data, name)).st_mode) == 0o600


@test
def protocol_table(t):
    status = b'{"enabled":true,"unlocked":false}\n'
    unknown = b'{"error":"Unknown command."}\n'
    bad = b'{"error":"Bad request."}\n'
    cases = [
        (STATUS, status),
        (b"[]", unknown),
        (b"5", unknown),
        (b"{}", unknown),
        (b'{"cmd":"STATUS"}', unknown),
        (b'{"cmd":5}', unknown),
        (b"[" * 127 + b"]" * 127, unknown),
        (b"[" * 128 + b"]" * 128, bad),
        (b'{"cmd":\n"status"}', bad),
        (b'{"cmd":"status","x":"' + b"a" * 100_000 + b'"}', status),
        (STATUS + b"\n" + b"trailing garbage\n" * 1000, status),
    ]
    for line, reply in cases:
        assert t.bridge.ask(line) == reply, (line[:40], t.bridge.ask(line))
    assert talk(t.bridge.port, b"  " + t.bridge.token + b"\r\n" + STATUS + b"\r\n") == (status, True)
    assert talk(t.bridge.port, t.bridge.token + b"\n", shut=True) == (bad, True)


@test
def no_reply_without_the_token(t):
    for data in (
        b"0" * 32 + b"\n" + STATUS + b"\n",
        t.bridge.token.upper() + b"\n" + STATUS + b"\n",
        b"x" * 5000 + b"\n" + STATUS + b"\n",
        t.bridge.token + b"\n\xff\xfe\n",
    ):
        assert talk(t.bridge.port, data) == (b"", True), data[:40]
    # A flood of wrong tokens with megabytes behind each: nothing is kept.
    before = t.program.rss_kib()
    payload = b"0" * 32 + b"\n" + b"z" * (4 << 20) + b"\n"
    for _ in range(100):
        assert talk(t.bridge.port, payload) == (b"", True)
    assert t.program.rss_kib() - before < 50_000


@test
def over_long_request_line(t):
    before = t.program.rss_kib()
    got, clean = talk(t.bridge.port, t.bridge.token + b"\n" + b"a" * (17 << 20) + b"\n")
    assert (got, clean) == (b'{"error":"Bad request."}\n', True)
    assert t.program.rss_kib() - before < 20_000


@test
def an_idle_client_does_not_block_others(t):
    idle = socket.create_connection(("127.0.0.1", t.bridge.port))
    try:
        assert t.bridge.ask(STATUS) == b'{"enabled":true,"unlocked":false}\n'
        idle.settimeout(30)
        assert idle.recv(10) == b""  # closed by the server at its read deadline
    finally:
        idle.close()


@test
def a_thousand_clients(t):
    base = t.program.threads()
    rss = t.program.rss_kib()
    replies = [None] * 1000
    peak = [base]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], t.program.threads())
            time.sleep(0.005)

    def client(i):
        try:
            replies[i] = talk(t.bridge.port, t.bridge.token + b"\n" + STATUS + b"\n", timeout=60)
        except OSError as e:
            replies[i] = (repr(e).encode(), False)

    sampler = threading.Thread(target=sample)
    sampler.start()
    clients = [threading.Thread(target=client, args=(i,)) for i in range(1000)]
    for c in clients:
        c.start()
    for c in clients:
        c.join()
    done.set()
    sampler.join()
    wrong = [r for r in replies if r != (b'{"enabled":true,"unlocked":false}\n', True)]
    assert not wrong, wrong[:3]
    assert peak[0] <= base + 64 + 2, (base, peak[0])
    assert t.program.rss_kib() - rss < 50_000
    t.figures["threads at rest / at most under 1000 clients"] = f"{base} / {peak[0]}"


@test
def requests_against_an_unlocked_vault(t):
    assert "ok" in t.program.command("create_vault", {"password": "correct horse"})
    b = t.bridge
    assert b.ask_json(STATUS) == {"enabled": True, "unlocked": True}
    assert b.ask_json({"cmd": "match", "domain": "example.com"}) == {"items": []}
    stored = {"ok": True, "saved": True, "updated": False}
    known = {"ok": True, "reason": "already saved", "saved": False}
    assert b.ask_json({"cmd": "save", "username": "ann", "password": "one", "url": "",
                       "domain": "example.com"}) == stored
    assert b.ask_json({"cmd": "save", "username": "ann", "password": "one",
                       "domain": "www.example.com"}) == known
    assert b.ask_json({"cmd": "save", "username": "ann", "password": "two",
                       "domain": "shop.example.com"}) == {"ok": True, "saved": True, "updated": True}
    assert b.ask_json({"cmd": "save", "kind": "card", "number": "4111 1111 1111 1234",
                       "cvc": "123"}) == stored
    assert b.ask_json({"cmd": "save", "kind": "card", "number": "4111111111111234"}) == known
    assert b.ask_json({"cmd": "save", "kind": "card", "number": " "}) == {
        "error": "No card number to save."}
    items = b.ask_json({"cmd": "match", "domain": "example.com"})["items"]
    assert [(i["title"], i["username"], i["url"]) for i in items] == [
        ("example.com", "ann", "example.com")]
    login_id = items[0]["id"]
    assert b.ask_json({"cmd": "get", "id": login_id}) == {
        "password": "two", "totp": "", "username": "ann"}
    assert t.program.command("save_meta", {"meta": {"members": [], "folders": []}}) == {"ok": None}
    assert b.ask_json({"cmd": "get", "id": "__quorvane_meta__"}) == {"error": "Item is corrupted."}
    assert b.ask_json({"cmd": "get", "id": "nothing"}) == {"error": "Item not found."}

    # The saves are in the vault file: they survive a lock and an unlock.
    assert t.program.command("lock_vault") == {"ok": None}
    assert b.ask_json(STATUS) == {"enabled": True, "unlocked": False}
    assert b.ask_json({"cmd": "get", "id": login_id}) == {"error": "Vault unavailable."}
    assert t.program.command("unlock_vault", {"password": "correct horse"}) == {
        "ok": {"item_count": 3}}
    listed = t.program.command("list_items")["ok"]
    card = next(i for i in listed if i["kind"] == "card")
    assert card["title"] == "Card \u2022\u2022\u2022\u2022 1234"
    record = t.program.command("get_item", {"id": card["id"]})["ok"]
    assert record["password"] == "4111111111111234"
    assert record["custom"] == [{"label": "CVC", "value": "123", "secret": True}]
    assert b.ask_json({"cmd": "get", "id": login_id})["password"] == "two"


@test
def open_shows_the_window_without_waiting(t):
    assert t.program.command("test.hide_window") == {"ok": None}
    assert t.program.command("test.window")["ok"]["visible"] is False
    assert t.bridge.ask_json({"cmd": "open"}) == {"ok": True}
    wait_for(lambda: t.program.command("test.window")["ok"]["visible"], "the window to show", 10)


@test
def switching_off(t):
    chromium = open(os.path.join(t.data, "com.quorvane.vault.json"), "rb").read()
    assert t.program.command("bridge_set_enabled", {"enabled": False}) == {"ok": None}
    assert t.program.command("bridge_status") == {"ok": False}
    assert open(os.path.join(t.data, "browser-integration.on"), "rb").read() == b"0"
    for path in t.browser_files():
        assert not os.path.exists(path), path
    assert open(os.path.join(t.data, "com.quorvane.vault.json"), "rb").read() == chromium
    b = t.bridge
    assert b.ask_json(STATUS) == {"enabled": False, "unlocked": True}
    assert b.ask_json({"cmd": "match", "domain": "example.com"}) == {
        "enabled": False, "error": "Browser integration is disabled."}
    assert b.ask_json({"cmd": "save", "password": "x"}) == {"error": "Vault unavailable."}
    assert b.ask_json({"cmd": "open"}) == {"ok": True}
    assert t.program.command("bridge_set_enabled", {"enabled": True}) == {"ok": None}
    for path in t.browser_files()[:4]:
        assert open(path, "rb").read() == chromium


def restart_checks(t):
    """A second start from a moved folder: a new port and token, the old token
    refused, the manifests pointing at the new place."""
    old = t.bridge
    os.rename(t.app, t.app + "2")
    t.app += "2"
    os.remove(os.path.join(t.data, "bridge.txt"))
    t.start()
    new = t.bridge
    assert new.token != old.token
    assert talk(new.port, old.token + b"\n" + STATUS + b"\n") == (b"", True)
    manifest = json.load(open(os.path.join(t.data, "com.quorvane.vault.json")))
    assert manifest["path"] == os.path.join(t.app, "resources", "quorvane-vault-host")


class Run:
    def __init__(self, work):
        self.work = work
        self.app = os.path.join(work, "app")
        self.home = os.path.join(work, "home")
        data_home = os.path.join(work, "data")
        runtime = os.path.join(work, "run")
        for d in (self.home, data_home, runtime, os.path.join(self.app, "resources")):
            os.makedirs(d, mode=0o700)
        shutil.copy2(os.path.join(RELEASE, "src", "shell", "desktop-e2e"), self.app)
        host = os.path.join(self.app, "resources", "quorvane-vault-host")
        with open(host, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(host, 0o755)
        self.data = os.path.join(data_home, "com.quorvane.vault")
        self.figures = {}
        self.program = None
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_DATA_HOME": data_home,
            "XDG_RUNTIME_DIR": runtime,
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu",
            "QV_E2E_STDIN_COMMANDS": "1",
        }

    def browser_files(self):
        config = os.path.join(self.home, ".config")
        name = "com.quorvane.vault.json"
        return [os.path.join(config, d, "NativeMessagingHosts", name)
                for d in ("google-chrome", "microsoft-edge", "BraveSoftware/Brave-Browser", "chromium")
                ] + [os.path.join(self.home, ".mozilla", "native-messaging-hosts", name)]

    def start(self):
        if self.program:
            self.program.stop()
        self.program = Program(os.path.join(self.app, "desktop-e2e"), self.env,
                               os.path.join(self.work, "desktop.log"))
        wait_for(lambda: os.path.exists(os.path.join(self.data, "bridge.txt")), "bridge.txt")
        # Commands answer once set-up has run.
        self.program.command("bridge_status")
        self.bridge = Bridge(self.data)


def in_own_network():
    """Runs this script again, once, in a network namespace of its own with
    only loopback (scripts/own-network.sh): what it starts meets no other
    suite, and no copy of the program, on this machine."""
    if os.environ.get("QV_E2E_OWN_NETWORK") == "1":
        return
    os.environ["QV_E2E_OWN_NETWORK"] = "1"
    sys.stdout.flush()
    script = os.path.join(ROOT, "scripts", "own-network.sh")
    os.execv(script, [script, sys.executable, os.path.abspath(sys.argv[0]), *sys.argv[1:]])


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    text = b""
    while not text.endswith(b"\n"):
        ready, _, _ = select.select([r], [], [], 20)
        if not ready:
            raise AssertionError("Xvfb did not start")
        text += os.read(r, 64)
    os.close(r)
    return xvfb, ":" + text.decode().strip()


def program_surroundings(work, display):
    """Makes a HOME, a data home and a runtime folder of the program's own
    under work; returns the environment that runs it there on display.
    Chromium runs as root only without its sandbox."""
    home, data_home, runtime = (os.path.join(work, d) for d in ("home", "data", "run"))
    for d in (home, data_home, runtime):
        os.makedirs(d, mode=0o700)
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
            "XDG_DATA_HOME": data_home, "XDG_RUNTIME_DIR": runtime, "DISPLAY": display,
            "QTWEBENGINE_DISABLE_SANDBOX": "1", "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu"}


def main():
    if not RELEASE:
        print(__doc__)
        return 2
    in_own_network()
    work = tempfile.mkdtemp(prefix="qv-bridge-e2e-")
    xvfb, display = start_xvfb()
    run = Run(work)
    run.env["DISPLAY"] = display
    failed = 0
    try:
        run.start()
        for fn in TESTS + [restart_checks]:
            try:
                fn(run)
                print(f"ok - {fn.__name__}")
            except Exception as e:  # noqa: BLE001 - every failure is reported
                failed += 1
                print(f"not ok - {fn.__name__}: {e!r}")
                traceback.print_exc(limit=-1, file=sys.stdout)
        for k, v in run.figures.items():
            print(f"# {k}: {v}")
    finally:
        if run.program:
            run.program.stop()
        xvfb.kill()
        xvfb.wait()
        if failed:
            print(open(os.path.join(work, "desktop.log"), errors="replace").read()[-4000:])
        shutil.rmtree(work, ignore_errors=True)
    print(f"bridge e2e: {len(TESTS) + 1 - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
