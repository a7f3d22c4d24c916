"""The window as a screen reader meets it, over the desktop's accessibility bus with the registry of
at-spi2-core and pyatspi (the library screen readers are written with). Run inside a private session bus
with an X server of its own (screen-reader.sh); /usr/bin/python3, where Debian's pyatspi lives.

    screen-reader.py TALISKA_UPDATER enabled   the tree per screen, a whole update by its actions alone,
                                               the focus and text events, the quit question as an alert
    screen-reader.py TALISKA_UPDATER disabled  accessibility off: the program makes no connection to the bus
    screen-reader.py TALISKA_UPDATER measure   the update alone, for the longest step of the GUI thread while
                                               a client walks the whole tree every 100 ms
"""
import os
import subprocess
import sys
import threading
import time

import pyatspi
from gi.repository import Gio, GLib

program, mode = sys.argv[1], sys.argv[2]
NAME = "Taliska+ Updater"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


def set_enabled(on):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", on))),
                  None, 0, -1, None)


# The program's diagnostics: to a file, never a pipe that fills while nobody reads it.
diagnostics = os.path.join(os.environ.get("XDG_RUNTIME_DIR", "/tmp"), "screen-reader-stderr.txt")


def start():
    env = dict(os.environ, TALISKA_SIMULATION_TIME_SCALE="0.3", TALISKA_DEBUG="all")
    return subprocess.Popen([program, "--simulate"], env=env, stderr=open(diagnostics, "w"))


def said():
    return open(diagnostics, errors="replace").read()


walking = []  # the application, while a client walks its whole tree every 100 ms


def pump(seconds, until=lambda: False):
    """Runs the client's loop (events arrive through it) until the condition holds or the time is up."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    walked = 0.0
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        if walking and time.monotonic() - walked >= 0.1:
            walked = time.monotonic()
            try:
                for _, _, _, o in nodes(walking[0]):
                    o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            except Exception:
                pass
        try:
            if until():
                return True
        except Exception:  # an object that went away while it was read: ask again
            pass
        time.sleep(0.02)
    return False


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == NAME:
            return app
    return None


def states(node):
    return {pyatspi.stateToString(s) for s in node.getState().getStates()}


def nodes(node):
    """Every descendant as (role name, name, states, object), in the order a screen reader walks them."""
    found = []
    for child in node:
        found.append((child.getRoleName(), child.name, states(child), child))
        found.extend(nodes(child))
    return found


def find(app, role, name_start):
    for r, n, s, o in nodes(app):
        if r == role and n.startswith(name_start):
            return o
    return None


def xdotool(*keys):
    """Keys to the main window (found by its class and size: in a UTF-8 locale its title is a UTF-8 property,
    which xdotool's name search does not read)."""
    found = subprocess.run(["xdotool", "search", "--classname", "taliska-updater"], capture_output=True,
                           text=True).stdout.split()
    for window in found:
        geometry = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True, text=True).stdout
        if "628x336" in geometry:
            subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", *keys], check=False)
            return
    check(False, "the main window among %s" % found)


def enabled(ask_quit=True):
    set_enabled(True)
    events = []

    def heard(e):
        events.append((e.type, e.source.name if e.source else "", str(e.any_data), e.detail1))

    pyatspi.Registry.registerEventListener(heard, "object:state-changed:focused", "object:text-changed:insert",
                                           "window:activate")
    child = start()
    try:
        app = None
        check(pump(10, lambda: application() is not None), "the program registered with the registry")
        app = application()
        if not app:
            return
        check(pump(5, lambda: find(app, "push button", "UPDATE") is not None), "the offer's UPDATE button")

        # The offer of the update, as a table of (role, name, states that must hold).
        offer = [
            ("frame", NAME, {"active", "showing"}),
            ("push button", "About", {"focusable", "showing", "enabled"}),
            ("label", "Updater Firmware: 0.1.9", {"showing"}),
            ("label", "Installed Firmware: 0.1.8", {"showing"}),
            ("label", "Serial Number: SN0001", {"showing"}),
            ("label", "A firmware update is available for your Taliska+.", {"showing"}),
            ("push button", "QUIT", {"focusable", "showing", "enabled"}),
            ("push button", "UPDATE", {"focusable", "focused", "showing", "enabled"}),
        ]
        seen = nodes(app)
        check(len(seen) == len(offer), "the offer's %d nodes, not %s" % (len(offer), [(r, n) for r, n, _, _ in seen]))
        for (role, name, must), (r, n, s, _) in zip(offer, seen):
            check(r == role and n.startswith(name) and must <= s, "%s %r %s, not %s %r %s" % (role, name, must, r, n, s))
        serial = find(app, "label", "Serial Number")
        check(serial.queryText().getText(0, -1) == "SN0001", "the serial number's text")
        frame = find(app, "frame", NAME)
        extents = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        check((extents.width, extents.height) == (628, 336), "the frame's extents: %s" % (extents,))

        # About by its action: a dialog with its texts, closed by its own action.
        find(app, "push button", "About").queryAction().doAction(0)
        check(pump(5, lambda: find(app, "dialog", "About") is not None), "About as a dialog")
        about = find(app, "dialog", "About")
        if about:
            lines = [c.name for c in about]
            check(any(line.startswith("Taliska+ Updater ") for line in lines), "About names the version: %s" % lines)
            check("Technical support: support@velm.example" in lines, "About names the support address: %s" % lines)
            about.queryAction().doAction(0)
            check(pump(5, lambda: find(app, "dialog", "About") is None
                       and find(app, "push button", "UPDATE") is not None), "About closed by its action")

        # Tab moves the keyboard's focus (from About, which kept it), and a screen reader hears of it.
        check("focused" in states(find(app, "push button", "About")), "About keeps the focus it was pressed with")
        events.clear()
        xdotool("Tab")
        check(pump(5, lambda: any(t.startswith("object:state-changed:focused") and n == "QUIT" and d == 1
                                  for t, n, _, d in events)), "the focus event of Tab onto QUIT: %s" % events)
        xdotool("Tab")
        check(pump(5, lambda: "focused" in states(find(app, "push button", "UPDATE"))), "Tab on to UPDATE")
        xdotool("shift+Tab")
        check(pump(5, lambda: "focused" in states(find(app, "push button", "QUIT"))), "Shift-Tab back to QUIT")

        # The whole update by the buttons' actions alone.
        update = find(app, "push button", "UPDATE")
        action = update.queryAction()
        check(action.nActions == 1 and action.getName(0) == "click", "UPDATE's one action is click")
        walking.append(app)
        action.doAction(0)
        check(pump(5, lambda: find(app, "progress bar", "Updating") is not None
                   and "busy" in states(find(app, "progress bar", "Updating"))), "the busy indicator while it runs")
        check(pump(10, lambda: find(app, "label", "Writing the firmware") is not None
                   or find(app, "label", "Installing") is not None), "the phase in words")

        # Closing during the update asks first: the question is an alert with its buttons; No keeps the update.
        if ask_quit:
            xdotool("Escape")
            check(pump(5, lambda: find(app, "alert", "") is not None), "the quit question as an alert")
        alert = find(app, "alert", "") if ask_quit else None
        if alert:
            buttons = [c.name for c in alert if c.getRoleName() == "push button"]
            check(buttons == ["Yes", "No"], "the question's buttons: %s" % buttons)
            check("Interrupting the update process may damage the device" in alert.description,
                  "the question's text: %r" % alert.description)
            no = [c for c in alert if c.name == "No"][0]
            no.queryAction().doAction(0)
            check(pump(5, lambda: find(app, "alert", "") is None), "No closes the question")

        # The result, heard without moving the focus: the message's new text and the focus on FINISH.
        done = "The firmware of your Taliska+ was successfully updated."
        check(pump(30, lambda: find(app, "push button", "FINISH") is not None), "the Succeeded screen")
        check(pump(5, lambda: any(t.startswith("object:text-changed:insert") and a == done for t, _, a, _ in events)),
              "the text-changed event with the result: %s" % [e for e in events if "text" in e[0]])
        finish = find(app, "push button", "FINISH")
        check(finish is not None and "focused" in states(finish) and finish.description == done,
              "FINISH focused, described by the result")

        # FINISH by its action ends the program; the longest GUI-thread step of the run is printed below.
        walking.clear()
        finish.queryAction().doAction(0)
        check(pump(10, lambda: child.poll() is not None), "FINISH ends the program")
    finally:
        if child.poll() is None:
            child.terminate()
        child.wait(timeout=10)
    err = said()
    step = [line for line in err.splitlines() if "longest step of the GUI thread" in line]
    print(step[-1] if step else "no step measured", flush=True)
    check(child.returncode == 0, "the program's status %s: %s" % (child.returncode, err[-2000:]))


def disabled():
    set_enabled(False)
    child = start()
    try:
        # The program has read the status (and would connect right after, if it did): then a moment more.
        check(pump(10, lambda: "accessibility is off" in said()), "the status read as off: %s" % said()[-500:])
        time.sleep(0.5)
        check(child.poll() is None, "the program runs")
        session = Gio.bus_get_sync(Gio.BusType.SESSION)
        address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                    GLib.VariantType("(s)"), 0, -1, None).unpack()[0]
        a11y = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        names = a11y.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                               None, None, 0, -1, None).unpack()[0]
        pids = []
        for name in names:
            if not name.startswith(":"):
                continue
            try:
                pids.append(a11y.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), None, 0, -1,
                                           None).unpack()[0])
            except GLib.Error:
                pass
        check(pids and child.pid not in pids, "no connection of the program among %s" % pids)
        # Turned on while the program runs: it follows, and is on the bus in a moment.
        set_enabled(True)
        check(pump(10, lambda: application() is not None), "on the bus once accessibility is turned on")
    finally:
        child.terminate()
        child.wait(timeout=10)
    err = said()
    step = [line for line in err.splitlines() if "longest step of the GUI thread" in line]
    print(step[-1] if step else "no step measured", flush=True)


# "measure": the update without the question, whose own loop would count as one long step.
enabled() if mode == "enabled" else enabled(ask_quit=False) if mode == "measure" else disabled()
if failures:
    sys.exit("%d check(s) failed" % len(failures))
print("the window as a screen reader meets it (%s): as expected" % mode)
