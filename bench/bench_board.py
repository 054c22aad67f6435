#!/usr/bin/python3
"""speechcard-board on synthetic records of 1,000,000 texts, SQLite and PostgreSQL, each figure beside its
floor in the same run:

- the overview's and a card page's server time (GET /api/overview, /api/card/SERIAL, the first after a
  commit, so never the board's cache) against sqlite3 and psql running the same statements on the same
  data (their own timers: .timer on, \\timing on);
- with 8 stations of 16 cards committing texts to one PostgreSQL, a row's commit to its appearance as a page
  sees it (the page's own way: an event on /events, then a fetch of the overview);
- 50 open pages (event streams that fetch the overview on every event, as the page's script does) for
  SPEECHCARD_BENCH_BOARD_MINUTES (default 5): the board's memory and CPU at the start and at the end.

  bench_board.py BUILD_FOLDER RESULT_FILE
"""
import datetime
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

BUILD = os.path.abspath(sys.argv[1])
RESULT = sys.argv[2]
BOARD = os.path.join(BUILD, "board", "speechcard-board")
os.environ["BOARD_PROGRAM"] = BOARD
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "board", "tests"))
import boardrecords as records  # noqa: E402
from board_test import Board, PostgresServer  # noqa: E402

QUERIES = os.path.join(BUILD, "bench", "board_queries")
VERSION = int(os.environ.get("RECORD_SCHEMA_VERSION", "2"))
ROUNDS = 15
MINUTES = float(os.environ.get("SPEECHCARD_BENCH_BOARD_MINUTES", "5"))

RUNS = 6250            # 8 stations, 16 cards a run, 10 texts a card: 1,000,000 texts over 30 days
CARDS_PER_RUN = 16
TEXTS_PER_CARD = 10
DAYS = 30
lines = []


def say(text):
    print(text, flush=True)
    lines.append(text)


def synthetic(postgres):
    """The records as SQL: runs spread over the 30 days up to now, every 20th card a retest of one before,
    every 13th card failed at its last text."""
    end = int(time.time())
    spacing = DAYS * 86400 // RUNS
    if postgres:
        series = lambda n: "generate_series(1, %d) AS g(i)" % n  # noqa: E731
        time_of = lambda epoch: "to_timestamp(%s)" % epoch  # noqa: E731
        text = lambda x: "CAST(%s AS TEXT)" % x  # noqa: E731
        mod = lambda a, b: "(%s %% %s)" % (a, b)  # noqa: E731
        div = lambda a, b: "(%s / %s)" % (a, b)  # noqa: E731
    else:
        series = lambda n: "(WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < %d) SELECT i FROM s) AS g" % n  # noqa: E731,E501
        time_of = lambda epoch: "strftime('%%Y-%%m-%%dT%%H:%%M:%%S.000Z', %s, 'unixepoch')" % epoch  # noqa: E731
        text = lambda x: "CAST(%s AS TEXT)" % x  # noqa: E731
        mod = lambda a, b: "(%s %% %s)" % (a, b)  # noqa: E731
        div = lambda a, b: "(%s / %s)" % (a, b)  # noqa: E731
    start = end - DAYS * 86400
    run_at = "%d + i * %d" % (start, spacing)
    card_at = "%d + %s * %d" % (start, div("(i - 1)", CARDS_PER_RUN) + " + 1", spacing)
    cards = RUNS * CARDS_PER_RUN
    texts = cards * TEXTS_PER_CARD
    return "\n".join([
        "INSERT INTO runs (id, station, host, program_version, started_at, ended_at, utc_offset_min, options) "
        "SELECT i, 'station-' || %s, 'bench', '0.1', %s, %s, 480, '{}' FROM %s;" % (
            text(mod("i", 8) + " + 1"), time_of(run_at), time_of(run_at + " + 60"), series(RUNS)),
        "INSERT INTO cards (id, run, port, card_id, started_at, ended_at, passed, texts, spoken, stopped, summary) "
        "SELECT i, %s + 1, '/dev/ttyUSB' || %s, 'SN-' || %s, %s, %s, "
        "CASE WHEN %s = 0 THEN 0 ELSE 1 END, 10, CASE WHEN %s = 0 THEN 9 ELSE 10 END, 'finished', '{}' FROM %s;" % (
            div("(i - 1)", CARDS_PER_RUN), text(mod("i", CARDS_PER_RUN)),
            text("CASE WHEN %s = 0 THEN i - %d ELSE i END" % (mod("i", 20), CARDS_PER_RUN)),
            time_of(card_at), time_of(card_at + " + 50"), mod("i", 13), mod("i", 13), series(cards)),
        "INSERT INTO texts (id, card, number, round, text, bytes, outcome, reason, sent_at, ended_at, replies, o_ms) "
        "SELECT i, %s + 1, %s + 1, 1, '欢迎使用语音合成卡', 18, "
        "CASE WHEN %s = 0 AND %s = 9 THEN 'timeout' ELSE 'spoken' END, "
        "CASE WHEN %s = 0 AND %s = 9 THEN 'no O within 3000 ms' END, NULL, NULL, "
        "'[{\"after_ms\": 12, \"hex\": \"41\", \"text\": \"A\"}, {\"after_ms\": 310, \"hex\": \"4f\", \"text\": \"O\"}]', "
        "CASE WHEN %s = 0 AND %s = 9 THEN NULL ELSE 250 + %s END FROM %s;" % (
            div("(i - 1)", TEXTS_PER_CARD), mod("(i - 1)", TEXTS_PER_CARD),
            mod(div("(i - 1)", TEXTS_PER_CARD) + " + 1", 13), mod("(i - 1)", TEXTS_PER_CARD),
            mod(div("(i - 1)", TEXTS_PER_CARD) + " + 1", 13), mod("(i - 1)", TEXTS_PER_CARD),
            mod(div("(i - 1)", TEXTS_PER_CARD) + " + 1", 13), mod("(i - 1)", TEXTS_PER_CARD),
            mod("i * 37", 200), series(texts)),
    ]) + "\n"


def statements(kind, *what):
    return subprocess.run([QUERIES, kind] + list(what), check=True, capture_output=True, text=True).stdout


def floor_ms(run_client, sql, parse):
    """The client's own timers for sql, summed per round; the median of ROUNDS."""
    totals = []
    for _ in range(ROUNDS):
        totals.append(sum(parse(run_client(sql))))
    return statistics.median(totals)


def served_ms(board, path, bump):
    """GET path, each the first after a commit (the board's cache is for one generation only)."""
    times = []
    last = None
    for _ in range(ROUNDS):
        bump()
        deadline = time.monotonic() + 10
        while True:
            started = time.perf_counter()
            with urllib.request.urlopen(board.url.rstrip("/") + path, timeout=60) as response:
                body = json.loads(response.read())
            took = (time.perf_counter() - started) * 1000
            if body.get("as_of") != last or time.monotonic() > deadline:
                break
            time.sleep(0.05)  # the poll has not seen the commit yet: that answer was the cache's
        last = body.get("as_of")
        times.append(took)
    return statistics.median(times)


def round_trip_ms(board):
    """An asset over HTTP: what any answer costs before its figures."""
    times = []
    for _ in range(ROUNDS):
        started = time.perf_counter()
        with urllib.request.urlopen(board.url + "assets/icon.svg", timeout=60) as response:
            response.read()
        times.append((time.perf_counter() - started) * 1000)
    return statistics.median(times)


def compare(name, served, floor, goal=None):
    ratio = served / floor if floor > 0 else float("inf")
    # sqlite3's timer counts whole milliseconds: a floor under one is said so.
    say("%-44s %8.1f ms   floor %s   %s%s" % (
        name, served, ("%8.1f ms" % floor) if floor > 0 else "   < 1 ms", ("%.2fx" % ratio) if floor > 0 else "  - ",
        ("   goal <= %g ms" % goal) if goal else ""))


def bench_sqlite(folder):
    path = os.path.join(folder, "records.db")
    started = time.monotonic()
    subprocess.run(["sqlite3", path], input="PRAGMA journal_mode=WAL;" + records.schema_sql(records.SQLITE, VERSION) +
                   "BEGIN;" + synthetic(False) + "COMMIT; ANALYZE;", text=True, check=True, capture_output=True)
    say("SQLite: 1,000,000 texts made in %.0f s, %.0f MB" % (time.monotonic() - started, os.path.getsize(path) / 1e6))
    board = Board(path)
    try:
        say("HTTP round trip alone (an asset, no query)    %6.1f ms" % round_trip_ms(board))

        def client(sql):
            return subprocess.run(["sqlite3", "-readonly", path], input=".timer on\n" + sql, text=True, check=True,
                                  capture_output=True).stdout

        def parse(output):
            return [float(line.split()[3]) * 1000 for line in output.splitlines() if line.startswith("Run Time:")]

        def bump():
            # A run of long ago with no cards: a commit that moves data_version and no figure.
            subprocess.run(["sqlite3", path, "INSERT INTO runs (station, program_version, started_at) VALUES "
                            "('bump', '0', '2000-01-01T00:00:00.000Z')"], check=True)
            time.sleep(0.6)

        today = datetime.date.today().isoformat()
        month = (datetime.date.today() - datetime.timedelta(days=DAYS)).isoformat()
        for label, query, sql in (
                ("overview, today", "/api/overview", statements("sqlite", "overview", today, today)),
                ("overview, 31 days (all 1,000,000 texts)", "/api/overview?from=%s&to=%s" % (month, today),
                 statements("sqlite", "overview", month, today)),
                ("card page (a retested card)", "/api/card/SN-%d" % (CARDS_PER_RUN * 100 + 4),
                 statements("sqlite", "card", "SN-%d" % (CARDS_PER_RUN * 100 + 4)))):
            compare("SQLite " + label, served_ms(board, query, bump), floor_ms(client, sql, parse),
                    100 if "today" in label else None)
    finally:
        board.stop()


def bench_postgres():
    server = PostgresServer()
    try:
        started = time.monotonic()
        server.sql(records.schema_sql(records.POSTGRES, VERSION) + synthetic(True) + "ANALYZE;" +
                   "".join("SELECT setval('%s_id_seq', (SELECT max(id) FROM %s));" % (t, t) for t in ("runs", "cards", "texts")))
        say("PostgreSQL: 1,000,000 texts made in %.0f s" % (time.monotonic() - started))
        board = Board(server.address())
        psql = [server.bin + "/psql", "-X", "-q", "-h", server.folder, "-p", "5432", "-U", server.user, "-d", "postgres"]

        def client(sql):
            return subprocess.run(psql, input="\\timing on\n\\o /dev/null\n" + sql, text=True, check=True,
                                  capture_output=True).stdout

        def parse(output):
            return [float(line.split()[1]) for line in output.splitlines() if line.startswith("Time:")]

        def bump():
            server.sql("NOTIFY speechcard_records, '0';")
            time.sleep(0.2)

        try:
            today = datetime.date.today().isoformat()
            month = (datetime.date.today() - datetime.timedelta(days=DAYS)).isoformat()
            for label, query, sql in (
                    ("overview, today", "/api/overview", statements("postgres", "overview", today, today)),
                    ("overview, 31 days (all 1,000,000 texts)", "/api/overview?from=%s&to=%s" % (month, today),
                     statements("postgres", "overview", month, today)),
                    ("card page (a retested card)", "/api/card/SN-%d" % (CARDS_PER_RUN * 100 + 4),
                     statements("postgres", "card", "SN-%d" % (CARDS_PER_RUN * 100 + 4)))):
                compare("PostgreSQL " + label, served_ms(board, query, bump), floor_ms(client, sql, parse),
                        100 if "today" in label else None)
            line(server, board)
        finally:
            board.stop()
    finally:
        server.close()


class Page(threading.Thread):
    """An open page: an event stream, and on each event a fetch of the overview, as the page's script does."""

    def __init__(self, board, on_overview=None):
        super().__init__(daemon=True)
        self.url = board.url
        self.on_overview = on_overview
        self.stopping = False
        self.fetches = 0

    def run(self):
        try:
            self.follow()
        except OSError:
            if not self.stopping:
                raise

    def follow(self):
        host, port = self.url[len("http://"):].rstrip("/").split(":")
        stream = socket.create_connection((host, int(port)))
        stream.sendall(b"GET /events HTTP/1.1\r\nHost: board\r\nAccept: text/event-stream\r\n\r\n")
        buffer = b""
        while not self.stopping:
            chunk = stream.recv(65536)
            if not chunk:
                break
            buffer += chunk
            while b"\n\n" in buffer:
                event, buffer = buffer.split(b"\n\n", 1)
                if b"event: records" in event:
                    with urllib.request.urlopen(self.url + "api/overview", timeout=60) as response:
                        body = json.loads(response.read())
                    self.fetches += 1
                    if self.on_overview:
                        self.on_overview(body)
        stream.close()


def feed(process, text):
    try:
        process.stdin.write(text)
        process.stdin.close()
    except BrokenPipeError:  # the writer was stopped at the end
        pass


def writers(server, seconds):
    """8 stations of 16 cards: each station a psql committing one text row of one of its cards at a time,
    16 a second, each with its notification, as the command line does."""
    processes = []
    for station in range(8):
        sql = ["INSERT INTO runs (id, station, program_version, started_at) VALUES (%d, 'line-%d', '0.1', now());" % (
            900000 + station, station)]
        for card in range(16):
            sql.append("INSERT INTO cards (id, run, port, card_id, started_at) VALUES (%d, %d, 'p%d', 'L-%d-%d', now());"
                       % (900000 + station * 16 + card, 900000 + station, card, station, card))
        for k in range(int(seconds * 16)):
            card = 900000 + station * 16 + k % 16
            sql.append("BEGIN; INSERT INTO texts (card, number, round, text, outcome, o_ms) VALUES (%d, %d, 1, '测试', "
                       "'spoken', 300); NOTIFY speechcard_records, '%d'; COMMIT; SELECT pg_sleep(0.0625);"
                       % (card, k // 16 + 1, 900000 + station))
        processes.append(subprocess.Popen(
            [server.bin + "/psql", "-X", "-q", "-o", "/dev/null", "-h", server.folder, "-p", "5432", "-U", server.user,
             "-d", "postgres"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True))
        threading.Thread(target=feed, args=(processes[-1], "\n".join(sql)), daemon=True).start()
    return processes


def usage(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    with open("/proc/%d/status" % pid) as status:
        rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:")) / 1024
    return cpu, rss


def line(server, board):
    # Commit to page: a probe station commits a text every 0.5 s beside the line; the page that sees its
    # count go up notes the time.
    server.sql("INSERT INTO runs (id, station, program_version, started_at) VALUES (990000, 'probe', '0.1', now());"
               "INSERT INTO cards (id, run, port, card_id, started_at) VALUES (990000, 990000, 'p', 'PROBE', now());")
    seen = {}

    def note(body):
        for station in body["stations"]:
            if station["station"] == "probe":
                seen.setdefault(int(station["texts"]), time.perf_counter())

    page = Page(board, note)
    page.start()
    load = writers(server, 60 + MINUTES * 60 + 30)
    time.sleep(2)
    latencies = []
    for k in range(1, 101):
        server.sql("BEGIN; INSERT INTO texts (card, number, round, text, outcome, o_ms) VALUES (990000, %d, 1, 'p', "
                   "'spoken', 1); NOTIFY speechcard_records, '990000'; COMMIT;" % k)
        committed = time.perf_counter()
        deadline = committed + 10
        while k not in seen and time.perf_counter() < deadline:
            time.sleep(0.005)
        latencies.append((seen.get(k, deadline) - committed) * 1000)
        time.sleep(0.5)
    latencies.sort()
    say("PostgreSQL, 8 stations x 16 cards committing 128 texts/s: commit to page p50 %.0f ms, p99 %.0f ms, max "
        "%.0f ms (goal p99 <= 2000 ms)" % (latencies[49], latencies[98], latencies[-1]))
    page.stopping = True

    # 50 open pages while the line goes on.
    pages = [Page(board) for _ in range(50)]
    for p in pages:
        p.start()
    time.sleep(5)
    pid = board.process.pid
    samples = []
    started = time.monotonic()
    while time.monotonic() - started < MINUTES * 60:
        samples.append((time.monotonic() - started, *usage(pid)))
        time.sleep(10)
    samples.append((time.monotonic() - started, *usage(pid)))
    first, last = samples[1], samples[-1]
    half = samples[len(samples) // 2]
    cpu_first = (half[1] - first[1]) / (half[0] - first[0]) * 100
    cpu_second = (last[1] - half[1]) / (last[0] - half[0]) * 100
    say("50 open pages for %.0f min with the line writing: RSS %.1f MB after 10 s, %.1f MB at the middle, %.1f MB at "
        "the end; CPU %.1f%% of a core in the first half, %.1f%% in the second; %d overview fetches"
        % (MINUTES, first[2], half[2], last[2], cpu_first, cpu_second, sum(p.fetches for p in pages)))
    for p in pages:
        p.stopping = True
    for process in load:
        process.kill()
        process.wait()


def main():
    say("speechcard-board on 1,000,000 texts, %s, %d cores (%s)" % (
        datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), os.cpu_count(), open("/proc/loadavg").read().split()[0]))
    with tempfile.TemporaryDirectory(prefix="bench-board-") as folder:
        os.chmod(folder, 0o755)
        bench_sqlite(folder)
    bench_postgres()
    with open(RESULT, "w") as result:
        result.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
