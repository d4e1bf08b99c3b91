#!/usr/bin/env python3
"""Figures of the team layout (scripts/run-team.sh) on this machine, outside
the test suite:

  rates   refresh, search and add rates through HAProxy (TLS) at 200
          connections (wrk, 10 s each), with one and with two instances on
          PostgreSQL; adds are also counted in the database afterwards.
  captures
          captures per minute with one and with two capture workers, of a
          small page served on loopback (after a warm-up capture each).

The machine's core count and load average are printed with the figures;
every address used is a loopback address. Needs wrk (Debian's package).
"""
import argparse, http.server, os, re, subprocess, sys, tempfile, threading, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from team_layout import Team, doc  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def load():
    return "load %.1f %.1f %.1f" % os.getloadavg()


def register(team, user):
    body = team.action(f"<statuscd>1</statuscd><userprofile><firstname>B</firstname><lastname>C</lastname>"
                       f"<username>{user}</username><password>pw</password></userprofile>")
    return re.search(r"<guid>([^<]*)</guid>", body).group(1)


def wrk(team, script, seconds, connections):
    out = subprocess.run(["wrk", "-t2", f"-c{connections}", f"-d{seconds}s", "--latency", "--timeout", "30s", "-s", script,
                          f"https://localhost:{team.port}"], capture_output=True, text=True).stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p50 = re.search(r"50%\s+([\d.]+\w+)", out)
    p99 = re.search(r"99%\s+([\d.]+\w+)", out)
    errors = re.search(r"Socket errors: (.*)", out)
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return rate, p50.group(1) if p50 else "?", p99.group(1) if p99 else "?", \
        (errors.group(1) if errors else "none"), int(non2xx.group(1)) if non2xx else 0


def lua_fixed(path):
    f = tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False)
    f.write(f'request = function() return wrk.format("GET", "{path}") end\n')
    f.close()
    return f.name


def lua_add(guid):
    marker = "QQIDQQ"
    target = "/AddPage?" + doc(f"<statuscd>20</statuscd><reportname>Load</reportname>"
                               f"<addpageurl>http://127.0.0.1:9/p.html</addpageurl><imageguid>{{{marker}}}</imageguid>"
                               f"<requestwebsiteid>0</requestwebsiteid><userprofile><guid>{guid}</guid></userprofile>")
    before, after = target.split(marker)
    f = tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False)
    f.write(f'''local n = 0
local threads = 0
function setup(thread) threads = threads + 1; thread:set("tid", threads) end
request = function()
  n = n + 1
  return wrk.format("GET", "{before}T" .. tid .. "N" .. n .. "R" .. math.random(1, 1000000) .. "{after}")
end
''')
    f.close()
    return f.name


def rates(build, seconds, connections):
    print(f"## Rates through HAProxy (TLS) at {connections} connections, {seconds} s each; "
          f"{os.cpu_count()} cores", flush=True)
    print("| instances | action | requests/s | p50 | p99 | socket errors | non-2xx |")
    print("|---|---|---|---|---|---|---|")
    for instances in (1, 2):
        team = Team(build, instances=instances, workers=0,
                    options="--allow-private-captures --queue-per-account 100000000 --queue-total 100000000")
        try:
            reader, searcher, adder = (register(team, f"{n}@x.org") for n in ("reader", "searcher", "adder"))
            for i in range(20):  # a typical account: searches and reports to list
                team.action(f"<statuscd>2</statuscd><searchlist><websitename>USPTO</websitename><websiteid>0"
                            f"</websiteid><title>drill {i}</title></searchlist><userprofile><guid>{reader}</guid>"
                            f"</userprofile>")
            refresh = lua_fixed("/Action?" + doc(f"<statuscd>21</statuscd><userprofile><guid>{reader}</guid>"
                                                 f"</userprofile>"))
            search = lua_fixed("/Action?" + doc(
                f"<statuscd>2</statuscd><searchlist><websitename>USPTO</websitename><websiteid>0</websiteid>"
                f"<title>drill</title></searchlist><userprofile><guid>{searcher}</guid></userprofile>"))
            add = lua_add(adder)
            for name, script in (("refresh", refresh), ("search", search), ("add", add)):
                before = int(team.sql("SELECT COUNT(*) FROM report_pages")[0][0])
                rate, p50, p99, errors, non2xx = wrk(team, script, seconds, connections)
                note = ""
                if name == "add":
                    added = int(team.sql("SELECT COUNT(*) FROM report_pages")[0][0]) - before
                    note = f" ({added / seconds:.0f}/s stored)"
                print(f"| {instances} | {name} | {rate:.0f}{note} | {p50} | {p99} | {errors} | {non2xx} |  {load()}",
                      flush=True)
                os.unlink(script)
        finally:
            team.close()


class Pages(http.server.ThreadingHTTPServer):
    def __init__(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = ("<html><body><h1>US 1,234,567</h1>" + "<p>A drill bit with cooling channels.</p>" * 40
                        + "</body></html>").encode()
                try:
                    self.send_response(200)
                    self.send_header("Content-Type", "text/html")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                except OSError:
                    pass

            def log_message(self, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        self.daemon_threads = True
        threading.Thread(target=self.serve_forever, daemon=True).start()


def captures(build, pages_count):
    print(f"\n## Captures per minute ({pages_count} pages after a warm-up, 3 at once per worker); "
          f"{os.cpu_count()} cores", flush=True)
    print("| workers | pages | seconds | captures/min | failed |")
    print("|---|---|---|---|---|")
    server = Pages()
    port = server.server_address[1]
    try:
        for workers in (1, 2):
            team = Team(build, instances=1, workers=workers, options="--allow-private-captures",
                        worker_options="--allow-private-captures")
            try:
                guid = register(team, "pages@x.org")

                def add(i):
                    team.action(f"<statuscd>20</statuscd><reportname>R</reportname><addpageurl>"
                                f"http://127.0.0.1:{port}/p{i}.html</addpageurl><imageguid>{{P{i}}}</imageguid>"
                                f"<requestwebsiteid>0</requestwebsiteid><userprofile><guid>{guid}</guid>"
                                f"</userprofile>")

                def waiting():
                    return int(team.sql("SELECT COUNT(*) FROM report_pages WHERE status = 0")[0][0])

                for w in range(workers):  # one warm-up page per worker: the browser starts
                    add(f"warm{w}")
                deadline = time.time() + 120
                while waiting() and time.time() < deadline:
                    time.sleep(0.2)
                start = time.time()
                for i in range(pages_count):
                    add(i)
                while waiting() and time.time() < deadline + 600:
                    time.sleep(0.2)
                took = time.time() - start
                failed = team.sql("SELECT COUNT(*) FROM report_pages WHERE status = 1")[0][0]
                print(f"| {workers} | {pages_count} | {took:.1f} | {pages_count / took * 60:.0f} | {failed} |  "
                      f"{load()}", flush=True)
            finally:
                team.close()
    finally:
        server.shutdown()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("what", nargs="*", default=["rates", "captures"])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--seconds", type=int, default=10)
    ap.add_argument("--connections", type=int, default=200)
    ap.add_argument("--pages", type=int, default=30)
    a = ap.parse_args()
    if "rates" in a.what:
        rates(a.build, a.seconds, a.connections)
    if "captures" in a.what:
        captures(a.build, a.pages)


if __name__ == "__main__":
    main()
