"""One operator's share of the peer gates and of the spool, for figures.py: the administrator's
requests answered, and their p99 against idle, while one operator floods deep pages of the
operators (page 2000 of 10, ordered by name: about 100 ms each) on 96 connections; and another
operator's long list answered while one operator's 64 slow readers (4 KiB a second) hold spools.
Each on a server of its own (32 workers, the shipped shares); the schema holds 20,000 operators."""
import http.client, json, multiprocessing, threading, time, urllib.parse

from common import Server, p99


def _post(port, path, fields, token=""):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    headers = {"Content-Type": "application/x-www-form-urlencoded"}
    if token:
        headers["Authorization"] = "Bearer " + token
    conn.request("POST", path, urllib.parse.urlencode(fields), headers)
    body = conn.getresponse().read()
    conn.close()
    return json.loads(body)


def _sign_in(port, name, password):
    return _post(port, "/login/submit", {"username": name, "passwd": password})["data"]["token"]


def _operators(port, admin, names):
    """Operators of user type 2 whose one role grants the operators' page; their tokens."""
    def newest(area):
        page = _post(port, f"/system/{area}/page", {"page": 1, "rows": 1, "orderBy": "id desc"},
                     admin)
        return str(page["data"]["rows"][0]["id"])

    _post(port, "/system/menu/save", {"name": "users", "url": "/system/user/index",
                                      "parentId": 0}, admin)
    _post(port, "/system/role/save", {"name": "users", "menus": newest("menu")}, admin)
    role = newest("role")
    tokens = []
    for name in names:
        _post(port, "/system/user/save", {"username": name, "password": "pw-" + name,
                                          "userType": 2, "enable": 1, "realName": name}, admin)
        _post(port, "/system/user/rolesave", {"userid": newest("user"), "roleids": role}, admin)
        tokens.append(_sign_in(port, name, "pw-" + name))
    return tokens


def _flood(port, token, connections, until):
    """connections keep-alive clients that loop the deep page until the monotonic clock says."""
    body = urllib.parse.urlencode({"page": 2000, "rows": 10, "orderBy": "realName desc"})
    headers = {"Content-Type": "application/x-www-form-urlencoded",
               "Authorization": "Bearer " + token}

    def one():
        conn = None
        while time.monotonic() < until:
            try:
                if conn is None:
                    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
                conn.request("POST", "/system/user/page", body, headers)
                conn.getresponse().read()
            except OSError:
                conn = None
            except http.client.HTTPException:
                conn = None

    ts = [threading.Thread(target=one, daemon=True) for _ in range(connections)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()


def _timed(port, path, token, count, threads=4):
    """(answered with code 0, asked, p99 ms) of count requests from a few keep-alive clients; a
    failure counts as 60 s."""
    samples, good, lock = [], [0], threading.Lock()

    def one():
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        headers = {"Authorization": "Bearer " + token, "Content-Length": "0"}
        for _ in range(count // threads):
            t0 = time.monotonic()
            ok = False
            try:
                conn.request("POST", path, "", headers)
                ok = json.loads(conn.getresponse().read()).get("code") == 0
            except (OSError, http.client.HTTPException, ValueError):
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            with lock:
                good[0] += ok
                samples.append((time.monotonic() - t0) * 1000 if ok else 60000)
        conn.close()

    ts = [threading.Thread(target=one) for _ in range(threads)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    return good[0], len(samples), p99(samples)


def gate_flood(binary, root, extra, password, result):
    server = Server(binary, root, extra, workers=32)
    try:
        port = server.port
        admin = _sign_in(port, "admin", password)
        flooder, = _operators(port, admin, ["flooder"])
        _timed(port, "/system/role/list", admin, 20)  # warm
        _, _, idle = _timed(port, "/system/role/list", admin, 200)
        flood = multiprocessing.Process(target=_flood,
                                        args=(port, flooder, 96, time.monotonic() + 40),
                                        daemon=True)
        flood.start()
        time.sleep(3)
        good, asked, loaded = _timed(port, "/system/role/list", admin, 200)
        flood.terminate()
        flood.join()
    finally:
        server.stop()
    share = good * 100 // asked if asked else 0
    ratio = loaded / idle if idle else float("nan")
    result("administrator answered, one operator's 96 deep-page connections",
           f"{share} % ({good} of {asked})", "100 %", share == 100,
           ("security admin answered, one operator floods %", f"{share}", ">= 100"))
    result("administrator p99, one operator's 96 deep-page connections",
           f"{loaded:.1f} ms ({ratio:.2f} x idle {idle:.1f} ms)", "<= 5 x idle", ratio <= 5,
           ("security admin p99 flood / idle", f"{ratio:.2f}", "<= 5"))


def _slow_readers(port, token, count, seconds):
    """count clients with a 4 KiB receive window that take 4 KiB a second of the list."""
    import socket
    raw = (f"GET /system/user/list HTTP/1.1\r\nHost: b\r\nAuthorization: Bearer {token}\r\n"
           "Connection: close\r\n\r\n").encode()
    until = time.monotonic() + seconds

    def reader():
        try:
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.settimeout(60)
            s.connect(("127.0.0.1", port))
            s.sendall(raw)
            while time.monotonic() < until and s.recv(4096):
                time.sleep(1)
            s.close()
        except OSError:
            pass

    ts = [threading.Thread(target=reader, daemon=True) for _ in range(count)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()


def spool_readers(binary, root, extra, password, result):
    server = Server(binary, root, extra, workers=32)
    try:
        port = server.port
        admin = _sign_in(port, "admin", password)
        reader, other = _operators(port, admin, ["reader", "other"])
        readers = multiprocessing.Process(target=_slow_readers, args=(port, reader, 64, 25),
                                          daemon=True)
        readers.start()
        time.sleep(8)  # their lists are spooled
        good, asked, _ = _timed(port, "/system/user/list", other, 4, threads=1)
        readers.terminate()
        readers.join()
    finally:
        server.stop()
    result("another operator's long list, one operator's 64 slow readers",
           f"{good} of {asked} answered", "yes", good == asked,
           ("security other's list answered, 64 slow readers %",
            f"{good * 100 // asked if asked else 0}", ">= 100"))


def run(binary, root, extra, password, result):
    gate_flood(binary, root, extra, password, result)
    spool_readers(binary, root, extra, password, result)
