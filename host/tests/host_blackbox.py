#!/usr/bin/env python3
"""Black-box tests of quorvane-vault-host: the built program is driven
through its standard input and output as a browser drives it, against fake
bridges on 127.0.0.1 and bridge.txt files in a data folder of its own.

usage: host_blackbox.py HOST HOST_WITH_SEAMS
HOST_WITH_SEAMS is the test build of the same program, whose deadlines the
environment may shorten (the silent-program cases).
"""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

HOST = SEAMS = None
NOBODY = 65534  # the uid another user's listener runs as (root only)

NOT_RUNNING = b'{"ok":false,"error":"Quorvane Vault is not running."}'
BAD_FILE = b'{"ok":false,"error":"bad bridge file"}'
NO_DATA_DIR = b'{"ok":false,"error":"no app data dir"}'
LOST = b'{"ok":false,"error":"Lost connection to Quorvane Vault."}'
NO_RESPONSE = b'{"ok":false,"error":"No response from Quorvane Vault."}'
TOKEN = "0123456789abcdef0123456789abcdef"
MAX = 16_777_216
BROWSER_MAX = 1_048_576  # the largest message a browser takes from its host


def frame(body):
    return struct.pack("<I", len(body)) + body


def padded(start, size):
    """A JSON object of `size` bytes: `start`, then a string of "a" closed."""
    return start + b"a" * (size - len(start) - 2) + b'"}'


def frames_of(data):
    out = []
    while data:
        (n,) = struct.unpack("<I", data[:4])
        out.append(data[4:4 + n])
        data = data[4 + n:]
    return out


def read_request(conn):
    """What a bridge reads: the token line and the request line."""
    data = b""
    while data.count(b"\n") < 2:
        chunk = conn.recv(1 << 20)
        if not chunk:
            break
        data += chunk
    return data


class FakeBridge:
    """A bridge on 127.0.0.1 that answers every connection the same way:
    `reply` bytes after reading the two lines, None to close without a
    reply, "silent" to read and never answer, "deaf" to read nothing."""

    def __init__(self, reply=b'{"enabled":true,"unlocked":false}\n'):
        self.reply = reply
        self.requests = []
        self.connections = 0
        self.held = []
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        if reply == "full":
            # A queue of one, taken by connections never accepted: the next
            # connect waits for a reply to its SYN that never comes.
            self.sock.listen(0)
            for _ in range(4):
                filler = socket.socket()
                filler.setblocking(False)
                filler.connect_ex(("127.0.0.1", self.port))
                self.held.append(filler)
            return
        self.sock.listen(16)
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.connections += 1
            if self.reply == "deaf":
                self.held.append(conn)
                continue
            self.requests.append(read_request(conn))
            if self.reply == "silent":
                self.held.append(conn)
                continue
            try:
                if self.reply is not None:
                    conn.sendall(self.reply)
            except OSError:
                pass  # the host stopped reading (a reply over its cap)
            conn.close()

    def close(self):
        self.sock.close()
        for conn in self.held:
            conn.close()


class HostTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.data = os.path.join(self.tmp.name, "data")
        self.env = {"PATH": os.environ.get("PATH", ""), "XDG_DATA_HOME": self.data,
                    "HOME": os.path.join(self.tmp.name, "home")}
        self.fakes = []

    def tearDown(self):
        for fake in self.fakes:
            fake.close()
        self.tmp.cleanup()

    def fake(self, reply=b'{"enabled":true,"unlocked":false}\n'):
        fake = FakeBridge(reply)
        self.fakes.append(fake)
        return fake

    def bridge_file(self, which, text, mode=0o600):
        """Writes bridge.txt of the program's folder (0) or the tester's (1)."""
        folder = os.path.join(self.data, ["com.quorvane.vault", "com.quorvane.vault.tester"][which])
        os.makedirs(folder, mode=0o700, exist_ok=True)
        path = os.path.join(folder, "bridge.txt")
        with open(path, "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode())
        os.chmod(path, mode)
        return path

    def clear(self):
        for which in ("com.quorvane.vault", "com.quorvane.vault.tester"):
            path = os.path.join(self.data, which, "bridge.txt")
            if os.path.exists(path):
                os.remove(path)

    def run_host(self, data, env=None, program=None, args=(), timeout=60):
        proc = subprocess.run([program or HOST, *args], input=data, capture_output=True,
                              env=self.env if env is None else env, timeout=timeout)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stderr, b"")
        return proc.stdout

    def ask(self, body=b'{"cmd":"status"}', **kw):
        """One frame in, the one answer out."""
        out = frames_of(self.run_host(frame(body), **kw))
        self.assertEqual(len(out), 1)
        return out[0]

    def test_length_bounds_and_cut_frames(self):
        fake = self.fake()
        self.bridge_file(0, f"{fake.port}\n{TOKEN}\n")
        follow = frame(b'{"cmd":"status"}')
        cases = [
            ("length 0", struct.pack("<I", 0) + follow),
            ("length 16,777,217", struct.pack("<I", MAX + 1) + b"x" * 64 + follow),
            ("length 0xFFFFFFFF", b"\xff\xff\xff\xff" + follow),
            ("no input", b""),
            ("cut header", b"\x10\x00"),
            ("cut body", struct.pack("<I", 100) + b'{"cmd":'),
        ]
        for name, data in cases:
            with self.subTest(name):
                self.assertEqual(self.run_host(data), b"")
        self.assertEqual(fake.connections, 0)

    def test_largest_message_is_forwarded_whole(self):
        fake = self.fake(b'{"ok":true}\n')
        self.bridge_file(0, f"{fake.port}\n{TOKEN}\n")
        body = padded(b'{"cmd":"status","pad":"', MAX)
        self.assertEqual(len(body), MAX)
        self.assertEqual(self.ask(body), b'{"ok":true}')
        self.assertEqual(fake.requests, [TOKEN.encode() + b"\n" + body + b"\n"])

    def test_without_a_data_folder_every_message_gets_the_error(self):
        env = {"PATH": os.environ.get("PATH", "")}
        out = self.run_host(frame(b"{}") * 2, env=env)
        self.assertEqual(frames_of(out), [NO_DATA_DIR, NO_DATA_DIR])
        self.assertEqual(len(NO_DATA_DIR), 38)

    def test_candidate_files(self):
        first, second = self.fake(b'{"from":1}\n'), self.fake(b'{"from":2}\n')
        good1, good2 = f"{first.port}\n{TOKEN}\n", f"{second.port}\n{TOKEN}\n"
        # (name, program's file, tester's file, answer, request the bridge sees);
        # a file is None (absent), text, or (text, mode)
        cases = [
            ("program's file", good1, good2, b'{"from":1}', None),
            ("tester's file", None, good2, b'{"from":2}', None),
            ("bad first, good second", "-1\n", good2, b'{"from":2}', None),
            ("bad first, none second", "-1\n", None, NOT_RUNNING, None),
            ("none first, bad second", None, "-1\nx\n", BAD_FILE, None),
            ("neither", None, None, NOT_RUNNING, None),
            ("plus sign", f"+{first.port}\n{TOKEN}\n", None, b'{"from":1}', None),
            ("blanks", f" {first.port} \n {TOKEN} \n", None, b'{"from":1}', None),
            ("CR LF", f"{first.port}\r\n{TOKEN}\r\n", None, b'{"from":1}', None),
            ("port only", f"{first.port}\n", None, b'{"from":1}', b'\n{}\n'),
            ("65536", "65536\nx\n", None, NOT_RUNNING, None),
            ("two digit groups", None, "80 80\nx\n", BAD_FILE, None),
            ("empty first line", None, "\nx\n", BAD_FILE, None),
            ("not UTF-8", b"%d\n\xff\n" % first.port, None, NOT_RUNNING, None),
            ("others may write", (good1, 0o622), None, NOT_RUNNING, None),
            ("group may write", (good1, 0o660), good2, b'{"from":2}', None),
            ("others may read", (good1, 0o644), None, b'{"from":1}', None),
        ]
        for name, one, two, answer, request in cases:
            with self.subTest(name):
                self.clear()
                first.requests.clear()
                for which, content in ((0, one), (1, two)):
                    if content is not None:
                        text, mode = content if isinstance(content, tuple) else (content, 0o600)
                        self.bridge_file(which, text, mode)
                self.assertEqual(self.ask(b"{}", args=("chrome-extension://x/",)), answer)
                if request is not None:
                    self.assertEqual(first.requests, [request])

    def test_the_second_file_is_not_read_when_the_first_works(self):
        first, second = self.fake(b'{"from":1}\n'), self.fake(b'{"from":2}\n')
        self.bridge_file(0, f"{first.port}\n{TOKEN}\n")
        self.bridge_file(1, f"{second.port}\n{TOKEN}\n")
        self.assertEqual(frames_of(self.run_host(frame(b"{}") * 3)), [b'{"from":1}'] * 3)
        self.assertEqual(second.connections, 0)

    def test_reply_shapes(self):
        # behind the tester's file, the last one tried, whose error is the one reported
        cases = [
            ("CR LF and what follows", b'{"a":1}\r\n{"b":2}', b'{"a":1}'),
            # as the program does for a stale token: the browser would drop an empty frame
            ("closed without a reply", None, NO_RESPONSE),
            ("only white space", b" \r\n", NO_RESPONSE),
            ("no line feed before the end", b"r" * 20_000, b"r" * 20_000),
            ("white space at the start stays", b' \t{"x":1} \xe3\x80\x80\n', b' \t{"x":1}'),
            ("not UTF-8", b'{"a":"\xff"}\n', NO_RESPONSE),
            ("largest reply a browser takes", padded(b'{"items":"', BROWSER_MAX) + b"\n",
             padded(b'{"items":"', BROWSER_MAX)),
            ("the same with white space after it", padded(b'{"items":"', BROWSER_MAX) + b" \r\n",
             padded(b'{"items":"', BROWSER_MAX)),
            ("one byte more than a browser takes",
             padded(b'{"items":"', BROWSER_MAX + 1) + b"\n", NO_RESPONSE),
            ("largest reply taken from the program", b"r" * MAX + b"\n", NO_RESPONSE),
            ("reply over the cap", b"r" * (MAX + 1) + b"\n", NO_RESPONSE),
        ]
        for name, reply, answer in cases:
            with self.subTest(name):
                fake = self.fake(reply)
                self.bridge_file(1, f"{fake.port}\n{TOKEN}\n")
                self.assertEqual(self.ask(b'{"cmd":"match","domain":"example.com"}'), answer)

    def test_nobody_listening(self):
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        self.bridge_file(0, f"{port}\n{TOKEN}\n")
        self.assertEqual(self.ask(), NOT_RUNNING)

    def test_a_silent_program_is_waited_out(self):
        silent, deaf, full, good = (self.fake("silent"), self.fake("deaf"), self.fake("full"),
                                    self.fake())
        # the test build's deadlines: connect, send, receive in milliseconds
        env = dict(self.env, QV_HOST_TEST_DEADLINES_MS="300,300,300")
        big = padded(b'{"cmd":"save","pad":"', MAX)
        cases = [
            ("accepts and never answers", silent, b'{"cmd":"status"}', NO_RESPONSE),
            ("accepts and never reads", deaf, big, LOST),
            ("takes no connection", full, b'{"cmd":"status"}', NOT_RUNNING),
        ]
        for name, fake, body, answer in cases:
            with self.subTest(name):
                proc = subprocess.Popen([SEAMS], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env)
                self.bridge_file(1, f"{fake.port}\n{TOKEN}\n")
                proc.stdin.write(frame(body))
                proc.stdin.flush()
                self.assertEqual(read_frame(proc.stdout), answer)
                # the host is still there for the next message
                self.bridge_file(1, f"{good.port}\n{TOKEN}\n")
                proc.stdin.write(frame(b'{"cmd":"status"}'))
                proc.stdin.close()
                self.assertEqual(read_frame(proc.stdout), b'{"enabled":true,"unlocked":false}')
                self.assertEqual(proc.wait(timeout=30), 0)
                self.assertEqual(proc.stderr.read(), b"")
                proc.stdout.close()
                proc.stderr.close()

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run a listener as another user")
    def test_another_users_listener_gets_nothing(self):
        fake = subprocess.Popen([SYSTEM_PYTHON, "-c", FAKE_BRIDGE_PROCESS], user=NOBODY,
                                group=NOBODY, stdout=subprocess.PIPE)
        try:
            port = int(fake.stdout.readline())
            self.bridge_file(0, f"{port}\n{TOKEN}\n")
            self.assertEqual(self.ask(b'{"cmd":"save","password":"hunter2"}'), NOT_RUNNING)
        finally:
            fake.terminate()
            received = fake.stdout.read()
            fake.stdout.close()
            fake.wait()
        self.assertEqual(received, b"")  # the connection saw no byte, not even the token

    @unittest.skipUnless(os.geteuid() == 0, "needs root to give a file to another user")
    def test_another_users_bridge_file_is_ignored(self):
        fake = self.fake()
        path = self.bridge_file(0, f"{fake.port}\n{TOKEN}\n")
        os.chown(path, NOBODY, NOBODY)
        self.assertEqual(self.ask(), NOT_RUNNING)
        self.assertEqual(fake.connections, 0)

    def test_a_closed_output_ends_the_host_quietly(self):
        fake = self.fake()
        self.bridge_file(0, f"{fake.port}\n{TOKEN}\n")
        proc = subprocess.Popen([HOST], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.env)
        proc.stdout.close()
        proc.stdin.write(frame(b'{"cmd":"status"}'))
        proc.stdin.flush()
        # not -SIGPIPE: the write fails and the host ends with 0
        self.assertEqual(proc.wait(timeout=30), 0)
        self.assertEqual(proc.stderr.read(), b"")
        proc.stdin.close()
        proc.stderr.close()


def read_frame(stream):
    header = stream.read(4)
    (n,) = struct.unpack("<I", header)
    return stream.read(n)


# A listener for another user's process, run with -c so that it needs no
# access to this file: prints its port, then what the one connection it
# takes sends until that connection ends.
FAKE_BRIDGE_PROCESS = """
import socket, sys
sock = socket.socket()
sock.bind(("127.0.0.1", 0))
sock.listen(1)
print(sock.getsockname()[1], flush=True)
conn, _ = sock.accept()
while True:
    chunk = conn.recv(65536)
    if not chunk:
        break
    sys.stdout.buffer.write(chunk)
    sys.stdout.flush()
"""
# The system's interpreter: another user may not reach one under root's home.
SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


if __name__ == "__main__":
    HOST, SEAMS = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]])
