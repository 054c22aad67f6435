"""Records for the board's tests, as the command line keeps them (schema version 2), made with SQL.

Rows are given as plain dicts; times are datetime objects (aware), written as the records keep them:
SQLite as fixed-width UTC text, PostgreSQL as timestamptz.
"""
import datetime
import sqlite3
import subprocess

SCHEMA = """
CREATE TABLE schema_version (version INTEGER NOT NULL);
CREATE TABLE runs (id {key}, station TEXT, host TEXT, program_version TEXT NOT NULL,
  started_at {time} NOT NULL, ended_at {time}, utc_offset_min INTEGER, options TEXT,
  listen_source TEXT, listen_threshold_dbfs {real}, listen_min_voiced_ms INTEGER);
CREATE TABLE cards (id {key}, run {ref} NOT NULL REFERENCES runs(id) ON DELETE CASCADE, port TEXT NOT NULL,
  card_id TEXT, started_at {time}, ended_at {time}, passed INTEGER, texts INTEGER, spoken INTEGER,
  stopped TEXT, summary TEXT);
CREATE TABLE texts (id {key}, card {ref} NOT NULL REFERENCES cards(id) ON DELETE CASCADE,
  number INTEGER NOT NULL, round INTEGER NOT NULL, text TEXT NOT NULL, bytes INTEGER, outcome TEXT NOT NULL,
  reason TEXT, sent_at {time}, ended_at {time}, replies TEXT, o_ms INTEGER, voiced_ms INTEGER,
  peak_dbfs {real}, rms_dbfs {real});
CREATE INDEX runs_started_at ON runs(started_at);
CREATE INDEX runs_station_started_at ON runs(station, started_at);
CREATE INDEX cards_run ON cards(run);
CREATE INDEX cards_card_id ON cards(card_id);
CREATE INDEX texts_card ON texts(card);
CREATE INDEX texts_outcome ON texts(outcome);
"""

SQLITE = dict(key="INTEGER PRIMARY KEY", ref="INTEGER", time="TEXT", real="REAL")
POSTGRES = dict(key="BIGSERIAL PRIMARY KEY", ref="BIGINT", time="TIMESTAMPTZ", real="DOUBLE PRECISION")


def utc_text(when):
    if when is None:
        return None
    return when.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.") + \
        "%03dZ" % (when.microsecond // 1000)


def literal(value):
    if value is None:
        return "NULL"
    if isinstance(value, (int, float)):
        return repr(value)
    if isinstance(value, datetime.datetime):
        value = utc_text(value)
    return "'" + str(value).replace("'", "''") + "'"


def schema_sql(kinds, version):
    return SCHEMA.format(**kinds) + "INSERT INTO schema_version (version) VALUES (%d);\n" % version


def card_rows(test):
    """One test of a card: dict(station, port, serial, at, passed, texts=[(outcome, reason, o_ms), ...])."""
    texts = test.get("texts", [])
    spoken = sum(1 for t in texts if t[0] == "spoken")
    passed = test.get("passed", all(t[0] == "spoken" for t in texts))
    return texts, spoken, passed


def inserts(tests, version_listen=False):
    """SQL inserting each test as a run with one card, in order (ids 1, 2, ...)."""
    sql = []
    for run_id, test in enumerate(tests, start=1):
        at = test["at"]
        texts, spoken, passed = card_rows(test)
        listen = test.get("listen", False)
        sql.append("INSERT INTO runs (id, station, host, program_version, started_at, ended_at, utc_offset_min, "
                   "options, listen_source, listen_threshold_dbfs, listen_min_voiced_ms) VALUES "
                   "(%d, %s, 'bench', '0.1', %s, %s, 480, '{}', %s, %s, %s);" % (
                       run_id, literal(test.get("station")), literal(at), literal(at + datetime.timedelta(seconds=5)),
                       "NULL", "-40" if listen else "NULL", "200" if listen else "NULL"))
        sql.append("INSERT INTO cards (id, run, port, card_id, started_at, ended_at, passed, texts, spoken, stopped, "
                   "summary) VALUES (%d, %d, %s, %s, %s, %s, %s, %d, %d, %s, '{}');" % (
                       run_id, run_id, literal(test.get("port", "/dev/pts/9")), literal(test.get("serial")),
                       literal(at), literal(at + datetime.timedelta(seconds=5)),
                       "NULL" if test.get("running") else (1 if passed else 0), len(texts), spoken,
                       literal(test.get("stopped", "finished"))))
        for number, (outcome, reason, o_ms, *rest) in enumerate(texts, start=1):
            text = rest[0] if rest else "欢迎使用"
            replies = rest[1] if len(rest) > 1 else '[{"after_ms": 10, "hex": "41", "text": "A"}]'
            sql.append("INSERT INTO texts (card, number, round, text, bytes, outcome, reason, sent_at, ended_at, "
                       "replies, o_ms, voiced_ms, peak_dbfs, rms_dbfs) VALUES "
                       "(%d, %d, 1, %s, 8, %s, %s, %s, %s, %s, %s, NULL, NULL, NULL);" % (
                           run_id, number, literal(text), literal(outcome), literal(reason),
                           literal(at + datetime.timedelta(seconds=number)),
                           literal(at + datetime.timedelta(seconds=number + 1)), literal(replies), literal(o_ms)))
    return "\n".join(sql) + "\n"


def make_sqlite(path, tests, version):
    connection = sqlite3.connect(path)
    connection.executescript("PRAGMA journal_mode=WAL;" + schema_sql(SQLITE, version) + inserts(tests))
    connection.commit()
    connection.close()


def add_sqlite(path, tests, first_id):
    """More tests, with ids from first_id on, committed at once."""
    sql = inserts([dict(t) for t in tests])
    # Shift the ids: the inserts number from 1.
    connection = sqlite3.connect(path)
    for offset, test in enumerate(tests):
        pass
    connection.executescript(renumber(sql, first_id))
    connection.commit()
    connection.close()


def renumber(sql, first_id):
    """The inserts of inserts() with their run and card ids moved on by first_id - 1."""
    out = []
    shift = first_id - 1
    for line in sql.splitlines():
        if line.startswith("INSERT INTO runs") or line.startswith("INSERT INTO cards"):
            head, values = line.split(" VALUES (", 1)
            parts = values.split(", ", 2)
            if line.startswith("INSERT INTO runs"):
                parts[0] = str(int(parts[0]) + shift)
                line = head + " VALUES (" + ", ".join(parts)
            else:
                parts[0] = str(int(parts[0]) + shift)
                parts[1] = str(int(parts[1]) + shift)
                line = head + " VALUES (" + ", ".join(parts)
        elif line.startswith("INSERT INTO texts"):
            head, values = line.split(" VALUES (", 1)
            card, rest = values.split(", ", 1)
            line = head + " VALUES (" + str(int(card) + shift) + ", " + rest
        out.append(line)
    return "\n".join(out) + "\n"
