#!/usr/bin/python3
# The desktop of the window's notice tests: starts a session bus of its own (dbus-daemon, its socket in
# the folder given), prints the bus's address, then, unless --no-service, owns
# org.freedesktop.Notifications on it and prints each Notify call as one JSON line. "ready" comes once
# all is up. Ends, taking the bus with it, on SIGTERM or when the test that started it is gone.
import json
import os
import signal
import subprocess
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

INTERFACE = "org.freedesktop.Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.last_id = 0

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        self.last_id += 1
        call = {
            "app_name": str(app_name),
            "replaces_id": int(replaces_id),
            "app_icon": str(app_icon),
            "summary": str(summary),
            "body": str(body),
            "actions": [str(action) for action in actions],
            "hints": {str(key): str(value) for key, value in hints.items()},
            "expire_timeout": int(expire_timeout),
        }
        print(json.dumps(call, ensure_ascii=False), flush=True)
        return self.last_id

    @dbus.service.method(INTERFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(INTERFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("recording", "speechcard tests", "1", "1.2")


def main():
    folder = sys.argv[1]
    service = "--no-service" not in sys.argv[2:]
    parent = os.getppid()
    daemon = subprocess.Popen(
        ["dbus-daemon", "--session", "--nofork", "--address=unix:path=%s/bus" % folder, "--print-address=1"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = daemon.stdout.readline().strip()
    if not address:
        return 1
    print(address, flush=True)

    loop = GLib.MainLoop()
    signal.signal(signal.SIGTERM, lambda number, frame: loop.quit())

    def parent_there():
        if os.getppid() != parent:
            loop.quit()
            return False
        return True

    GLib.timeout_add(200, parent_there)
    held = None
    if service:
        dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        bus = dbus.SessionBus()
        held = (dbus.service.BusName(INTERFACE, bus, do_not_queue=True), Notifications(bus))
    print("ready", flush=True)
    try:
        loop.run()
    finally:
        daemon.terminate()
        daemon.wait()
    # At once: the bus is gone, and the name's clean-up would only complain about it.
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
