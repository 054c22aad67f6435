#!/usr/bin/python3
# A desktop notification service for the window's notice tests: owns org.freedesktop.Notifications on
# the session bus named by DBUS_SESSION_BUS_ADDRESS, and prints each Notify call as one JSON line on
# standard output. "ready" comes first, once the name is owned.
import json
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
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    bus.call_on_disconnection(lambda connection: loop.quit())
    name = dbus.service.BusName(INTERFACE, bus, do_not_queue=True)
    service = Notifications(bus)
    print("ready", flush=True)
    loop.run()
    del service, name
    return 0


if __name__ == "__main__":
    sys.exit(main())
