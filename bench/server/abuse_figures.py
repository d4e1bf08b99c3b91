#!/usr/bin/env python3
"""Answer times of the report service under the abuse of its accounts.

Starts build/bin/brevant-report-service (or --bin) on a free loopback port
and measures:
  flood   a login's answer time while two addresses flood registrations
  guess   the owner's login answer time while other addresses guess its
          password (8 and 12 wrong guesses first)
Run it against an older binary with --bin for the figures before. Every
address used is a loopback address; the load is bounded in count and time.
"""
import argparse, os, shutil, subprocess, sys, tempfile, threading, time

from front_figures import ROOT, answer, doc, get


def start(binary, data, extra):
    # A binary from before --allow-root runs as root without it.
    knows_root = "--allow-root" in subprocess.run([binary, "--help"], capture_output=True, text=True).stdout
    p = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--data", data] + (ROOT if knows_root else []) + extra,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    for line in p.stdout:
        if "listening on http://127.0.0.1:" in line:
            port = int(line.rsplit(":", 1)[1])
            threading.Thread(target=lambda: [None for _ in p.stdout], daemon=True).start()
            return p, port
    raise RuntimeError("the service did not start")


def register(port, user, source="127.0.0.1"):
    return answer(get(port, "/Action?" + doc(
        "<statuscd>1</statuscd><userprofile><firstname>F</firstname><lastname>L</lastname>"
        f"<username>{user}</username><password>pw</password></userprofile>"), source=source, timeout=120))


def login_ms(port, user, password, source):
    t = time.perf_counter()
    body = answer(get(port, "/Action?" + doc(
        f"<statuscd>0</statuscd><userprofile><username>{user}</username><password>{password}</password>"
        "</userprofile>"), source=source, timeout=120))
    return (time.perf_counter() - t) * 1000, "<statuscd>5</statuscd>" in body


def flood(binary, registrations):
    data = tempfile.mkdtemp(prefix="brevant-abuse-")
    p, port = start(binary, data, ["--requests-per-second", "0", "--connections-per-address", "0"])
    try:
        register(port, "owner@x.org")
        quiet = sorted(login_ms(port, "owner@x.org", "pw", "127.0.0.1")[0] for _ in range(5))
        stop = time.monotonic() + 30
        def flooder(k):
            for i in range(registrations // 2):
                if time.monotonic() > stop:
                    return
                try:
                    register(port, f"flood{k}-{i}@x.org", source=f"127.0.0.{50 + k}")
                except OSError:
                    pass
        # Eight connections from each of two addresses.
        threads = [threading.Thread(target=flooder, args=(k % 2,)) for k in range(16)]
        for t in threads:
            t.start()
        time.sleep(1)
        during = sorted(login_ms(port, "owner@x.org", "pw", "127.0.0.1")[0] for _ in range(5))
        for t in threads:
            t.join()
        print(f"flood: login alone p50 {quiet[2]:.0f} ms; during a registration flood from two addresses "
              f"(16 connections, {registrations} registrations asked) p50 {during[2]:.0f} ms, max {during[-1]:.0f} ms")
    finally:
        p.terminate()
        p.wait()
        shutil.rmtree(data, ignore_errors=True)


def guess(binary, guesses):
    data = tempfile.mkdtemp(prefix="brevant-abuse-")
    p, port = start(binary, data, ["--requests-per-second", "0"])
    try:
        register(port, "owner@x.org")
        login_ms(port, "owner@x.org", "pw", "127.0.0.1")
        for i in range(guesses):
            login_ms(port, "owner@x.org", "wrong", f"127.0.0.{100 + i}")
        ms, ok = login_ms(port, "owner@x.org", "pw", "127.0.0.1")
        print(f"guess: after {guesses} wrong passwords from other addresses the owner's login took {ms:.0f} ms "
              f"({'signed in' if ok else 'refused'})")
    finally:
        p.terminate()
        p.wait()
        shutil.rmtree(data, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build/bin/brevant-report-service")
    ap.add_argument("--registrations", type=int, default=300)
    ap.add_argument("what", nargs="*", default=["flood", "guess"])
    a = ap.parse_args()
    if "flood" in a.what:
        flood(a.bin, a.registrations)
    if "guess" in a.what:
        for n in (8, 12):
            guess(a.bin, n)


if __name__ == "__main__":
    sys.exit(main())
