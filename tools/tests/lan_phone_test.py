#!/usr/bin/env python3
"""A phone on 127.0.0.1 against the real command layer and sync host
(qv-invoke --sync-host): it pairs, fetches the vault, and pushes back a copy
that deletes an item, once while the vault is open and once while it is
locked. Only the standard library; every wait is bounded.

usage: lan_phone_test.py QV_INVOKE_PROGRAM
"""
import json
import os
import queue
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

TIMEOUT = 60


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


class Tool:
    """qv-invoke as a process: one command line in, its answer out; the
    events it prints in between are collected."""

    def __init__(self, program, env):
        self.proc = subprocess.Popen([program, "--cheap-kdf", "--sync-host"], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)
        self.lines = queue.Queue()
        self.events = []
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for line in self.proc.stdout:
            self.lines.put(line)

    def _next(self):
        try:
            return json.loads(self.lines.get(timeout=TIMEOUT))
        except queue.Empty:
            fail("qv-invoke stopped answering")

    def call(self, cmd, **args):
        self.proc.stdin.write(json.dumps({"cmd": cmd, "args": args}) + "\n")
        self.proc.stdin.flush()
        while True:
            answer = self._next()
            if "event" in answer:
                self.events.append(answer["event"])
                continue
            check("ok" in answer, "%s failed: %s" % (cmd, answer))
            return answer["ok"]

    def wait_event(self, name):
        while name not in self.events:
            answer = self._next()
            check("event" in answer, "an answer where an event was due: %s" % answer)
            self.events.append(answer["event"])
        self.events.remove(name)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=TIMEOUT)


def entries_end(vault):
    """The offset after the last entry of a vault file (before any recovery
    block), its format version and the offset of the entry count."""
    salt = vault[22]
    at = 23 + salt + 32
    for _ in range(2):
        (length,) = struct.unpack_from(">I", vault, at)
        at += 4 + length
    count_at = at
    (count,) = struct.unpack_from(">I", vault, at)
    at += 4
    version = vault[8]
    for _ in range(count):
        (name,) = struct.unpack_from(">H", vault, at)
        at += 2 + name
        for _ in range(2):
            (length,) = struct.unpack_from(">I", vault, at)
            at += 4 + length
        if version == 2:
            at += 9
    return at, version, count_at, count


def with_tombstone(vault, name):
    """The vault file with a deletion of the entry, stamped after every
    change of the desktop's: what a phone sends after deleting an item."""
    end, version, count_at, count = entries_end(vault)
    check(version == 2, "the saved vault is at version 2")
    stamp = int(time.time() * 1000) + 3_600_000
    name = name.encode()
    entry = struct.pack(">H", len(name)) + name + struct.pack(">IIQB", 0, 0, stamp, 1)
    out = bytearray(vault[:end]) + entry + vault[end:]
    struct.pack_into(">I", out, count_at, count + 1)
    return bytes(out)


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        piece = sock.recv(n - len(data))
        check(piece, "the desktop closed after %d of %d bytes" % (len(data), n))
        data += piece
    return data


def sync(port, token, push=None):
    """One exchange; the served vault."""
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as sock:
        sock.sendall(b"QV1" + token)
        status = read_exact(sock, 1)
        check(status == b"\x01", "status %r" % status)
        (length,) = struct.unpack(">Q", read_exact(sock, 8))
        served = read_exact(sock, length)
        if push is None:
            sock.sendall(b"\x00")
        else:
            sock.sendall(b"\x01" + struct.pack(">Q", len(push)) + push)
        check(sock.recv(1) == b"", "the desktop sends nothing after the push")
        return served


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "home", "com.quorvane.vault")
        vault_file = os.path.join(data, "default.quorvane-vault")
        port = free_port()
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(tmp, "home"),
                   QV_TEST_LAN_PORT=str(port), QUORVANE_RELAY="ws://127.0.0.1:9")
        tool = Tool(program, env)

        tool.call("create_vault", password="pw")
        item = {"kind": "login", "title": ""}
        a = tool.call("save_item", record=dict(item, title="A"))
        b = tool.call("save_item", record=dict(item, title="B"))
        code = tool.call("pair_start", name="Anna")["code"]
        token = bytes.fromhex(code.split(":")[3])

        deadline = time.time() + TIMEOUT
        while "pairing server listening on 0.0.0.0:%d" % port not in tool.call("read_sync_log"):
            check(time.time() < deadline, "the server never listened")
            time.sleep(0.05)

        # Open: the push is merged into the open vault and the page told.
        stored = open(vault_file, "rb").read()
        served = sync(port, token, with_tombstone(stored, a))
        check(served == stored, "the vault is served exactly as stored")
        tool.wait_event("vault-synced")
        titles = [i["title"] for i in tool.call("list_items")]
        check(titles == ["B"], "after the merge: %s" % titles)

        # Locked: merged into the file, whose header stays the desktop's.
        tool.call("lock_vault")
        stored = open(vault_file, "rb").read()
        sync(port, token, with_tombstone(stored, b))
        tool.wait_event("vault-synced")
        after = open(vault_file, "rb").read()
        header = entries_end(after)[2]
        check(after[:header] == stored[:header], "the locked desktop's header stays")
        check(tool.call("unlock_vault", password="pw")["item_count"] == 0,
              "both deletions arrived")

        log = tool.call("read_sync_log")
        for line in ["[LAN]  served vault to 'Anna' (127.0.0.1:",
                     "[SYNC]  applied phone changes to the open vault (merged)",
                     "[SYNC]  saved phone's synced vault to disk (desktop locked)"]:
            check(line in log, "log lacks %r:\n%s" % (line, log))
        check(os.path.exists(vault_file + ".bak.1"), "the backups moved on")
        tool.close()
    print("ok")


if __name__ == "__main__":
    main()
