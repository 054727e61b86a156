"""Shared by the load scripts of bench/security: start the opsdesk binary on a private
configuration, sample its memory, time requests. Everything listens on 127.0.0.1."""
import os, secrets, socket, subprocess, tempfile, threading, time


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Server:
    """The binary with a configuration of its own (extra: more TOML); stopped by stop()."""

    def __init__(self, binary, root, extra="", workers=16):
        self.dir = tempfile.mkdtemp(prefix="opsdesk_bench_")
        self.port = free_port()
        self.log_path = os.path.join(self.dir, "out.log")
        cfg = os.path.join(self.dir, "config.toml")
        with open(cfg, "w") as f:
            f.write(f'url-path = ""\n[server]\naddress = "127.0.0.1:{self.port}"\n'
                    f'server-root = "public"\nworkers = {workers}\n'
                    f'[veskel]\nencrypt-key = "{secrets.token_hex(16)}"\ncache-mode = 1\n'
                    f'[logger]\nlevel = "info"\n{extra}\n')
        os.chmod(cfg, 0o600)
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([binary, "--config", cfg], cwd=root, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("server did not start: " + open(self.log_path).read()[-2000:])

    def rss_kb(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def log_bytes(self):
        self.log.flush()
        return os.path.getsize(self.log_path)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.log.close()


def request(port, raw, timeout=30):
    """Sends raw bytes, returns (status, seconds) of the answer; status 0 when none came."""
    start = time.monotonic()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        s.sendall(raw)
        data = b""
        while b"\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        s.close()
        status = int(data.split(b" ")[1]) if data.startswith(b"HTTP/1.1 ") else 0
    except OSError:
        status = 0
    return status, time.monotonic() - start


def p99(samples):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))] if ordered else float("nan")


class Sampler(threading.Thread):
    """Keeps the highest RSS of the server while it runs."""

    def __init__(self, server):
        super().__init__(daemon=True)
        self.server, self.peak, self.done = server, 0, False

    def run(self):
        while not self.done:
            self.peak = max(self.peak, self.server.rss_kb())
            time.sleep(0.02)
