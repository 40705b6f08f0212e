#!/usr/bin/python3
"""Stand-in for the desktop's tray host, for tests on a private bus.

  fake_tray_host.py watch --log FILE
      Owns org.kde.StatusNotifierWatcher on the session bus and appends one
      JSON object per registered tray item to FILE: {"bus": ..., "path": ...}.
      Prints "ready" on standard output once the name is owned.
  fake_tray_host.py menu BUS PATH
      Prints the item's properties and its menu as one JSON object:
      {"id", "title", "status", "items": [{"id", "type", "label",
      "toggle_type", "toggle_state", "enabled"}]}.
  fake_tray_host.py click BUS PATH LABEL
      Chooses the menu entry labelled LABEL, as a tray host does on a click.

Needs the system interpreter (Debian python3-gi), hence /usr/bin/python3.
"""
import argparse
import json
import sys
import time

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


def watch(log):
    loop = GLib.MainLoop()
    items = []
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            # An item names either its object path (on the caller's bus name)
            # or a bus name (with the item at the protocol's default path).
            if service.startswith("/"):
                entry = {"bus": sender, "path": service}
            else:
                entry = {"bus": service, "path": "/StatusNotifierItem"}
            items.append(entry["bus"] + entry["path"])
            with open(log, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")
            invocation.return_value(None)
            conn.emit_signal(None, "/StatusNotifierWatcher", WATCHER, "StatusNotifierItemRegistered",
                             GLib.Variant("(s)", (entry["bus"] + entry["path"],)))
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_get(conn, sender, path, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("name lost", file=sys.stderr, flush=True)
        sys.exit(1)

    Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    loop.run()


def call(bus, name, path, iface, method, args, reply_type):
    return bus.call_sync(name, path, iface, method, args, GLib.VariantType(reply_type),
                         Gio.DBusCallFlags.NONE, 10000, None).unpack()


def prop(bus, name, path, iface, key):
    (value,) = call(bus, name, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (iface, key)),
                    "(v)")
    return value


def menu_items(bus, name, menu_path):
    _, layout = call(bus, name, menu_path, MENU, "GetLayout", GLib.Variant("(iias)", (0, -1, [])),
                     "(u(ia{sv}av))")
    _, _, children = layout
    out = []
    for child in children:
        cid, props, _ = child
        out.append({
            "id": cid,
            "type": props.get("type", "standard"),
            "label": props.get("label", ""),
            "toggle_type": props.get("toggle-type", ""),
            "toggle_state": props.get("toggle-state", 0),
            "enabled": props.get("enabled", True),
        })
    return out


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="mode", required=True)
    w = sub.add_parser("watch")
    w.add_argument("--log", required=True)
    m = sub.add_parser("menu")
    m.add_argument("bus")
    m.add_argument("path")
    c = sub.add_parser("click")
    c.add_argument("bus")
    c.add_argument("path")
    c.add_argument("label")
    args = parser.parse_args()
    if args.mode == "watch":
        watch(args.log)
        return
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    menu_path = prop(bus, args.bus, args.path, ITEM, "Menu")
    items = menu_items(bus, args.bus, menu_path)
    if args.mode == "menu":
        print(json.dumps({
            "id": prop(bus, args.bus, args.path, ITEM, "Id"),
            "title": prop(bus, args.bus, args.path, ITEM, "Title"),
            "status": prop(bus, args.bus, args.path, ITEM, "Status"),
            "items": items,
        }, ensure_ascii=False))
        return
    target = next((i for i in items if i["label"] == args.label), None)
    if target is None:
        print(f"no entry labelled {args.label!r}", file=sys.stderr)
        sys.exit(1)
    try:
        call(bus, args.bus, menu_path, MENU, "Event",
             GLib.Variant("(isvu)", (target["id"], "clicked", GLib.Variant("i", 0), int(time.time()) & 0xffffffff)),
             "()")
    except GLib.Error as e:
        # "Quit" may end the program before its answer leaves: the click was
        # delivered; whether the program then exits is checked by the caller.
        if "org.freedesktop.DBus.Error.NoReply" not in e.message:
            raise


if __name__ == "__main__":
    main()
