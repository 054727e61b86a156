#!/usr/bin/env python3
"""32 concurrent unauthenticated POSTs of 15 MB each to a path behind the token check: prints the
server's RSS at rest, its peak, RSS two seconds after the burst, the answers' statuses and how many
bytes the log grew by.   bench/security/bodies.py BINARY REPO_ROOT [count] [MB]"""
import sys, threading, time

from common import Server, Sampler, request

binary, root = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 32
size = (int(sys.argv[4]) if len(sys.argv) > 4 else 15) * 1024 * 1024

server = Server(binary, root)
try:
    time.sleep(0.5)
    base_rss, base_log = server.rss_kb(), server.log_bytes()
    body = b"a=" + b"x" * (size - 2)
    raw = (b"POST /system/user/list HTTP/1.1\r\nHost: b\r\nConnection: close\r\n"
           b"Content-Type: application/x-www-form-urlencoded\r\n"
           b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    sampler = Sampler(server)
    sampler.start()
    statuses = []
    lock = threading.Lock()

    def one():
        st, _ = request(server.port, raw, timeout=120)
        with lock:
            statuses.append(st)

    threads = [threading.Thread(target=one) for _ in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    time.sleep(2)
    sampler.done = True
    sampler.join()
    after_rss = server.rss_kb()
    ok, _ = request(server.port, b"GET /login HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n")
    counts = {s: statuses.count(s) for s in sorted(set(statuses))}
    print(f"bodies: {count} x {size >> 20} MB POSTs without a token: answers {counts}; "
          f"rss at rest {base_rss // 1024} MB, peak {sampler.peak // 1024} MB, "
          f"2 s after {after_rss // 1024} MB; log grew {(server.log_bytes() - base_log) / 1024:.0f} kB; "
          f"GET /login afterwards {ok}")
finally:
    server.stop()
