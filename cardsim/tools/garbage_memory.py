#!/usr/bin/env python3
"""Feeds random bytes to a running cardsim and samples its resident memory.

    garbage_memory.py CARDSIM [--seconds 30] [--report read|unread] [--replies read|unread]

cardsim makes its pseudo-terminal; this script writes random bytes into it as fast as the line takes them
for the given time and prints the card's VmRSS once a second. --report unread stops reading cardsim's
standard output after its first line (a reader that went away without closing); --replies unread never
reads what the card sends back. At the end it checks that the card still answers a good frame with "A".
"""

import argparse
import os
import select
import subprocess
import sys
import threading
import time
import tty

GOOD_FRAME = bytes.fromhex("FD00040101616200")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cardsim")
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--report", choices=["read", "unread"], default="read")
    parser.add_argument("--replies", choices=["read", "unread"], default="read")
    args = parser.parse_args()

    card = subprocess.Popen([args.cardsim, "--ms-per-byte", "1"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    first = card.stdout.readline().decode().strip()
    port = first.rsplit(" ", 1)[-1]
    if args.report == "read":
        threading.Thread(target=lambda: [None for _ in card.stdout], daemon=True).start()

    line = os.open(port, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(line)
    sent = 0
    start = time.monotonic()
    next_sample = start
    print(f"{args.cardsim} report={args.report} replies={args.replies}")
    print("s    VmRSS MiB  garbage sent MiB")
    while True:
        now = time.monotonic()
        if now >= next_sample:
            print(f"{now - start:4.0f} {rss_kib(card.pid) / 1024:9.1f} {sent / 1048576:17.1f}", flush=True)
            next_sample += 1
            if now - start >= args.seconds:
                break
        if args.replies == "read":
            try:
                while os.read(line, 65536):
                    pass
            except BlockingIOError:
                pass
        readable, writable, _ = select.select([], [line], [], 0.05)
        if writable:
            try:
                sent += os.write(line, os.urandom(4096))
            except BlockingIOError:
                pass

    # Does it still answer? Garbage may have left a start byte whose length field promises up to 64 KB: the
    # card gives up on such a half frame after a second of quiet and looks again at what followed it, so
    # the good frame may need a few tries.
    alive = card.poll() is None
    answered = False
    if alive:
        time.sleep(1.5)
        try:
            while os.read(line, 65536):
                pass
        except BlockingIOError:
            pass
        deadline = time.monotonic() + 20
        next_try = 0
        while time.monotonic() < deadline and not answered:
            if time.monotonic() >= next_try:
                os.write(line, GOOD_FRAME)
                next_try = time.monotonic() + 1.5
            readable, _, _ = select.select([line], [], [], 0.1)
            if readable:
                try:
                    answered = b"A" in os.read(line, 65536)
                except BlockingIOError:
                    pass
    print(f"alive at the end: {alive}; answered a good frame: {answered}")
    card.kill()
    card.wait()


if __name__ == "__main__":
    sys.exit(main())
