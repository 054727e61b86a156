#!/usr/bin/env python3
"""The resilience figures of the real binary in one run, each as measure, figure, target, met:
RSS peak for 32 bodies of many small fields, sign-ins answered while four idle 16 MiB
declarations are open, sign-ins answered while eight outsiders send 16 MiB bodies less a byte,
RSS peak while eight signed-in senders loop 14 MiB forms, the sign-in p99 with the game server
stalled and 40 senders against the idle p99, log bytes a second under a flood without a token,
with a signed-out token and with a replaced one, the time to the failure answer with MongoDB
stopped (SIGSTOP), static files served from outside the root while a directory under it is
swapped for a link out of it (100,000 requests), sign-ins answered and a signed-in page's p99
against its idle p99 while 64 clients read a 20,000-row list at 4 KiB a second, and requests
failed after the database's wait_timeout passed with the pool full of idle connections, sign-ins
answered while four ended-token senders hold 16 MiB bodies and under 525 small outsiders, and RSS
over rest while an operator with no pages loops 14 MB bodies of each shape. run.sh
starts the stores and gives their settings in the environment; everything listens on 127.0.0.1
and every load is bounded in count and time.
    bench/security/figures.py BINARY REPO_ROOT"""
import ctypes, http.client, json, multiprocessing, os, shutil, signal, socket, subprocess, sys
import tempfile, threading, time, urllib.parse, urllib.request

from common import Server, Sampler, p99, request
import shares
from log_lines import log_figures

binary, root = sys.argv[1], sys.argv[2]
env = os.environ
ferret_pid = int(env["BENCH_FERRET_PID"])
extra = (f'[database]\nlink = "{env["BENCH_MYSQL_LINK"]}"\n'
         f'[redis]\ndefault = "{env["BENCH_REDIS"]}"\n'
         f'[mongo]\ndefault = "mongodb://127.0.0.1:{env["BENCH_FERRET_PORT"]}/"\n'
         f'[db]\ncore = "core"\nlogin = "login"\nprefix = "game_"\n'
         f'[gm]\ntimeout-ms = 30000\n')
password = env["BENCH_PASSWORD"]
results = []
lines = []  # bench/run-all's form of each figure: (measure, one number, target)


def result(measure, figure, target, met, line=None):
    results.append((measure, figure, target, "yes" if met else "no"))
    if line:
        lines.append(line)


def post(port, path, fields, token="", timeout=60):
    data = urllib.parse.urlencode(fields).encode()
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data)
    if token:
        req.add_header("Authorization", "Bearer " + token)
    with urllib.request.urlopen(req, timeout=timeout) as r:
        return r.status, r.read()


def sign_in(port):
    _, body = post(port, "/login/submit", {"username": "admin", "passwd": password})
    return json.loads(body)["data"]["token"]


def signin_p99(port, threads=4, each=50):
    """The p99 (ms) of successful sign-ins from a few clients at once."""
    body = urllib.parse.urlencode({"username": "admin", "passwd": password}).encode()
    raw = (b"POST /login/submit HTTP/1.1\r\nHost: b\r\nConnection: close\r\n"
           b"Content-Type: application/x-www-form-urlencoded\r\n"
           b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    samples, lock = [], threading.Lock()

    def one():
        for _ in range(each):
            st, secs = request(port, raw)
            with lock:
                samples.append(secs * 1000 if st == 200 else 60000)

    ts = [threading.Thread(target=one) for _ in range(threads)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    return p99(samples)


def whole(port, raw, timeout=30):
    """(the request was answered whole with code 0, seconds): raw closes its connection."""
    start = time.monotonic()
    data = b""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(raw)
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
    except OSError:
        pass
    head, _, body = data.partition(b"\r\n\r\n")
    ok = head.startswith(b"HTTP/1.1 200 ") and body.startswith(b'{"code":0,')
    return ok, time.monotonic() - start


def load(port, raw, threads=4, each=50, until=float("inf")):
    """Requests from a few clients at once, each sending `each` of them or until the monotonic
    clock reaches `until`: (answered whole with code 0, count, p99 ms), a failure counting as
    60 s."""
    samples, good, lock = [], [0], threading.Lock()

    def one():
        for _ in range(each):
            if time.monotonic() >= until:
                break
            ok, secs = whole(port, raw)
            with lock:
                good[0] += ok
                samples.append(secs * 1000 if ok else 60000)

    ts = [threading.Thread(target=one) for _ in range(threads)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    return good[0], len(samples), p99(samples)


def signed_in(path, token):
    return (f"GET {path} HTTP/1.1\r\nHost: b\r\nAuthorization: Bearer {token}\r\n"
            "Connection: close\r\n\r\n").encode()


def sign_in_raw():
    body = urllib.parse.urlencode({"username": "admin", "passwd": password}).encode()
    return (b"POST /login/submit HTTP/1.1\r\nHost: b\r\nConnection: close\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\n"
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)


def slow_readers(port, raw, count, until, told):
    """count clients with a receive window of 4 KiB that each take 4 KiB a second of raw's
    answer; each tells what its first bytes were: "list" (the list's chunked answer), "busy"
    (a whole answer with another code), "none" (nothing) or "other"."""

    def reader(i):
        kind = "none"
        try:
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.settimeout(120)
            s.connect(("127.0.0.1", port))
            s.sendall(raw)
            first = s.recv(4096)
            while first and b"\r\n\r\n" not in first:
                more = s.recv(4096)
                if not more:
                    break
                first += more
            if b"Transfer-Encoding: chunked" in first:
                kind = "list"
            elif first.startswith(b"HTTP/1.1 200 ") and b'{"code":' in first:
                kind = "busy"
            elif first:
                kind = "other"
            told.put(kind)
            kind = None
            while time.monotonic() < until and s.recv(4096):
                time.sleep(1)
            s.close()
        except OSError:
            if kind:
                told.put(kind)

    ts = [threading.Thread(target=reader, args=(i,)) for i in range(count)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()


def mysql_count(sql):
    out = subprocess.run(["mariadb", f"--socket={env['BENCH_IDLE_MYSQL_SOCKET']}", "-uroot", "-N",
                          "-e", sql], capture_output=True, text=True, timeout=30)
    return int(out.stdout.strip() or 0)


def send_all(port, ids, token):
    """40 clients, each sending its saved mail again as soon as it is answered."""

    def sender(data_id):
        while True:
            try:
                post(port, "/system/gm/sendmail", {"dataId": data_id}, token, timeout=40)
            except OSError:
                pass

    threads = [threading.Thread(target=sender, args=(i,), daemon=True) for i in ids]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def send_outsiders(port, count):
    """count connections, each sending a sign-in body of 16 MiB less one byte, again and again."""
    head = (b"POST /login/submit HTTP/1.1\r\nHost: b\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\n"
            b"Content-Length: 16777216\r\n\r\nusername=")
    piece = b"u" * (1 << 20)

    def outsider():
        while True:
            try:
                s = socket.create_connection(("127.0.0.1", port), timeout=10)
                s.sendall(head)
                left = 16777215 - 9
                while left > 0:
                    left -= s.send(piece[:min(left, len(piece))])
                s.recv(4096)
                s.close()
            except OSError:
                pass

    threads = [threading.Thread(target=outsider, daemon=True) for _ in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def send_forms(port, token, count, seconds, counts):
    """count signed-in clients posting 14 MiB forms to a list for a while; counts the statuses."""
    body = b"x=" + b"f" * (14 * 1024 * 1024 - 2)
    raw = (b"POST /system/user/list HTTP/1.1\r\nHost: b\r\nConnection: close\r\n"
           b"Authorization: Bearer " + token.encode() + b"\r\n"
           b"Content-Type: application/x-www-form-urlencoded\r\n"
           b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    end = time.monotonic() + seconds
    lock = threading.Lock()

    def sender():
        while time.monotonic() < end:
            st, _ = request(port, raw, 60)
            with lock:
                counts[st] = counts.get(st, 0) + 1

    threads = [threading.Thread(target=sender) for _ in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def held_body(port, token, path="/nonexistent"):
    """A connection that sends a 16 MiB body less its last byte with the token and holds it."""
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall((f"POST {path} HTTP/1.1\r\nHost: b\r\nAuthorization: Bearer {token}\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\n"
               "Content-Length: 16777216\r\n\r\n").encode())
    piece = b"u" * (1 << 20)
    left = 16777215
    try:
        while left > 0:
            left -= s.send(piece[:min(left, len(piece))])
    except OSError:
        pass  # refused at its head (413) and closed: what a refused token should get
    return s


def signins_answered(port, count, seconds):
    """Sign-ins answered with code 0 out of count, all within seconds."""
    end = time.monotonic() + seconds
    good = 0
    for _ in range(count):
        if time.monotonic() >= end:
            break
        ok, _ = whole(port, sign_in_raw(), timeout=max(0.1, end - time.monotonic()))
        good += ok
    return good


def ended_token_signins(port):
    """Sign-ins while 4 connections hold 16 MiB bodies less a byte with a signed-out token."""
    token = sign_in(port)
    post(port, "/user/logout", {}, token)
    holders = [held_body(port, token) for _ in range(4)]
    time.sleep(0.5)
    good = signins_answered(port, 75, 15)
    for s in holders:
        s.close()
    result("sign-ins answered, 4 ended-token senders holding 16 MiB", f"{good * 100 // 75} %",
           "100 %", good == 75, ("security sign-ins %, 4 ended-token 16 MiB senders",
                                 f"{good * 100 // 75}", ">= 100"))


def small_outsiders(port, seconds):
    """525 connections without a token to the sign-in path, each declaring 65,536 bytes: 125 send
    65,000 bytes, 400 trickle 16 bytes every 50 ms; a refused or ended one connects again."""
    head = (b"POST /login/submit HTTP/1.1\r\nHost: b\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 65536\r\n\r\n")

    def connect(full):
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
            s.setblocking(False)
            s.send(head + (b"username=" + b"u" * 64991 if full else b""))
            return s
        except OSError:
            return None

    full = [connect(True) for _ in range(125)]
    trickle = [connect(False) for _ in range(400)]
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for i, s in enumerate(trickle):
            try:
                if s is None or s.send(b"u" * 16) <= 0:
                    raise OSError
            except BlockingIOError:
                pass
            except OSError:
                if s is not None:
                    s.close()
                trickle[i] = connect(False)
        for i, s in enumerate(full):
            try:
                if s is None or s.recv(1, socket.MSG_PEEK) == b"":
                    raise OSError
            except BlockingIOError:
                pass
            except OSError:
                if s is not None:
                    s.close()
                full[i] = connect(True)
        time.sleep(0.05)
    for s in full + trickle:
        if s is not None:
            s.close()


def small_outsiders_signins(port):
    attackers = multiprocessing.Process(target=small_outsiders, args=(port, 25), daemon=True)
    attackers.start()
    time.sleep(3)
    good = signins_answered(port, 125, 15)
    attackers.terminate()
    attackers.join()
    result("sign-ins answered, 525 small outsiders", f"{good * 100 // 125} %", "100 %",
           good == 125, ("security sign-ins %, 525 small outsiders", f"{good * 100 // 125}",
                         ">= 100"))


def body_shape(kind):
    """(content type, body) of the bodies of 14 MB of fault 6."""
    if kind == "form":
        return ("application/x-www-form-urlencoded",
                "&".join(f"f{i}={'v' * 1400}" for i in range(9990)).encode())
    if kind == "multipart":
        parts = "".join(f"--bb\r\nContent-Disposition: form-data; name=\"f{i}\"\r\n\r\n"
                        f"{'v' * 1400}\r\n" for i in range(9990))
        return "multipart/form-data; boundary=bb", (parts + "--bb--\r\n").encode()
    if kind == "json keys":
        return ("application/json",
                json.dumps({f"k{i}": "v" * 1400 for i in range(9990)}).encode())
    return "application/json", json.dumps({"s": "v" * (14 * 1024 * 1024 - 16)}).encode()


def loop_bodies(port, token, kind, count, seconds):
    ctype, body = body_shape(kind)
    raw = (b"POST /system/user/info HTTP/1.1\r\nHost: b\r\nConnection: close\r\n"
           b"Authorization: Bearer " + token.encode() + b"\r\nContent-Type: " + ctype.encode() +
           b"\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    end = time.monotonic() + seconds

    def sender():
        while time.monotonic() < end:
            request(port, raw, 60)

    ts = [threading.Thread(target=sender) for _ in range(count)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()


def body_shapes_rss(server, port):
    """RSS over rest while an operator with no pages loops 14 MB bodies of each shape."""
    admin = sign_in(port)
    name = f"np{os.getpid()}"
    post(port, "/system/user/save", {"username": name, "password": "pw-" + name,
                                     "userType": "2", "enable": "1", "realName": name}, admin)
    _, b = post(port, "/login/submit", {"username": name, "passwd": "pw-" + name})
    token = json.loads(b)["data"]["token"]
    _, b = post(port, "/login/submit", {"username": name, "passwd": "pw-" + name})
    ended = token  # replaced by the second sign-in
    token = json.loads(b)["data"]["token"]
    for kind, count, who in (("form", 1, token), ("form", 2, token), ("form", 1, ended),
                             ("multipart", 1, token), ("json keys", 8, token),
                             ("json string", 8, token)):
        time.sleep(1)
        base_rss = server.rss_kb()
        sampler = Sampler(server)
        sampler.start()
        senders = multiprocessing.Process(target=loop_bodies,
                                          args=(port, who, kind, count, 6.0), daemon=True)
        senders.start()
        senders.join()
        sampler.done = True
        sampler.join()
        grew = (sampler.peak - base_rss) // 1024
        what = f"{kind} x {count}" + (", ended token" if who is ended else "")
        result(f"RSS over rest, {what}", f"{grew} MB", "<= 64 + 64 MB", grew <= 128,
               (f"security RSS over rest, {what} MB", f"{grew}", "<= 128"))



server = Server(binary, root, extra, workers=32)
try:
    time.sleep(0.5)
    port = server.port

    # 1. 32 bodies of many small fields (15 MB of "a=1&" each) to a path without a route.
    base_rss = server.rss_kb()
    fields = b"a=1&" * (15 * 1024 * 1024 // 4)
    raw = (b"POST /nothing HTTP/1.1\r\nHost: b\r\nConnection: close\r\n"
           b"Content-Type: application/x-www-form-urlencoded\r\n"
           b"Content-Length: " + str(len(fields)).encode() + b"\r\n\r\n" + fields)
    sampler = Sampler(server)
    sampler.start()
    ts = [threading.Thread(target=request, args=(port, raw, 120)) for _ in range(32)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    sampler.done = True
    sampler.join()
    grew = (sampler.peak - base_rss) // 1024
    result("RSS peak over rest, 32 bodies of small fields", f"{grew} MB", "<= 300 MB", grew <= 300,
           ("security RSS over rest, 32 bodies MB", f"{grew}", "<= 300"))

    # 2. Sign-ins while four connections declare 16 MiB bodies and send nothing.
    idle = []
    for _ in range(4):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b"POST /login/submit HTTP/1.1\r\nHost: b\r\n"
                  b"Content-Type: application/x-www-form-urlencoded\r\n"
                  b"Content-Length: 16777216\r\n\r\n")
        idle.append(s)
    time.sleep(0.2)
    body = urllib.parse.urlencode({"username": "nobody", "passwd": "x"}).encode()
    raw = (b"POST /login/submit HTTP/1.1\r\nHost: b\r\nConnection: close\r\n"
           b"Content-Type: application/x-www-form-urlencoded\r\n"
           b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    statuses = [request(port, raw, 10)[0] for _ in range(50)]
    for s in idle:
        s.close()
    answered = statuses.count(200)
    result("sign-ins answered, 4 idle 16 MiB declarations",
           f"{answered * 2} % ({statuses.count(503)} x 503)", "100 %, none 503",
           answered == 50, ("security sign-ins answered %", f"{answered * 2}", ">= 100"))

    # 2b. Sign-ins while eight outsiders each send a sign-in body of 16 MiB less one byte, over and
    # over (a sender without a token gets a small body at most: the server refuses these at their
    # head and reads what still comes for a moment; they connect again).
    outsiders = multiprocessing.Process(target=send_outsiders, args=(port, 8), daemon=True)
    outsiders.start()
    time.sleep(1)
    body = urllib.parse.urlencode({"username": "admin", "passwd": password}).encode()
    raw = (b"POST /login/submit HTTP/1.1\r\nHost: b\r\nConnection: close\r\n"
           b"Content-Type: application/x-www-form-urlencoded\r\n"
           b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    statuses = [request(port, raw, 10)[0] for _ in range(50)]
    outsiders.terminate()
    outsiders.join()
    answered = statuses.count(200)
    result("sign-ins answered, 8 outsiders sending 16 MiB - 1",
           f"{answered * 2} % ({statuses.count(503)} x 503)", "100 %, none 503",
           answered == 50, ("security sign-ins answered %, 8 x 16 MiB outsiders",
                            f"{answered * 2}", ">= 100"))

    # 2c. RSS peak over rest while eight signed-in senders loop 14 MiB forms to a list: what parsing
    # holds counts against the body budget (64 MiB), so memory stays within it and a margin.
    token = sign_in(port)
    base_rss = server.rss_kb()
    sampler = Sampler(server)
    sampler.start()
    counts = multiprocessing.Manager().dict()
    senders = multiprocessing.Process(target=send_forms, args=(port, token, 8, 8.0, counts),
                                      daemon=True)
    senders.start()
    senders.join()
    sampler.done = True
    sampler.join()
    grew = (sampler.peak - base_rss) // 1024
    answers = ", ".join(f"{n} x {st}" for st, n in sorted(counts.items()))
    result("RSS peak over rest, 8 senders looping 14 MiB forms", f"{grew} MB ({answers})",
           "<= 64 + 64 MB", grew <= 128,
           ("security RSS over rest, 8 x 14 MiB forms MB", f"{grew}", "<= 128"))

    # 3. The sign-in p99 with the game server stalled and 40 senders.
    token = sign_in(port)
    post(port, "/system/game/saveserver", {"id": "1", "name": "s1", "serverId": "1001",
                                           "state": "1", "gmip": "127.0.0.1",
                                           "gmport": env["BENCH_GM_PORT"]}, token)
    ids = []
    for i in range(40):
        _, b = post(port, "/system/gm/savemaillog",
                    {"cmdStr": "sendmail", "serverid": "1", "userid": str(50000 + i),
                     "param": "1001,10", "title": "t", "content": "c"}, token)
        ids.append(json.dumps({"0": json.loads(b)["data"][0]}))
    idle_p99 = signin_p99(port)
    # The senders run in a process of their own, so that they never share the measuring
    # client's interpreter lock.
    senders = multiprocessing.Process(target=send_all, args=(port, ids, token), daemon=True)
    senders.start()
    time.sleep(2)  # the senders fill the game server's share and wait at its gate
    stalled_p99 = signin_p99(port)
    senders.terminate()
    senders.join()
    ratio = stalled_p99 / idle_p99 if idle_p99 else float("nan")
    result("sign-in p99, stalled game server + 40 senders",
           f"{stalled_p99:.1f} ms ({ratio:.2f} x idle {idle_p99:.1f} ms)", "<= 2 x idle",
           ratio <= 2, ("security sign-in p99 stalled / idle", f"{ratio:.2f}", "<= 2"))

    # 4. Log bytes a second under a flood without a token (8 clients, 5 s), then with a token
    # that no longer holds: signed out, and replaced by a later sign-in of its operator.
    flood = b"&".join(b"k%d=%s" % (i, b"v" * 200) for i in range(40))

    def log_rate(token=""):
        auth = b"Authorization: Bearer " + token.encode() + b"\r\n" if token else b""
        raw = (b"POST /system/user/list HTTP/1.1\r\nHost: b\r\nConnection: close\r\n" + auth +
               b"Content-Type: application/x-www-form-urlencoded\r\n"
               b"Content-Length: " + str(len(flood)).encode() + b"\r\n\r\n" + flood)
        time.sleep(1.1)  # what the step before logged is written, and the rate starts afresh
        before = server.log_bytes()
        end = time.monotonic() + 5
        start = time.monotonic()

        def flooder():
            while time.monotonic() < end:
                request(port, raw, 10)

        ts = [threading.Thread(target=flooder) for _ in range(8)]
        for t in ts:
            t.start()
        for t in ts:
            t.join()
        return (server.log_bytes() - before) / (time.monotonic() - start) / 1e6

    rate = log_rate()
    result("log bytes a second, flood without a token", f"{rate:.2f} MB/s", "<= 1 MB/s",
           rate <= 1, ("security log MB/s, flood without token", f"{rate:.2f}", "<= 1"))
    signed_out = sign_in(port)
    post(port, "/user/logout", {}, signed_out)
    rate = log_rate(signed_out)
    result("log bytes a second, flood with a signed-out token", f"{rate:.2f} MB/s", "<= 1 MB/s",
           rate <= 1, ("security log MB/s, signed-out token", f"{rate:.2f}", "<= 1"))
    replaced = sign_in(port)
    sign_in(port)
    rate = log_rate(replaced)
    result("log bytes a second, flood with a replaced token", f"{rate:.2f} MB/s", "<= 1 MB/s",
           rate <= 1, ("security log MB/s, replaced token", f"{rate:.2f}", "<= 1"))

    # 4b. Log bytes of the lines that carry long input: outsiders' floods, one signed-in 404.
    log_figures(server, port, sign_in(port), result)

    # 5. Time to the failure answer with MongoDB stopped.
    token = sign_in(port)
    post(port, "/system/game/serverinfo", {"page": "1", "rows": "10"}, token)
    os.kill(ferret_pid, signal.SIGSTOP)
    try:
        t0 = time.monotonic()
        try:
            _, b = post(port, "/system/game/serverinfo", {"page": "1", "rows": "10"}, token,
                        timeout=120)
            code = json.loads(b).get("code")
        except OSError as e:
            code = f"no answer ({e})"
        secs = time.monotonic() - t0
    finally:
        os.kill(ferret_pid, signal.SIGCONT)
    result("time to the failure answer, MongoDB stopped", f"{secs:.1f} s (code {code})",
           "<= 11 s", secs <= 11 and code not in (0, None),
           ("security s to failure, MongoDB stopped",
            f"{secs:.1f}" if code not in (0, None) else "FAILED", "<= 11"))

    # 6. Sign-ins and a signed-in page while 64 clients read the operators' list (20,000 rows)
    # at 4 KiB a second, against the page's p99 before they came.
    token = sign_in(port)
    page = signed_in("/system/user/get?id=1", token)
    _, _, idle_page = load(port, page)
    told = multiprocessing.Queue()
    t0 = time.monotonic()
    readers = multiprocessing.Process(
        target=slow_readers,
        args=(port, signed_in("/system/user/list", token), 64, t0 + 60, told), daemon=True)
    readers.start()
    kinds = []
    while len(kinds) < 64 and time.monotonic() < t0 + 60:
        try:
            kinds.append(told.get(timeout=1))
        except Exception:
            pass
    first_bytes = time.monotonic() - t0
    # Both within 20 s of the first bytes, while the readers still hold on (the write time-out is
    # 30 s); the sign-ins last, as the last one ends the page's token.
    t1 = time.monotonic()
    _, _, slow_page = load(port, page, until=t1 + 10)
    signins, asked, _ = load(port, sign_in_raw(), each=25, until=t1 + 20)
    readers.terminate()
    readers.join()
    got = {k: kinds.count(k) for k in ("list", "busy", "none", "other")}
    share = signins * 100 // asked if asked else 0
    result("sign-ins answered, 64 slow readers of a 20,000-row list",
           f"{share} % ({got['list']} lists, {got['busy']} busy, first bytes in "
           f"{first_bytes:.1f} s)", "100 %", share == 100,
           ("security sign-ins answered, 64 slow readers %", f"{share}", ">= 100"))
    ratio = slow_page / idle_page if idle_page else float("nan")
    result("signed-in page p99, 64 slow readers",
           f"{slow_page:.1f} ms ({ratio:.2f} x idle {idle_page:.1f} ms)", "<= 2 x idle",
           ratio <= 2, ("security signed-in p99 slow readers / idle", f"{ratio:.2f}", "<= 2"))
finally:
    server.stop()

# 7. Requests after the database's wait_timeout (2 s) passed with the pool full of idle
# connections: the pool is filled by 16 requests at once that wait on a lock of their table for a
# second, then left idle past the time-out.
idle_extra = extra.replace(env["BENCH_MYSQL_LINK"], env["BENCH_IDLE_MYSQL_LINK"])
server = Server(binary, root, idle_extra, workers=32)
try:
    port = server.port
    token = sign_in(port)
    page = signed_in("/system/user/get?id=1", token)
    opened = f"SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = 'bench' " \
             f"AND DB = '{env['BENCH_IDLE_SCHEMA']}'"
    lock = subprocess.Popen(["mariadb", f"--socket={env['BENCH_IDLE_MYSQL_SOCKET']}", "-uroot",
                             env["BENCH_IDLE_SCHEMA"], "-e",
                             "LOCK TABLES sys_user WRITE; SELECT SLEEP(1); UNLOCK TABLES"],
                            stdout=subprocess.DEVNULL)
    time.sleep(0.3)
    ts = [threading.Thread(target=whole, args=(port, page)) for _ in range(16)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    lock.wait()
    pooled = mysql_count(opened)
    time.sleep(3.5)
    left = mysql_count(opened)
    failed = sum(not whole(port, page)[0] for _ in range(16))
    result("requests failed after wait_timeout, idle pool full",
           f"{failed} of 16 ({pooled} pooled, {left} left after 3.5 s)", "0 of 16", failed == 0,
           ("security requests failed after wait_timeout", f"{failed}", "<= 0"))
finally:
    server.stop()


def swap_loop(a, b, seconds):
    """Exchanges two entries of a directory (a real directory and a link) as fast as it can."""
    libc = ctypes.CDLL(None, use_errno=True)
    at_fdcwd, rename_exchange = -100, 2
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        libc.renameat2(at_fdcwd, a.encode(), at_fdcwd, b.encode(), rename_exchange)


def static_swap(requests_total=100000, clients=4):
    """A directory under the server root swapped between a real directory and a link out of the
    root while clients ask for a file in it: how many answers carried the file outside."""
    top = tempfile.mkdtemp(prefix="opsdesk_swap_")
    os.makedirs(os.path.join(top, "public", "d"))
    os.makedirs(os.path.join(top, "outside"))
    with open(os.path.join(top, "public", "d", "page.css"), "w") as f:
        f.write("inside")
    with open(os.path.join(top, "outside", "page.css"), "w") as f:
        f.write("outside")
    os.symlink(os.path.join(top, "outside"), os.path.join(top, "public", "swap"))
    swap_server = Server(binary, top)
    counts = {"inside": 0, "outside": 0, "other": 0}
    lock = threading.Lock()
    try:
        swapper = multiprocessing.Process(
            target=swap_loop, args=(os.path.join(top, "public", "d"),
                                    os.path.join(top, "public", "swap"), 600), daemon=True)
        swapper.start()

        def client(n):
            conn = http.client.HTTPConnection("127.0.0.1", swap_server.port, timeout=10)
            for i in range(n):
                try:
                    conn.request("GET", "/d/page.css" if i % 2 else "/swap/page.css")
                    body = conn.getresponse().read()
                except (OSError, http.client.HTTPException):
                    conn.close()
                    conn = http.client.HTTPConnection("127.0.0.1", swap_server.port, timeout=10)
                    body = b""
                kind = {b"inside": "inside", b"outside": "outside"}.get(body, "other")
                with lock:
                    counts[kind] += 1
            conn.close()

        ts = [threading.Thread(target=client, args=(requests_total // clients,))
              for _ in range(clients)]
        for t in ts:
            t.start()
        for t in ts:
            t.join()
        swapper.terminate()
        swapper.join()
    finally:
        swap_server.stop()
        shutil.rmtree(top, ignore_errors=True)
    total = sum(counts.values())
    result("static answers from outside the root, swap loop",
           f"{counts['outside']} of {total} ({counts['inside']} inside)", "0",
           counts["outside"] == 0 and total == requests_total,
           ("security static files outside root, of 100000", f"{counts['outside']}", "<= 0"))


# 8. The body budget by kind of sender: sign-ins while ended tokens hold 16 MiB bodies and under
# 525 small outsiders; RSS over rest for the 14 MB bodies of every shape.
server = Server(binary, root, extra, workers=32)
try:
    time.sleep(0.5)
    ended_token_signins(server.port)
    small_outsiders_signins(server.port)
    body_shapes_rss(server, server.port)
finally:
    server.stop()

static_swap()


def trailer_shapes():
    """Chunked requests without a token whose trailer holds a field of 64 KiB (a value of 65,535
    bytes, a name of 65,536), on the sign-in path and on a static file: is the server still
    answering after each."""
    server = Server(binary, root, extra)
    answers, alive = [], 0
    try:
        head = b" HTTP/1.1\r\nHost: b\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n"
        shapes = [b"POST /login/submit" + head + b"X: " + b"a" * 65535 + b"\r\n\r\n",
                  b"POST /login/submit" + head + b"n" * 65536 + b": v\r\n\r\n",
                  b"GET /resources/css/admin.css" + head + b"X: " + b"a" * 65535 + b"\r\n\r\n"]
        for raw in shapes:
            answers.append(request(server.port, raw, 10)[0])
            time.sleep(0.2)
            ok = server.proc.poll() is None and request(
                server.port, b"GET /resources/css/admin.css HTTP/1.1\r\nHost: b\r\n"
                b"Connection: close\r\n\r\n", 10)[0] == 200
            alive += ok
    finally:
        server.stop()
    result("server alive after each 64 KiB trailer shape",
           f"{alive} of {len(answers)} ({' '.join(map(str, answers))})", "yes",
           alive == len(answers), ("security alive after trailer shapes", f"{alive}", ">= 3"))


def hold_idle(source, count, port, opened, stop):
    """Opens `count` connections from `source` that send nothing, and holds them until stop."""
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, count + 256)), hard))
    held = []
    for _ in range(count):
        try:
            s = socket.socket()
            s.bind((source, 0))
            s.settimeout(5)
            s.connect(("127.0.0.1", port))
            held.append(s)
        except OSError:
            break
    opened.put(len(held))
    stop.wait(60)


def idle_descriptors():
    """Sign-in latency while 20,100 connections that send nothing are opened and held from
    127.0.0.2 and 127.0.0.3 (10,050 each, one process each: each needs 10,050 descriptors of its
    own, which it raises its soft limit to). The server inherits this process's limit, raised to
    its hard limit first, as the issue's 20,000."""
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    server = Server(binary, root, extra)
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    body = urllib.parse.urlencode({"username": "admin", "passwd": password}).encode()
    raw = (b"POST /login/submit HTTP/1.1\r\nHost: b\r\nConnection: close\r\n"
           b"Content-Type: application/x-www-form-urlencoded\r\n"
           b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    try:
        opened, stop = multiprocessing.Queue(), multiprocessing.Event()
        holders = [multiprocessing.Process(target=hold_idle, args=(a, 10050, server.port, opened, stop),
                                           daemon=True) for a in ("127.0.0.2", "127.0.0.3")]
        for h in holders:
            h.start()
        times, statuses, held = [], [], []
        end = time.monotonic() + 30
        while len(held) < 2 and time.monotonic() < end:
            status, seconds = request(server.port, raw, 10)
            statuses.append(status)
            times.append(seconds)
            while not opened.empty():
                held.append(opened.get())
            time.sleep(0.05)
        for _ in range(10):  # and once all are open
            status, seconds = request(server.port, raw, 10)
            statuses.append(status)
            times.append(seconds)
        stop.set()
        for h in holders:
            h.join(10)
        refused = open(server.log_path, "rb").read().count(b"accept failed")
    finally:
        server.stop()
    worst = max(times)
    answered = statuses.count(200)
    result("sign-in latency, 20,100 idle connections held",
           f"{worst * 1000:.0f} ms worst ({answered} of {len(statuses)}, {sum(held)} held, "
           f"{refused} accept failures)", "<= 1 s",
           worst <= 1 and answered == len(statuses),
           ("security sign-in worst ms, 20100 idle connections", f"{worst * 1000:.0f}", "<= 1000"))


trailer_shapes()
idle_descriptors()
# One operator's share of the peer gates and of the spool (shares.py).
shares.run(binary, root, extra, password, result)

width = max(len(r[0]) for r in results)
print(f"{'measure':<{width}}  {'figure':<36}  {'target':<16}  met")
for m, f, t, ok in results:
    print(f"{m:<{width}}  {f:<36}  {t:<16}  {ok}")
for m, v, t in lines:
    print(f"ratio {m:<34} {v:>6}   (target {t})")
