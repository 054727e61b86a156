"""Log bytes of outsiders' floods and of one signed-in request whose lines carry long input: the
long-path 404 flood (plain and %01-encoded bytes), the sign-in flood of 200 control characters a
name, each on 8 keep-alive connections for 5 s, and the bytes one signed-in request for a path of
5,000 x %01 without a route adds to the log."""
import http.client, threading, time, urllib.parse


def _flood(server, port, method, target, body=None, clients=8, seconds=5):
    """MB/s the server's log grew while `clients` keep-alive connections loop the request;
    `target` and `body` may be functions of the request's number, for names that differ."""
    time.sleep(1.1)  # what the step before logged is written, and the rate starts afresh
    before = server.log_bytes()
    start = time.monotonic()
    end = start + seconds

    def flooder(k):
        conn, n = None, 0
        while time.monotonic() < end:
            n += 1
            try:
                if conn is None:
                    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                t = target(k * 1000000 + n) if callable(target) else target
                b = body(k * 1000000 + n) if callable(body) else body
                headers = {"Content-Type": "application/x-www-form-urlencoded"} if b else {}
                conn.request(method, t, body=b, headers=headers)
                conn.getresponse().read()
            except (OSError, http.client.HTTPException):
                conn = None

    ts = [threading.Thread(target=flooder, args=(k,)) for k in range(clients)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    time.sleep(0.3)
    return (server.log_bytes() - before) / (time.monotonic() - start) / 1e6


def log_figures(server, port, token, result):
    """Adds the figures through result(measure, figure, target, met, line)."""
    for name, path in (("a", "/x/" + "a" * 16000), ("%01", "/x/" + "%01" * 16000)):
        rate = _flood(server, port, "GET", path)
        result(f"log bytes a second, 404 flood of 16,000 x {name}", f"{rate:.2f} MB/s",
               "<= 1 MB/s", rate <= 1,
               (f"security log MB/s, 404 flood {name}", f"{rate:.2f}", "<= 1"))
    names = lambda n: urllib.parse.urlencode({"username": "\x01" * 200 + str(n), "passwd": "x"})
    rate = _flood(server, port, "POST", "/login/submit", names)
    result("log bytes a second, sign-in flood of control-character names", f"{rate:.2f} MB/s",
           "<= 1 MB/s", rate <= 1, ("security log MB/s, sign-in flood", f"{rate:.2f}", "<= 1"))
    time.sleep(1.1)
    before = server.log_bytes()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    conn.request("GET", "/system/config/list/" + "%01" * 5000,
                 headers={"Authorization": "Bearer " + token})
    conn.getresponse().read()
    conn.close()
    time.sleep(0.5)
    grown = server.log_bytes() - before
    result("log bytes of one signed-in 404 of 5,000 x %01", f"{grown} bytes", "<= 16384 bytes",
           grown <= 16384, ("security log bytes, signed-in 404", f"{grown}", "<= 16384"))
