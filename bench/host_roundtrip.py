#!/usr/bin/env python3
"""Round trip of a status message through quorvane-vault-host and the
bridge, as a browser sees it, and the host's own share of it.

usage: host_roundtrip.py HOST [--data-home DIR] [--count N]

Without --data-home the bridge is a small fake on 127.0.0.1 that answers
every request at once; with it, the running program whose bridge.txt lies
in DIR/com.quorvane.vault (its XDG_DATA_HOME). One host serves every
message, as it does for a browser. The host's share is the difference of
the round trip through it and the same request sent straight to the
bridge by this client.
"""
import argparse
import os
import socket
import struct
import subprocess
import tempfile
import threading
import time

REQUEST = b'{"cmd":"status"}'


def fake_bridge(folder):
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    sock.listen(64)
    token = "0123456789abcdef0123456789abcdef"
    os.makedirs(folder, mode=0o700, exist_ok=True)
    path = os.path.join(folder, "bridge.txt")
    with open(path, "w") as f:
        f.write(f"{sock.getsockname()[1]}\n{token}\n")
    os.chmod(path, 0o600)

    def serve():
        while True:
            conn, _ = sock.accept()
            data = b""
            while data.count(b"\n") < 2:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
            conn.sendall(b'{"enabled":true,"unlocked":false}\n')
            conn.close()

    threading.Thread(target=serve, daemon=True).start()


def percentiles(samples):
    ordered = sorted(samples)
    pick = lambda q: ordered[min(len(ordered) - 1, int(q * len(ordered)))]
    return pick(0.50) * 1e6, pick(0.99) * 1e6


class HostClient:
    """A browser's end of one host, which serves every message."""

    def __init__(self, host, env):
        self.proc = subprocess.Popen([host], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=env)
        self.frame = struct.pack("<I", len(REQUEST)) + REQUEST

    def round_trip(self):
        self.proc.stdin.write(self.frame)
        self.proc.stdin.flush()
        (n,) = struct.unpack("<I", self.proc.stdout.read(4))
        return self.proc.stdout.read(n)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()
        self.proc.stdout.close()


def direct_round_trip(port, token):
    with socket.create_connection(("127.0.0.1", port)) as conn:
        conn.sendall(token + b"\n" + REQUEST + b"\n")
        data = b""
        while not data.endswith(b"\n"):
            chunk = conn.recv(8192)
            if not chunk:
                break
            data += chunk
    return data


def measure(host, env, folder, count):
    """Alternates a message through the host and the same request sent
    straight to the bridge, so that both meet the same load."""
    with open(os.path.join(folder, "bridge.txt")) as f:
        port, token = (line.strip() for line in f.read().split("\n")[:2])
    client = HostClient(host, env)
    through, straight, reply = [], [], b""
    for _ in range(count):
        start = time.perf_counter()
        reply = client.round_trip()
        through.append(time.perf_counter() - start)
        start = time.perf_counter()
        direct_round_trip(int(port), token.encode())
        straight.append(time.perf_counter() - start)
    client.close()
    return through, straight, reply


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("--data-home")
    parser.add_argument("--count", type=int, default=2000)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        data_home = args.data_home or tmp
        folder = os.path.join(data_home, "com.quorvane.vault")
        if not args.data_home:
            fake_bridge(folder)
        env = {"PATH": os.environ.get("PATH", ""), "XDG_DATA_HOME": data_home, "HOME": tmp}
        through, straight, reply = measure(args.host, env, folder, args.count)
    h50, h99 = percentiles(through)
    d50, d99 = percentiles(straight)
    bridge = "running program" if args.data_home else "fake bridge"
    print(f"status round trip through host and {bridge}, {args.count} messages: "
          f"p50 {h50:.0f} us, p99 {h99:.0f} us (reply {reply.decode()})")
    print(f"same request straight to the bridge: p50 {d50:.0f} us, p99 {d99:.0f} us")
    print(f"host's own share: p50 {h50 - d50:.0f} us, p99 {h99 - d99:.0f} us")


if __name__ == "__main__":
    main()
