#!/usr/bin/env python3
"""Figures of the report service's front on loopback, outside the test suite.

Starts build/bin/brevant-report-service on a free loopback port and measures
the latency of normal requests (one connection per request, as the tool
sends them) while nothing else happens, while 50 connections trickle a
request one byte a second, and while 8 connections send endless headers;
the service's resident memory before and after. With --wrk it also runs
wrk (Debian's package) for 10 s at 200 connections on refresh and on an
anonymous search. With --big the service starts on a database that
brevant-fill-account wrote (an account with 10,000 searches and 1,000
captured pages, 133 MB of captures), and only the idle latency and the wrk
runs are measured, for that account's refresh. The machine's load average is
printed with each figure. Every address used is a loopback address.
"""
import os, socket, subprocess, sys, tempfile, threading, time, urllib.parse, zlib, shutil, argparse

# Run as root (a fresh test machine), the service must be told it is wanted.
ROOT = ["--allow-root"] if os.geteuid() == 0 else []

def esc(s):
    return "".join(c if c.isalnum() else "%%%02X" % ord(c) for c in s)

def doc(inner):
    return esc('<data PropFormat="node"><TKLEVRequest>' + inner + "</TKLEVRequest></data>")

def rss(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0

def get(port, target, source="127.0.0.1", timeout=30):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(timeout)
    s.connect(("127.0.0.1", port))
    s.sendall(f"GET {target} HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n".encode())
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    s.close()
    return data

def latencies(port, target, n=40, timeout=30):
    """p50, p99 and max in ms, and how many requests got no answer in time."""
    out, missed = [], 0
    for _ in range(n):
        t = time.perf_counter()
        try:
            r = get(port, target, timeout=timeout)
            ok = r.startswith(b"HTTP/1.1 200") or r.startswith(b"HTTP/1.0 200")
        except OSError:
            ok = False
        if not ok:
            missed += 1
            if missed >= 3:
                break
            continue
        out.append((time.perf_counter() - t) * 1000)
    out.sort()
    if not out:
        return "no answer within %d s (%d tries)" % (timeout, missed)
    return "p50 %.1f / p99 %.1f / max %.1f ms, %d without answer" % (
        out[len(out) // 2], out[max(0, int(len(out) * 0.99) - 1)], out[-1], missed)

def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()

def answer(reply):
    return zlib.decompress(reply.split(b"\r\n\r\n", 1)[1]).decode("cp1252")

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build/bin/brevant-report-service")
    ap.add_argument("--wrk", action="store_true")
    ap.add_argument("--big", action="store_true", help="an account with 10,000 searches and 133 MB of captures")
    ap.add_argument("--fill", default="build/bin/brevant-fill-account")
    ap.add_argument("--no-limit-options", action="store_true",
                    help="for a build without the per-address options")
    a = ap.parse_args()
    data = tempfile.mkdtemp(prefix="brevant-front-")
    if a.big:
        os.chmod(data, 0o700)
        subprocess.run([a.fill, os.path.join(data, "brevant.db")], check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QTWEBENGINE_DISABLE_SANDBOX="1",
               QT_LOGGING_RULES="qt.webenginecontext=false")
    limits = [] if a.no_limit_options else [
        "--connections-per-address", "0", "--requests-per-second", "0", "--login-free-failures", "1000"]
    p = subprocess.Popen([a.bin, "--listen", "127.0.0.1:0", "--data", data] + ROOT + limits,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    port = None
    for line in p.stdout:
        if "listening on http://127.0.0.1:" in line:
            port = int(line.rsplit(":", 1)[1])
            break
    threading.Thread(target=lambda: [None for _ in p.stdout], daemon=True).start()
    try:
        if a.big:
            body = answer(get(port, "/Action?" + doc("<statuscd>0</statuscd><userprofile><username>big@x.org"
                                                     "</username><password>secret</password></userprofile>")))
        else:
            body = answer(get(port, "/Action?" + doc("<statuscd>1</statuscd><userprofile><firstname>F</firstname>"
                          "<lastname>L</lastname><username>front@x.org</username><password>pw</password>"
                          "</userprofile>")))
        guid = body.split("<guid>")[1].split("</guid>")[0]
        refresh = "/Action?" + doc(f"<statuscd>21</statuscd><userprofile><guid>{guid}</guid></userprofile>")
        search = "/Action?" + doc("<statuscd>2</statuscd><searchlist><websitename>USPTO</websitename>"
                                  "<websiteid>0</websiteid><title>drill</title></searchlist>")
        time.sleep(5)  # let the engine finish starting
        print(f"RSS at rest: {rss(p.pid)} KiB")
        size = len(get(port, refresh))
        print(f"refresh answer: {size} bytes")
        print("refresh latency idle:", latencies(port, refresh), "|", load())
        if a.big:
            run_wrk(a, port, refresh, search)
            return

        stop = threading.Event()
        slow = []
        for i in range(50):
            s = socket.socket(); s.bind((f"127.0.0.{2 + i // 10}", 0)); s.connect(("127.0.0.1", port)); slow.append(s)
        def trickle():
            line = b"GET /Action?%3Cdata%3E HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            i = 0
            while not stop.is_set():
                for s in slow:
                    try: s.send(line[i % len(line):i % len(line) + 1])
                    except OSError: pass
                i += 1
                stop.wait(1)
        t = threading.Thread(target=trickle); t.start()
        time.sleep(2)
        print("refresh latency with 50 trickling connections:", latencies(port, refresh, timeout=10), "|", load())
        stop.set(); t.join()
        for s in slow: s.close()

        before = rss(p.pid)
        stop.clear()
        sent = [0] * 8
        def flood(k):
            s = socket.socket(); s.bind((f"127.0.0.{20 + k}", 0)); s.connect(("127.0.0.1", port))
            s.sendall(b"GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            line = b"X-Filler: " + b"a" * 1000 + b"\r\n"
            while not stop.is_set():
                try:
                    s.sendall(line); sent[k] += len(line)
                except OSError:
                    # refused: come back with a new connection
                    s.close()
                    s = socket.socket(); s.bind((f"127.0.0.{20 + k}", 0))
                    try:
                        s.connect(("127.0.0.1", port)); s.sendall(b"GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                    except OSError:
                        pass
            s.close()
        fl = [threading.Thread(target=flood, args=(k,)) for k in range(8)]
        for f in fl: f.start()
        time.sleep(1)
        lat = latencies(port, refresh, timeout=10)
        stop.set()
        for f in fl: f.join()
        print("refresh latency with 8 connections sending endless headers:", lat)
        print(f"header bytes the flood sent: {sum(sent) / 1e6:.1f} MB; RSS before {before} KiB, after {rss(p.pid)} KiB")

        # Failed logins for a known and an unknown name, each from an
        # address of its own so that no throttle steps in.
        times = {"known": [], "unknown": []}
        for i in range(1, 21):
            for kind, user in (("known", "front@x.org"), ("unknown", "nobody@x.org")):
                t = time.perf_counter()
                get(port, "/Action?" + doc(f"<statuscd>0</statuscd><userprofile><username>{user}</username>"
                                           "<password>bad</password></userprofile>"), source=f"127.0.4.{i}")
                times[kind].append((time.perf_counter() - t) * 1000)
        for kind, v in times.items():
            v.sort()
            print(f"failed login, {kind} user name: median {v[len(v) // 2]:.0f} ms")

        run_wrk(a, port, refresh, search)
    finally:
        p.terminate(); p.wait()
        shutil.rmtree(data, ignore_errors=True)

def run_wrk(a, port, refresh, search):
    if not (a.wrk and shutil.which("wrk")):
        return
    for name, target in (("refresh", refresh), ("search", search)):
        before = load()
        out = subprocess.run(["wrk", "-t2", "-c200", "-d10s", "--latency", f"http://127.0.0.1:{port}{target}"],
                             capture_output=True, text=True).stdout
        keep = [l for l in out.splitlines() if any(k in l for k in ("Requests/sec", "50%", "99%", "Non-2xx", "Socket errors", "requests in"))]
        print(f"wrk 200 connections, {name} ({before}):\n  " + "\n  ".join(keep))

if __name__ == "__main__":
    main()
