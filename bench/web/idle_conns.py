#!/usr/bin/env python3
"""Memory of idle keep-alive connections, and whether it comes back once they close.

  idle_conns.py PORT PID N PATH

Opens N keep-alive connections to 127.0.0.1:PORT, makes one request for PATH on each, keeps them
idle, and prints the server's resident memory per connection; then closes them all and samples the
resident memory each 0.5 s for up to 10 s, until it is within 50 MB of what it was before.
Prints "<bytes per connection> <seconds until returned (or -1)>" as its last line."""
import os, socket, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import procmem  # noqa: E402

port, pid, n, path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]

def rss_kb():
    return procmem.rss_kb(pid)

request = f"GET {path} HTTP/1.1\r\nHost: b\r\n\r\n".encode()
# A few rounds first, so the baseline holds what any connection leaves allocated once.
for _ in range(3):
    warm = [socket.create_connection(("127.0.0.1", port)) for _ in range(min(n, 200))]
    for s in warm:
        s.sendall(request)
    for s in warm:
        s.recv(65536)
        s.close()
time.sleep(1.0)
before = rss_kb()
conns = []
for _ in range(n):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(request)
    conns.append(s)
for s in conns:
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
time.sleep(1.0)
held = rss_kb()
per_conn = (held - before) * 1024 / n
for s in conns:
    s.close()
t0 = time.time()
back = -1.0
while time.time() - t0 <= 10.0:
    time.sleep(0.5)
    if rss_kb() - before <= 50 * 1024:
        back = time.time() - t0
        break
after = rss_kb()
print(f"idle: {n} keep-alive connections: rss {before} kB before, {held} kB held "
      f"({per_conn:.0f} bytes each), {after} kB after closing", file=sys.stderr)
print(f"{per_conn:.0f} {back:.1f}")
