#!/usr/bin/python3
"""Stand-in for the desktop notification service, for tests on a private bus.

Owns org.freedesktop.Notifications on the bus named by DBUS_SESSION_BUS_ADDRESS
and appends one JSON object per Notify call, one per line, to the log file:
{"title", "body", "app_name", "replaces_id", "app_icon", "actions", "hints",
"expire_timeout"}. Prints "ready" on standard output once the name is owned.

Needs the system interpreter (Debian python3-gi), hence /usr/bin/python3.
Usage: fake_notifications.py --log FILE [--capabilities body,body-markup]
"""
import argparse
import json
import sys

from gi.repository import Gio, GLib

IFACE = "org.freedesktop.Notifications"
XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--capabilities", default="body")
    args = parser.parse_args()
    caps = [c for c in args.capabilities.split(",") if c]
    counter = [0]
    loop = GLib.MainLoop()

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, hints, expire = params.unpack()
            counter[0] += 1
            record = {
                "title": summary,
                "body": body,
                "app_name": app_name,
                "replaces_id": replaces_id,
                "app_icon": app_icon,
                "actions": list(actions),
                "hints": sorted(hints.keys()),
                "expire_timeout": expire,
            }
            with open(args.log, "a", encoding="utf-8") as f:
                f.write(json.dumps(record, ensure_ascii=False) + "\n")
            invocation.return_value(GLib.Variant("(u)", (counter[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (caps,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "tests", "1.0", "1.2")))
        elif method == "CloseNotification":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("name lost", file=sys.stderr, flush=True)
        loop.quit()
        sys.exit(1)

    Gio.bus_own_name_on_connection(bus, IFACE, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    loop.run()


if __name__ == "__main__":
    main()
