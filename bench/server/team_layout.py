"""The team layout of scripts/run-team.sh, driven from Python (fault tests,
kill cycles, benchmarks): started with --no-tool on free loopback ports,
its processes, its database and its HAProxy (TLS, with the layout's own
throwaway authority) at hand. Everything stays on loopback."""
import os, re, signal, socket, ssl, subprocess, tempfile, time, zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def esc(s):
    return "".join(c if c.isalnum() else "%%%02X" % ord(c) for c in s)


def doc(inner):
    return esc('<data PropFormat="node"><TKLEVRequest>' + inner + "</TKLEVRequest></data>")


def body_of(reply):
    head, _, body = reply.partition(b"\r\n\r\n")
    return head, body


class Team:
    def __init__(self, build=os.path.join(ROOT, "build"), instances=2, workers=2, options="", worker_options=""):
        self.build = build
        self.port = free_port()
        self.ready = tempfile.mktemp(prefix="brevant-team-ready-")
        env = dict(os.environ, BREVANT_BUILD_DIR=build, BREVANT_TEAM_PORT=str(self.port),
                   BREVANT_TEAM_READY=self.ready, BREVANT_TEAM_INSTANCES=str(instances),
                   BREVANT_TEAM_WORKERS=str(workers), BREVANT_TEAM_OPTIONS=options,
                   BREVANT_TEAM_WORKER_OPTIONS=worker_options, QT_QPA_PLATFORM="offscreen",
                   QTWEBENGINE_DISABLE_SANDBOX="1")
        self.log = open(self.ready + ".log", "w+")
        self.script = subprocess.Popen(["bash", os.path.join(ROOT, "scripts", "run-team.sh"), "--no-tool"],
                                       stdout=self.log, stderr=subprocess.STDOUT, env=env)
        self.extra = []  # instances started again by us
        deadline = time.time() + 180
        while not os.path.exists(self.ready):
            if self.script.poll() is not None or time.time() > deadline:
                self.log.seek(0)
                raise RuntimeError("the team layout did not start:\n" + self.log.read())
            time.sleep(0.2)
        self.info = {}
        self.instances = {}
        self.workers = {}
        with open(self.ready) as f:
            lines = f.read().splitlines()
        for line in lines:
            line = line.strip()
            if "=" in line and line.split("=", 1)[0] in ("url", "ca", "db", "folder"):
                k, v = line.split("=", 1)
                self.info[k] = v
            elif line.startswith("instance"):
                name, addr, _, pid = line.split()
                self.instances[name] = {"port": int(addr.split(":")[1]), "pid": int(pid)}
            elif line.startswith("worker"):
                name, _, pid = line.split()
                self.workers[name] = int(pid)
        self.folder = self.info["folder"]
        self.options = options
        self.tls = ssl.create_default_context(cafile=self.info["ca"])

    # ---- requests

    def https(self, target, timeout=60):
        """GET through HAProxy over TLS: (status, body)."""
        raw = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
        s = self.tls.wrap_socket(raw, server_hostname="localhost")
        s.sendall(f"GET {target} HTTP/1.0\r\nHost: localhost\r\n\r\n".encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        s.close()
        head, body = body_of(data)
        return int(head.split()[1]), body

    def direct(self, name, target, timeout=60):
        """GET from one instance, past HAProxy: (status, body)."""
        s = socket.create_connection(("127.0.0.1", self.instances[name]["port"]), timeout=timeout)
        s.sendall(f"GET {target} HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n".encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        s.close()
        head, body = body_of(data)
        return int(head.split()[1]), body

    def action(self, inner, via=None, timeout=60):
        """An action; its answer as text. via: an instance's name, else HAProxy."""
        target = ("/AddPage?" if "<statuscd>20</statuscd>" in inner else "/Action?") + doc(inner)
        status, body = self.direct(via, target, timeout) if via else self.https(target, timeout)
        if status != 200:
            raise RuntimeError(f"HTTP {status}: {body[:200]!r}")
        return zlib.decompress(body).decode("cp1252")

    # ---- the database

    def sql(self, query):
        out = subprocess.run(["psql", "-X", "-h", os.path.join(self.folder, "pg"), "-U", "brevant", "-d", "brevant",
                              "-Atc", query], capture_output=True, text=True, check=True).stdout
        return [row.split("|") for row in out.splitlines()]

    def _as_pg(self, args):
        if os.geteuid() == 0:
            return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + args
        return args

    def _pg_ctl(self):
        bins = sorted((d for d in os.listdir("/usr/lib/postgresql")), key=lambda v: int(re.sub(r"\D", "", v) or 0))
        return os.path.join("/usr/lib/postgresql", bins[-1], "bin", "pg_ctl")

    def pg_stop(self):
        subprocess.run(self._as_pg([self._pg_ctl(), "-D", os.path.join(self.folder, "pg", "data"), "-m", "fast",
                                    "-w", "stop"]), check=True, capture_output=True)

    def pg_start(self):
        pg = os.path.join(self.folder, "pg")
        subprocess.run(self._as_pg([self._pg_ctl(), "-D", os.path.join(pg, "data"), "-l",
                                    os.path.join(pg, "server.log"), "-w", "-o",
                                    f"-k {pg} -c listen_addresses= -c max_connections=200", "start"]),
                       check=True, capture_output=True)

    # ---- processes

    def kill(self, pid, sig=signal.SIGKILL):
        os.kill(pid, sig)

    def restart_instance(self, name):
        """Starts the instance again on its port and data folder (after a kill)."""
        port = self.instances[name]["port"]
        args = [os.path.join(self.build, "bin", "brevant-report-service"), "--db", self.info["db"], "--listen",
                f"127.0.0.1:{port}", "--data", os.path.join(self.folder, name), "--no-captures", "--public-url",
                self.info["url"], "--connections-per-address", "0", "--requests-per-second", "0",
                "--registrations-per-hour", "0"] + self.options.split()
        if os.geteuid() == 0:
            args.append("--allow-root")
        p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.extra.append(p)
        self.instances[name]["pid"] = p.pid
        deadline = time.time() + 60
        while time.time() < deadline:
            try:
                if self.direct(name, "/health", timeout=5)[0] == 200:
                    return
            except OSError:
                pass
            time.sleep(0.2)
        raise RuntimeError(f"{name} did not come back")

    def wait_healthy(self, timeout=30):
        """Until HAProxy answers /health with 200."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                if self.https("/health", timeout=5)[0] == 200:
                    return True
            except OSError:
                pass
            time.sleep(0.25)
        return False

    def close(self):
        for p in self.extra:
            p.terminate()
        for p in self.extra:
            p.wait()
        self.script.send_signal(signal.SIGTERM)
        try:
            self.script.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.script.kill()
        self.log.close()
        for f in (self.ready, self.ready + ".log"):
            if os.path.exists(f):
                os.unlink(f)
