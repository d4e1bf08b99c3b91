#!/usr/bin/env python3
"""The team layout as it runs: scripts/run-team.sh --no-tool (PostgreSQL, two
instances, two capture workers, HAProxy with TLS), all on loopback, with
faults made on purpose: a capture worker killed in the middle of a capture,
PostgreSQL stopped and started under the instances, an instance killed
under load. Run by ctest; needs the built service, postgresql, haproxy and
openssl (scripts/install-deps.sh)."""
import http.server, os, re, signal, subprocess, sys, threading, time, unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "bench", "server"))
from team_layout import Team  # noqa: E402

BUILD = os.environ.get("BREVANT_BUILD_DIR", os.path.join(ROOT, "build"))
DB_DOWN = "cannot reach its database"


class SlowPages(http.server.ThreadingHTTPServer):
    """A loopback page that takes `delay` seconds to arrive."""

    def __init__(self, delay):
        self.delay = delay
        self.hits = 0
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.hits += 1
                time.sleep(outer.delay)
                body = b"<html><body><h1>Patent page</h1></body></html>"
                try:
                    self.send_response(200)
                    self.send_header("Content-Type", "text/html")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                except OSError:  # the worker that asked was killed meanwhile
                    pass

            def log_message(self, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        self.daemon_threads = True
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}/patent.html"


def tag(body, name):
    m = re.search(f"<{name}>([^<]*)</{name}>", body)
    return m.group(1) if m else None


def register(team, user, via=None):
    body = team.action(f"<statuscd>1</statuscd><userprofile><firstname>Ann</firstname><lastname>Lee</lastname>"
                       f"<username>{user}</username><password>pw</password></userprofile>", via)
    return tag(body, "guid")


def login(team, user, via=None):
    body = team.action(f"<statuscd>0</statuscd><userprofile><username>{user}</username><password>pw</password>"
                       f"</userprofile>", via)
    return tag(body, "guid")


def add_page(team, guid, report, url, image, via=None):
    return team.action(f"<statuscd>20</statuscd><reportname>{report}</reportname><addpageurl>{url}</addpageurl>"
                       f"<imageguid>{image}</imageguid><requestwebsiteid>0</requestwebsiteid>"
                       f"<userprofile><guid>{guid}</guid></userprofile>", via)


def refresh(team, guid, via=None):
    return team.action(f"<statuscd>21</statuscd><userprofile><guid>{guid}</guid></userprofile>", via)


class TeamLayoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.team = Team(BUILD, options="--allow-private-captures",
                        worker_options="--allow-private-captures --capture-lease 4 --capture-timeout 30")

    @classmethod
    def tearDownClass(cls):
        cls.team.close()

    def test_one_account_on_both_instances_at_once(self):
        t = self.team
        guid_a = register(t, "both@x.org", via="instance1")
        guid_b = login(t, "both@x.org", via="instance2")
        self.assertTrue(guid_a and guid_b)
        # Each instance has a cached answer; a write through the other shows at once.
        self.assertNotIn("<imageguid>", refresh(t, guid_a, via="instance1"))
        self.assertNotIn("<imageguid>", refresh(t, guid_b, via="instance2"))
        dead = "http://127.0.0.1:9/none.html"
        self.assertIn("<statuscd>20</statuscd>", add_page(t, guid_b, "Both", dead, "{FIRST}", via="instance2"))
        self.assertIn("{FIRST}", refresh(t, guid_a, via="instance1"))

        # Four clients, two per instance, every page sent through both.
        failures = []

        def client(n):
            via = "instance1" if n % 2 else "instance2"
            guid = guid_a if n % 2 else guid_b
            for i in range(n // 2, 30, 2):
                body = add_page(t, guid, "Both", dead, f"{{PAGE-{i}}}", via=via)
                if "<statuscd>20</statuscd>" not in body:
                    failures.append(body)

        threads = [threading.Thread(target=client, args=(n,)) for n in range(4)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        self.assertEqual(failures, [])
        rows = t.sql("SELECT p.imageguid FROM report_pages p JOIN reports r ON r.id = p.report_id "
                     "WHERE r.name = 'Both'")
        guids = [r[0] for r in rows]
        self.assertEqual(len(guids), 31)
        self.assertEqual(len(set(guids)), 31)
        self.assertEqual(len(re.findall(r"<imageguid>", refresh(t, guid_b, via="instance2"))), 31)

    def test_a_worker_killed_mid_capture_leaves_the_page_to_the_other(self):
        t = self.team
        pages = SlowPages(delay=6)
        try:
            guid = register(t, "killed@x.org")
            body = add_page(t, guid, "Slow", pages.url, "{SLOW}")
            self.assertIn("<statuscd>20</statuscd>", body)
            # The page is being loaded: some worker holds its lease.
            deadline = time.time() + 30
            owner = ""
            while time.time() < deadline and not (owner and pages.hits):
                owner = t.sql("SELECT lease_owner FROM report_pages WHERE imageguid = '{SLOW}'")[0][0]
                time.sleep(0.2)
            self.assertTrue(owner, "no worker claimed the page")
            pid = int(owner.split("/")[1])
            self.assertIn(pid, t.workers.values())
            t.kill(pid)
            # After the lease the other worker takes it and captures it.
            deadline = time.time() + 60
            status = "0"
            while time.time() < deadline and status == "0":
                status, attempts, holder = t.sql(
                    "SELECT status, attempts, lease_owner FROM report_pages WHERE imageguid = '{SLOW}'")[0]
                time.sleep(0.5)
            self.assertEqual(status, "2")
            self.assertEqual(attempts, "2")
            captures = t.sql("SELECT COUNT(*) FROM captures c JOIN report_pages p ON p.id = c.page_id "
                             "WHERE p.imageguid = '{SLOW}'")
            self.assertEqual(captures, [["1"]])
            self.assertEqual(t.sql("SELECT COUNT(*) FROM report_pages p JOIN reports r ON r.id = p.report_id "
                                   "WHERE r.name = 'Slow'"), [["1"]])
            self.assertIn("<status>2</status>", refresh(t, guid))
        finally:
            pages.shutdown()

    def test_postgresql_stopped_and_started_under_the_instances(self):
        t = self.team
        guid = register(t, "outage@x.org")
        pids = {n: i["pid"] for n, i in t.instances.items()}
        t.pg_stop()
        try:
            # Meanwhile every answer, whichever instance gives it, is the
            # service's own text, and /health says what is wrong.
            for _ in range(6):
                body = refresh(t, guid)
                self.assertIn(DB_DOWN, body)
                self.assertIn("<statuscd>7</statuscd>", body)
                time.sleep(0.5)
            status, text = t.direct("instance1", "/health")
            self.assertEqual(status, 503)
            self.assertIn(b"database", text)
        finally:
            t.pg_start()
        # Back without a restart: same processes, the session still good.
        deadline = time.time() + 30
        body = ""
        while time.time() < deadline:
            body = refresh(t, guid)
            if "<statuscd>" in body and DB_DOWN not in body:
                break
            time.sleep(0.5)
        self.assertNotIn(DB_DOWN, body)
        self.assertIn("<username>outage@x.org</username>", body)
        self.assertTrue(t.wait_healthy())
        self.assertEqual(pids, {n: i["pid"] for n, i in t.instances.items()})
        for name in t.instances:
            os.kill(pids[name], 0)  # still the same process


class KillCyclesAcrossInstances(unittest.TestCase):
    def test_no_acknowledged_write_is_lost(self):
        r = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "server", "kill_cycles.py"), "--team",
                            "--build", BUILD, "--cycles", "2", "--seconds", "3", "--writers", "4"],
                           capture_output=True, text=True, timeout=600)
        sys.stdout.write(r.stdout)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("nothing acknowledged was lost", r.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
