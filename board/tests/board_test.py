#!/usr/bin/python3
"""The board in a real browser (Debian's chromium through chromedriver) and over plain HTTP, on records
in SQLite and in a PostgreSQL server of the test's own. One test class per database; each case is named
after what it shows. CTest runs: board_test.py SqliteBoard | PostgresBoard.

Environment: BOARD_PROGRAM, the speechcard-board to try.
"""
import datetime
import hashlib
import http.client
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boardrecords as records  # noqa: E402

BOARD = os.environ.get("BOARD_PROGRAM", "speechcard-board")
CLI = os.environ.get("CLI_PROGRAM", "speechcard-cli")
CARDSIM = os.environ.get("CARDSIM_PROGRAM", "cardsim")
VERSION = int(os.environ.get("RECORD_SCHEMA_VERSION", "2"))
# The command line writes what the board reads from version 2 on: the cases' records are then made by real
# runs of speechcard-cli on emulated cards; before, by SQL as version 2 lays the tables out.
REAL_LINE = VERSION >= 2
PATIENCE = 30  # s: generous, for a loaded two-core machine under sanitizers
ROOT = os.geteuid() == 0

HOSTILE_SERIAL = "<script>window.hit=1</script>"
HOSTILE_TEXT = "<img src=x onerror=\"window.hit=2\">"
NO_REPLY = "no reply within 1500 ms"
STOPPED = "the run stopped before it was sent"
REPLIES = '[{"after_ms": 120, "hex": "41", "text": "A"}, {"after_ms": 300, "hex": "4F", "text": "O"}]'


def line_as_sql():
    """What real_line() leaves in the records, as rows: for the records made by SQL."""
    now = datetime.datetime.now().astimezone()
    passed = [("spoken", None, 300, "欢迎", REPLIES), ("spoken", None, 420, HOSTILE_TEXT, REPLIES)]
    failed = [("timeout", NO_REPLY, None, "欢迎", "[]"), ("not-sent", STOPPED, None, HOSTILE_TEXT, "[]")]
    return [
        dict(station="A", serial="SN-1", at=now, texts=passed),
        dict(station="A", serial="SN-2", at=now, texts=failed, stopped="timeout"),
        dict(station="A", serial="SN-2", at=now + datetime.timedelta(seconds=2), texts=passed),
        dict(station="A", serial=HOSTILE_SERIAL, at=now + datetime.timedelta(seconds=2), texts=failed,
             stopped="timeout"),
    ]


class Card:
    """cardsim on a pseudo-terminal of its own, named by a link in folder."""

    def __init__(self, folder, name, *options):
        self.link = os.path.join(folder, name)
        self.process = subprocess.Popen([CARDSIM, "--link", self.link, "--ms-per-byte", "10"] + list(options),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.islink(self.link)):
            raise AssertionError("the card emulator did not come up")

    def stop(self):
        self.process.terminate()
        self.process.wait(PATIENCE)


def station_run(target, station, cards, texts=("欢迎", HOSTILE_TEXT)):
    """speechcard-cli as a station runs it: the cards ({link: serial}) at once, into the records."""
    command = [CLI, "--record", target, "--station", station, "--timeout", "1500"]
    for link, serial in cards.items():
        command += ["--port", link, "--card-id", "%s=%s" % (link, serial)]
    run = subprocess.run(command + list(texts), capture_output=True, text=True, timeout=120)
    if run.returncode not in (0, 1):
        raise AssertionError("speechcard-cli: %s" % run.stderr)


def real_line(folder, target):
    """Station A: SN-1 passes; SN-2 times out (a card that never answers), then passes when tested again;
    the hostile serial times out."""
    good = Card(folder, "good")
    silent = Card(folder, "silent", "--silent")
    try:
        station_run(target, "A", {good.link: "SN-1", silent.link: "SN-2"})
        station_run(target, "A", {good.link: "SN-2", silent.link: HOSTILE_SERIAL})
    finally:
        good.stop()
        silent.stop()


SANITIZER_OPTIONS = ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS")


def as_user(user, command, env=None):
    """(command, environment) to run command as user. A sanitizer's suppressions file lies in the checkout,
    which another user may not be able to read (a checkout under root's home): the child gets a copy of
    it that everyone may read."""
    env = dict(os.environ if env is None else env)
    copies = tempfile.mkdtemp(prefix="board-test-suppressions-")
    os.chmod(copies, 0o755)
    for name in SANITIZER_OPTIONS:
        if name not in env:
            continue
        options = []
        for option in env[name].split(":"):
            if option.startswith("suppressions="):
                source = option.split("=", 1)[1]
                copy = os.path.join(copies, name.lower() + ".supp")
                shutil.copy(source, copy)
                os.chmod(copy, 0o644)
                option = "suppressions=" + copy
            options.append(option)
        env[name] = ":".join(options)
    return ["setpriv", "--reuid", user, "--regid", "nogroup", "--clear-groups"] + command, env


class Board:
    """speechcard-board as a child, serving on a free port."""

    def __init__(self, target, user=None, env=None):
        command = [BOARD, "--record", target, "--http", "127.0.0.1:0"]
        if user:
            command, env = as_user(user, command, env)
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        env=env, cwd="/")
        line = self.process.stdout.readline()
        if not line.startswith("board: http://"):
            self.process.wait(PATIENCE)
            raise AssertionError("the board did not start: %r %s" % (line, self.process.stderr.read()))
        self.url = line.split(" ", 1)[1].strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(PATIENCE)
        errors = self.process.stderr.read()
        assert "Sanitizer" not in errors and "runtime error:" not in errors, errors
        return self.process.returncode


def get(url, headers=None):
    """(status, headers, body) of a GET."""
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=PATIENCE) as response:
            return response.status, response.headers, response.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, error.read().decode()


def browser(language="en-US"):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    profile = tempfile.mkdtemp(prefix="board-chromium-")
    for argument in ("--headless=new", "--disable-gpu", "--window-size=1400,1000", "--user-data-dir=" + profile):
        options.add_argument(argument)
    if ROOT:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses root
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    options.binary_location = "/usr/bin/chromium"
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(PATIENCE)
    driver.profile = profile
    return driver


def wait_for(condition, seconds=PATIENCE):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            value = condition()
            if value:
                return value
        except Exception:  # an element swapped away between find and read
            pass
        time.sleep(0.1)
    return condition()


def station_row(driver, name):
    for row in driver.find_elements("css selector", "#stations tbody tr"):
        if row.find_element("css selector", "th").text == name:
            return {cell.get_attribute("class"): cell.text for cell in row.find_elements("css selector", "td")}
    return None


class BoardCases:
    """The cases both databases go through; a subclass makes the records and says how to add to them."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="board-test-")
        os.chmod(self.folder, 0o755)
        self.target = self.make_target()
        if REAL_LINE:
            real_line(self.folder, self.target)
        else:
            self.write_rows(line_as_sql())
        self.board = Board(self.target)
        self.driver = None

    def tearDown(self):
        if self.driver:
            self.driver.quit()
            shutil.rmtree(self.driver.profile, ignore_errors=True)
        self.assertEqual(self.board.stop(), -signal.SIGTERM)
        shutil.rmtree(self.folder, ignore_errors=True)

    def page(self, path, language="en-US"):
        if not self.driver:
            self.driver = browser(language)
        self.driver.get(self.board.url.rstrip("/") + path)
        return self.driver

    def test_figures_per_station(self):
        driver = self.page("/")
        a = wait_for(lambda: station_row(driver, "A"))
        # SN-1 passed; SN-2 failed, then passed; the hostile one failed: first pass 1 of 3, final 2 of 3.
        self.assertEqual((a["cards"], a["first-pass"], a["final"], a["texts"], a["spoken"]),
                         ("3", "33.3%", "66.7%", "8", "4"))
        self.assertTrue(a["median-o"].isdigit(), a["median-o"])
        status, _, body = get(self.board.url + "api/overview")
        self.assertEqual(status, 200)
        stations = {s["station"]: s for s in json.loads(body)["stations"]}
        self.assertEqual((stations["A"]["cards"], stations["A"]["passed"]), (3, 2))
        self.assertAlmostEqual(stations["A"]["first_pass_yield"], 1 / 3)
        self.assertAlmostEqual(stations["A"]["final_yield"], 2 / 3)
        printed = subprocess.run([BOARD, "--record", self.target, "--print", "--csv"],
                                 capture_output=True, text=True, timeout=PATIENCE)
        self.assertEqual(printed.returncode, 0, printed.stderr)
        lines = printed.stdout.splitlines()
        self.assertEqual(lines[0].split(",")[:6], ["station", "cards", "passed", "first_passed",
                                                   "first_pass_yield", "final_yield"])
        self.assertTrue(lines[1].startswith("A,3,2,1,0.333333,0.666667,8,4,"), lines)

    def test_failed_tests_link_to_their_card(self):
        driver = self.page("/")
        serials = [e.text for e in driver.find_elements("css selector", "#failures td.serial")]
        self.assertEqual(serials, [HOSTILE_SERIAL, "SN-2"])  # newest first
        causes = {(row.find_element("css selector", "td.outcome").text, row.find_element("css selector", "td.reason").text,
                   row.find_element("css selector", "td.count").text)
                  for row in driver.find_elements("css selector", "#causes tbody tr")}
        self.assertEqual(causes, {("timeout", NO_REPLY, "2"), ("not-sent", STOPPED, "2")})
        driver.find_element("link text", "SN-2").click()
        wait_for(lambda: driver.find_elements("css selector", "section.test"))
        tests = driver.find_elements("css selector", "section.test")
        self.assertEqual(len(tests), 2)
        # Oldest test first, each text's outcome, reason and replies.
        self.assertEqual([e.text for e in tests[0].find_elements("css selector", "td.outcome")], ["timeout", "not-sent"])
        self.assertIn(NO_REPLY, tests[0].text)
        self.assertEqual([e.text for e in tests[1].find_elements("css selector", "td.outcome")], ["spoken", "spoken"])
        replies = tests[1].find_element("css selector", "td.replies").text
        self.assertTrue(replies.startswith("A ") and "\nO " in replies, replies)
        self.assertEqual(tests[1].find_element("css selector", "dd.station").text, "A")

    def test_hostile_serials_and_texts_stay_text(self):
        status, headers, _ = get(self.board.url)
        policy = headers["Content-Security-Policy"]
        self.assertIn("script-src 'self'", policy)
        self.assertNotIn("unsafe-inline", policy)
        driver = self.page("/")
        self.assertIn(HOSTILE_SERIAL, driver.find_element("id", "failures").text)
        self.assertEqual(driver.find_elements("css selector", "#failures script"), [])
        driver.find_element("link text", HOSTILE_SERIAL).click()
        wait_for(lambda: driver.find_elements("css selector", "td.text"))
        self.assertEqual([e.text for e in driver.find_elements("css selector", "td.text")], ["欢迎", HOSTILE_TEXT])
        self.assertEqual(driver.find_element("css selector", "#card-serial .serial").text, HOSTILE_SERIAL)
        self.assertEqual(driver.find_elements("css selector", "main img, main script"), [])
        self.assertIsNone(driver.execute_script("return window.hit"))

    def test_new_rows_appear_without_reload(self):
        driver = self.page("/")
        wait_for(lambda: station_row(driver, "A"))
        self.assertIsNone(station_row(driver, "LIVE"))
        driver.execute_script("window.notReloaded = true")
        self.add_line("LIVE", "SN-LIVE")
        # Its text shows first, as it is committed; the yields once the card has ended.
        row = wait_for(lambda: (station_row(driver, "LIVE") or {}).get("final") == "100.0%" and station_row(driver, "LIVE"))
        self.assertTrue(row, "the new rows did not appear: %s" % station_row(driver, "LIVE"))
        self.assertEqual(row["texts"], "1")
        self.assertTrue(driver.execute_script("return window.notReloaded === true"))

    def add_line(self, station, serial):
        """One more test, committed while the board runs."""
        if REAL_LINE:
            card = Card(self.folder, "live")
            try:
                station_run(self.target, station, {card.link: serial}, ["欢迎"])
            finally:
                card.stop()
        else:
            self.add_records([dict(station=station, serial=serial, at=datetime.datetime.now().astimezone(),
                                   texts=[("spoken", None, 200)])])

    def test_bad_parameters_and_paths(self):
        cases = {
            "/?from=2026-13-01": (400, "from must be a date"),
            "/?from=2026-12-22&to=2026-12-21": (400, "from comes after to"),
            "/?from=2020-01-01&to=2026-12-21": (400, "longer than 366 days"),
            "/?colour=red": (400, "unknown parameter colour"),
            "/?station=A&station=B": (400, "more than once"),
            "/api/overview?to=yesterday": (400, "to must be a date"),
            "/card/" + "x" * 300: (400, "longer than 200"),
            "/card/SN-404": (404, "No test of this card"),
            "/api/card/SN-404": (404, '"tests":[]'),
            "/nowhere": (404, "no such page"),
            "/api/nowhere": (404, "no such page"),
        }
        for path, (status, words) in cases.items():
            with self.subTest(path=path):
                got, _, body = get(self.board.url.rstrip("/") + path)
                self.assertEqual(got, status)
                self.assertIn(words, body)
        # Nothing writes; a request longer than the bound is cut off with its reason.
        host, port = self.board.url[len("http://"):].rstrip("/").split(":")
        connection = http.client.HTTPConnection(host, int(port), timeout=PATIENCE)
        connection.request("POST", "/api/overview", body="x")
        self.assertEqual(connection.getresponse().status, 405)
        connection.close()
        with socket.create_connection((host, int(port)), timeout=PATIENCE) as raw:
            raw.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + b"y" * 20000 + b"\r\n\r\n")
            self.assertIn(b"413", raw.recv(4096))

    def test_page_follows_the_browser_language(self):
        driver = self.page("/", language="zh-CN")
        self.assertEqual(driver.find_element("tag name", "h1").text, "产线一览")
        self.assertEqual(driver.find_element("tag name", "html").get_attribute("lang"), "zh-CN")
        # Outcome names stay as the records have them.
        self.assertIn("timeout", [e.text for e in driver.find_elements("css selector", "#causes td.outcome")])
        status, _, body = get(self.board.url, {"Accept-Language": "de-DE,en;q=0.5"})
        self.assertIn('lang="en"', body)

    def test_records_that_go_away_are_said_and_come_back(self):
        driver = self.page("/")
        wait_for(lambda: station_row(driver, "A"))
        driver.execute_script("window.notReloaded = true")
        self.take_records_away()
        note = wait_for(lambda: driver.find_element("id", "unreadable").text)
        self.assertIn("cannot be read since", note)
        self.assertTrue(wait_for(lambda: driver.find_element("id", "stale").is_displayed()))
        self.assertEqual(station_row(driver, "A")["cards"], "3")  # still shown, marked stale
        self.bring_records_back()
        self.assertTrue(wait_for(lambda: not driver.find_elements("id", "unreadable")))
        self.assertEqual(station_row(driver, "A")["cards"], "3")
        self.assertTrue(driver.execute_script("return window.notReloaded === true"))


class SqliteBoard(BoardCases, unittest.TestCase):
    def make_target(self):
        return os.path.join(self.folder, "records.db")

    def write_rows(self, tests):
        records.make_sqlite(self.target, tests, VERSION)
        self.next_id = len(tests) + 1

    def add_records(self, tests):
        records.add_sqlite(self.target, tests, self.next_id)
        self.next_id += len(tests)

    def take_records_away(self):
        os.rename(self.target, self.target + ".away")

    def bring_records_back(self):
        os.rename(self.target + ".away", self.target)

    def test_missing_file_is_an_error_and_never_made(self):
        missing = os.path.join(self.folder, "missing.db")
        run = subprocess.run([BOARD, "--record", missing, "--http", "127.0.0.1:0"], capture_output=True,
                             text=True, timeout=PATIENCE)
        self.assertEqual(run.returncode, 3)
        self.assertIn("no such file", run.stderr)
        self.assertFalse(os.path.exists(missing))
        run = subprocess.run([BOARD, "--record", missing, "--print"], capture_output=True, text=True,
                             timeout=PATIENCE)
        self.assertEqual(run.returncode, 3)
        self.assertFalse(os.path.exists(missing))
        run = subprocess.run([BOARD, "--record", self.target, "--print", "--from", "21.12.2026"],
                             capture_output=True, text=True, timeout=PATIENCE)
        self.assertEqual(run.returncode, 2)

    def test_figures_at_their_edges(self):
        # Each case: its own small records file, printed as CSV for the line's day in Shanghai's time.
        shanghai = datetime.timezone(datetime.timedelta(hours=8))

        def local(day, hour, minute=0):
            return datetime.datetime(2026, 12, day, hour, minute, tzinfo=shanghai)

        spoken = [("spoken", None, 300)]
        cases = {
            "a retested card counts once: first failed, last passed": (
                [dict(station="A", serial="S", at=local(21, 9), texts=[("timeout", "no O", None)]),
                 dict(station="A", serial="S", at=local(21, 10), texts=spoken)],
                ["A,1,1,0,0,1,2,1,300,"]),
            "cards without a serial count per test": (
                [dict(station="A", at=local(21, 9), texts=spoken), dict(station="A", at=local(21, 9, 1), texts=spoken)],
                ["A,2,2,2,1,1,2,2,300,"]),
            "a test still going on is left out of the yields": (
                [dict(station="A", serial="S", at=local(21, 9), texts=spoken, running=True)],
                ["A,0,0,0,,,1,1,300,"]),
            "the board's local midnight bounds the day": (
                [dict(station="A", serial="S1", at=local(21, 23, 59), texts=spoken),
                 dict(station="A", serial="S2", at=local(22, 0, 1), texts=spoken)],
                ["A,1,1,1,1,1,1,1,300,"]),
            "the median of an even count is the mean of the middle two": (
                [dict(station="A", serial="S", at=local(21, 9),
                      texts=[("spoken", None, 100), ("spoken", None, 200), ("spoken", None, 300), ("spoken", None, 1000)])],
                ["A,1,1,1,1,1,4,4,250,"]),
            "silent texts are counted where a run listened": (
                [dict(station="A", serial="S", at=local(21, 9), listen=True, texts=[("silent", "too little heard", 400)]),
                 dict(station="B", serial="T", at=local(21, 9), texts=spoken)],
                ["A,1,0,0,0,0,1,0,400,1", "B,1,1,1,1,1,1,1,300,"]),
            "runs without a station are a row of their own": (
                [dict(at=local(21, 9), serial="S", texts=spoken)],
                [",1,1,1,1,1,1,1,300,"]),
        }
        environment = dict(os.environ, TZ="Asia/Shanghai")
        for number, (name, (tests, rows)) in enumerate(cases.items()):
            with self.subTest(case=name):
                path = os.path.join(self.folder, "edge%d.db" % number)
                records.make_sqlite(path, tests, VERSION)
                run = subprocess.run([BOARD, "--record", path, "--print", "--csv", "--from", "2026-12-21"],
                                     capture_output=True, text=True, timeout=PATIENCE, env=environment)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout.splitlines()[1:], rows)

    def test_sigint_ends_it_cleanly(self):
        self.board.process.send_signal(signal.SIGINT)
        self.assertEqual(self.board.process.wait(PATIENCE), -signal.SIGINT)
        self.board = Board(self.target)  # for tearDown's SIGTERM

    @unittest.skipUnless(ROOT, "the rights cases need to become another user")
    def test_read_only_file_as_an_unprivileged_user(self):
        # The records belong to root and may not be written by nobody; the folder lets SQLite make its
        # -wal and -shm files beside them, as a shared folder would.
        shared = os.path.join(self.folder, "shared")
        os.mkdir(shared)
        path = os.path.join(shared, "records.db")
        shutil.copy(self.target, path)
        os.chmod(path, 0o644)  # root's; nobody may only read it
        os.chmod(shared, 0o1777)
        before = hashlib.sha256(open(path, "rb").read()).hexdigest()
        board = Board(path, user="nobody")
        try:
            status, _, body = get(board.url + "api/overview")
            self.assertEqual(status, 200)
            self.assertEqual(len(json.loads(body)["stations"]), 1)
        finally:
            self.assertEqual(board.stop(), -signal.SIGTERM)
        self.assertEqual(hashlib.sha256(open(path, "rb").read()).hexdigest(), before)
        # A folder nobody may write: SQLite cannot make the side files, and the board says so plainly.
        for side in ("-wal", "-shm"):
            if os.path.exists(path + side):
                os.remove(path + side)
        os.chmod(shared, 0o755)
        command, env = as_user("nobody", [BOARD, "--record", path, "--print"])
        run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=PATIENCE)
        self.assertEqual(run.returncode, 3)
        self.assertIn("-wal and -shm", run.stderr)


class PostgresServer:
    """A cluster of the test's own on a Unix socket in its folder, run as nobody when the test is root."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="board-pg-")
        bins = sorted(os.listdir("/usr/lib/postgresql"), key=int)
        self.bin = "/usr/lib/postgresql/%s/bin" % bins[-1]
        self.user = "nobody" if ROOT else pwd.getpwuid(os.geteuid()).pw_name
        if ROOT:
            os.chown(self.folder, pwd.getpwnam("nobody").pw_uid, -1)
        self.run("initdb", "-D", self.folder + "/data", "--auth=trust", "-U", self.user, "-E", "UTF8", "--no-sync")
        self.start()

    def run(self, tool, *arguments):
        command = [self.bin + "/" + tool] + list(arguments)
        if ROOT:
            command = ["setpriv", "--reuid", "nobody", "--regid", "nogroup", "--clear-groups"] + command
        subprocess.run(command, check=True, capture_output=True, cwd="/", timeout=120)

    def start(self):
        self.run("pg_ctl", "-D", self.folder + "/data", "-l", self.folder + "/log", "-w", "-o",
                 "-c listen_addresses='' -p 5432 -k %s -c fsync=off" % self.folder, "start")

    def stop(self, mode="immediate"):
        self.run("pg_ctl", "-D", self.folder + "/data", "-m", mode, "-w", "stop")

    def sql(self, text):
        subprocess.run([self.bin + "/psql", "-X", "-q", "-h", self.folder, "-p", "5432", "-U", self.user, "-d",
                        "postgres", "-v", "ON_ERROR_STOP=1"], input=text, text=True, check=True,
                       capture_output=True, timeout=120)

    def address(self):
        return "postgresql://%s@%s:5432/postgres" % (self.user, urllib.request.quote(self.folder, safe=""))

    def close(self):
        try:
            self.stop("fast")
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)


class PostgresBoard(BoardCases, unittest.TestCase):
    def make_target(self):
        self.server = PostgresServer()
        return self.server.address()

    def write_rows(self, tests):
        self.server.sql(records.schema_sql(records.POSTGRES, VERSION) + records.inserts(tests) +
                        "SELECT setval('runs_id_seq', 1000); SELECT setval('cards_id_seq', 1000);")
        self.next_id = 1001

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            self.server.close()

    def add_records(self, tests):
        # As the command line does: the notification in the same transaction, delivered at commit.
        self.server.sql("BEGIN;" + records.renumber(records.inserts(tests), self.next_id) +
                        "NOTIFY speechcard_records, '%d'; COMMIT;" % self.next_id)
        self.next_id += len(tests)

    def take_records_away(self):
        self.server.stop()

    def test_a_role_that_may_only_select_is_enough(self):
        self.server.sql("CREATE ROLE board LOGIN; GRANT SELECT ON ALL TABLES IN SCHEMA public TO board;")
        board = Board(self.target.replace(self.server.user + "@", "board@"))
        try:
            status, _, body = get(board.url + "api/overview")
            self.assertEqual(status, 200, body)
            self.assertEqual(len(json.loads(body)["stations"]), 1)
        finally:
            self.assertEqual(board.stop(), -signal.SIGTERM)

    def bring_records_back(self):
        self.server.start()


if __name__ == "__main__":
    unittest.main(verbosity=2)
