#!/usr/bin/env python3
"""kill -9 cycles of the report service under load, outside the test suite.

Starts build/bin/brevant-report-service on a free loopback port over one data
folder, lets a few writers make signed-in searches and add pages to reports
of their own as fast as the service answers, kills the service with SIGKILL
in the middle of that, starts it again on the same folder and checks that
every search and every added page the service acknowledged before it died is
still there. Bounded: --cycles cycles of --seconds seconds of load each.
Added pages point at a closed loopback port, so their captures fail at once
and nothing leaves the machine.

With --team the same load goes through HAProxy (TLS) to the two instances
of scripts/run-team.sh's layout on PostgreSQL, and each cycle kills one
instance with SIGKILL while the load goes on (HAProxy sends it to the other
one), starts it again, and checks every acknowledged write.
"""
import argparse, os, re, shutil, signal, socket, subprocess, sys, tempfile, threading, time

from front_figures import answer, doc, get, load

# Run as root (a fresh test machine), the service must be told it is wanted.
ROOT = ["--allow-root"] if os.geteuid() == 0 else []

def start(binary, data, env):
    p = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--data", data] + ROOT + ["--allow-private-captures",
                          "--connections-per-address", "0", "--requests-per-second", "0",
                          "--queue-per-account", "1000000", "--queue-total", "1000000"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    for line in p.stdout:
        if "listening on http://127.0.0.1:" in line:
            threading.Thread(target=lambda: [None for _ in p.stdout], daemon=True).start()
            return p, int(line.rsplit(":", 1)[1])
    raise SystemExit("the service did not start")


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def call(port, inner, timeout=30):
    return answer(get(port, "/Action?" + doc(inner), timeout=timeout))


def lists(port, guid):
    body = call(port, f"<statuscd>21</statuscd><userprofile><guid>{guid}</guid></userprofile>", timeout=120)
    return set(re.findall(r"<searchguid>([^<]*)</searchguid>", body)), set(
        re.findall(r"<reportname>([^<]*)</reportname>", body))


def writer_loop(call, stop, guid, acked, cycle, w, dead):
    i = 0
    while not stop.is_set():
        i += 1
        try:
            body = call(f"<statuscd>2</statuscd><searchlist><websitename>USPTO</websitename>"
                        f"<websiteid>0</websiteid><title>drill {i}</title></searchlist>"
                        f"<userprofile><guid>{guid}</guid></userprofile>")
            if "<statuscd>9</statuscd>" in body:
                acked[0].add(body.split("<searchguid>")[1].split("</searchguid>")[0])
            name = f"k{cycle}-{w}-{i}"
            body = call(f"<statuscd>20</statuscd><reportname>{name}</reportname>"
                        f"<addpageurl>{dead}</addpageurl><requestwebsiteid>0</requestwebsiteid>"
                        f"<userprofile><guid>{guid}</guid></userprofile>")
            if "<statuscd>20</statuscd>" in body:
                acked[1].add(name)
        except Exception:  # the instance died under the request, or refused it
            if stop.is_set():
                return
            time.sleep(0.05)


def team_main(a):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from team_layout import Team
    team = Team(a.build, workers=0,
                options="--allow-private-captures --queue-per-account 1000000 --queue-total 1000000")
    dead = f"http://127.0.0.1:{closed_port()}/page.html"
    lost_total = 0
    try:
        call = lambda inner: team.action(inner, timeout=20)
        guids, acked = {}, {}
        for w in range(a.writers):
            body = call(f"<statuscd>1</statuscd><userprofile><firstname>K</firstname><lastname>L</lastname>"
                        f"<username>kill{w}@x.org</username><password>pw</password></userprofile>")
            guids[w] = body.split("<guid>")[1].split("</guid>")[0]
            acked[w] = (set(), set())
        names = sorted(team.instances)
        for cycle in range(1, a.cycles + 1):
            victim = names[(cycle - 1) % len(names)]
            stop = threading.Event()
            threads = [threading.Thread(target=writer_loop, args=(call, stop, guids[w], acked[w], cycle, w, dead))
                       for w in range(a.writers)]
            for t in threads:
                t.start()
            time.sleep(a.seconds)
            figures = load()
            team.kill(team.instances[victim]["pid"], signal.SIGKILL)
            time.sleep(a.seconds)  # the load goes on through the other instance
            team.restart_instance(victim)
            stop.set()
            for t in threads:
                t.join()
            lost = searches = adds = 0
            for w in range(a.writers):
                body = call(f"<statuscd>21</statuscd><userprofile><guid>{guids[w]}</guid></userprofile>")
                have_searches = set(re.findall(r"<searchguid>([^<]*)</searchguid>", body))
                have_reports = set(re.findall(r"<reportname>([^<]*)</reportname>", body))
                lost += len(acked[w][0] - have_searches) + len(acked[w][1] - have_reports)
                searches += len(acked[w][0])
                adds += len(acked[w][1])
            lost_total += lost
            print(f"cycle {cycle}: {victim} killed after {a.seconds:.0f} s of load through HAProxy; acknowledged "
                  f"so far {searches} searches, {adds} added pages; lost {lost} | {figures}", flush=True)
    finally:
        team.close()
    print("nothing acknowledged was lost" if lost_total == 0 else f"LOST {lost_total} acknowledged writes")
    sys.exit(1 if lost_total else 0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build/bin/brevant-report-service")
    ap.add_argument("--cycles", type=int, default=6)
    ap.add_argument("--seconds", type=float, default=4)
    ap.add_argument("--writers", type=int, default=6)
    ap.add_argument("--team", action="store_true", help="two instances on PostgreSQL behind HAProxy")
    ap.add_argument("--build", default="build", help="with --team: the build folder")
    a = ap.parse_args()
    if a.team:
        team_main(a)
        return
    data = tempfile.mkdtemp(prefix="brevant-kill-")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QTWEBENGINE_DISABLE_SANDBOX="1",
               QT_LOGGING_RULES="qt.webenginecontext=false")
    dead = f"http://127.0.0.1:{closed_port()}/page.html"
    acked = {}  # writer -> (set of search guids, set of report names)
    guids = {}
    p = None
    lost_total = 0
    try:
        p, port = start(a.bin, data, env)
        for w in range(a.writers):
            body = call(port, f"<statuscd>1</statuscd><userprofile><firstname>K</firstname><lastname>L</lastname>"
                              f"<username>kill{w}@x.org</username><password>pw</password></userprofile>")
            guids[w] = body.split("<guid>")[1].split("</guid>")[0]
            acked[w] = (set(), set())
        for cycle in range(1, a.cycles + 1):
            stop = threading.Event()

            def writer(w):
                i = 0
                while not stop.is_set():
                    i += 1
                    try:
                        body = call(port, f"<statuscd>2</statuscd><searchlist><websitename>USPTO</websitename>"
                                          f"<websiteid>0</websiteid><title>drill {i}</title></searchlist>"
                                          f"<userprofile><guid>{guids[w]}</guid></userprofile>", timeout=10)
                        if "<statuscd>9</statuscd>" in body:
                            acked[w][0].add(body.split("<searchguid>")[1].split("</searchguid>")[0])
                        name = f"k{cycle}-{w}-{i}"
                        body = call(port, f"<statuscd>20</statuscd><reportname>{name}</reportname>"
                                          f"<addpageurl>{dead}</addpageurl><requestwebsiteid>0</requestwebsiteid>"
                                          f"<userprofile><guid>{guids[w]}</guid></userprofile>", timeout=10)
                        if "<statuscd>20</statuscd>" in body:
                            acked[w][1].add(name)
                    except Exception:  # the service died under the request, or refused it
                        if stop.is_set():
                            return
                        time.sleep(0.05)

            threads = [threading.Thread(target=writer, args=(w,)) for w in range(a.writers)]
            for t in threads:
                t.start()
            time.sleep(a.seconds)
            figures = load()
            p.send_signal(signal.SIGKILL)
            p.wait()
            stop.set()
            for t in threads:
                t.join()
            p, port = start(a.bin, data, env)
            lost = 0
            searches = adds = 0
            for w in range(a.writers):
                have_searches, have_reports = lists(port, guids[w])
                lost += len(acked[w][0] - have_searches) + len(acked[w][1] - have_reports)
                searches += len(acked[w][0])
                adds += len(acked[w][1])
            lost_total += lost
            print(f"cycle {cycle}: killed after {a.seconds:.0f} s of load; acknowledged so far "
                  f"{searches} searches, {adds} added pages; lost {lost} | {figures}", flush=True)
    finally:
        if p:
            p.terminate()
            p.wait()
        shutil.rmtree(data, ignore_errors=True)
    print("nothing acknowledged was lost" if lost_total == 0 else f"LOST {lost_total} acknowledged writes")
    sys.exit(1 if lost_total else 0)


if __name__ == "__main__":
    main()
