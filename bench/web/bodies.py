#!/usr/bin/env python3
"""Request bodies in flight, and whether the memory comes back.

  bodies.py PORT PID CONNECTIONS MEGABYTES PATH

Sends CONNECTIONS POST requests of MEGABYTES each at once (a form body, as a browser posts it), reads
the answers, then samples the server's resident memory each 0.5 s for up to 10 s until it is within
50 MB of what it was before. Prints "<peak MB above baseline> <seconds until returned (or -1)>"."""
import os, socket, sys, threading, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import procmem  # noqa: E402

port, pid, conns, mb, path = (int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]),
                              int(sys.argv[4]), sys.argv[5])

def rss_kb():
    return procmem.rss_kb(pid)

body = b"v=" + b"x" * (mb * 1024 * 1024 - 2)
head = (f"POST {path} HTTP/1.1\r\nHost: b\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode()
peak = 0
def one():
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(head)
    s.sendall(body)
    while s.recv(65536):
        pass
    s.close()
time.sleep(0.5)
before = rss_kb()
threads = [threading.Thread(target=one) for _ in range(conns)]
for t in threads:
    t.start()
while any(t.is_alive() for t in threads):
    peak = max(peak, rss_kb())
    time.sleep(0.05)
for t in threads:
    t.join()
t0 = time.time()
back = -1.0
while time.time() - t0 <= 10.0:
    if rss_kb() - before <= 50 * 1024:
        back = time.time() - t0
        break
    time.sleep(0.5)
print(f"bodies: {conns} x {mb} MB: rss {before} kB before, peak {peak} kB, {rss_kb()} kB after",
      file=sys.stderr)
print(f"{(peak - before) / 1024:.0f} {back:.1f}")
