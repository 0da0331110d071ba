#!/usr/bin/python3
"""Drives an application through the desktop's accessibility bus, as a screen reader does.

Runs the steps of its command line in order and prints what each found; the first step that fails
prints "FAILED: ..." and ends the run with exit code 1. Objects are named by their accessible name,
or by "#" and their accessible id (the control's name in the skin).

  app NAME SECONDS            wait for the application NAME on the desktop
  absent NAME SECONDS         watch the desktop for SECONDS: the application NAME must not come
  window ROLE TEXT SECONDS    wait for a showing window of the application (role "frame" or
                              "dialog") that is, or holds, an object named TEXT; it becomes current
  gone SECONDS                wait until the current window has left the application
  tree                        print the current window and its objects
  press OBJECT                run the object's first action; the step fails when it is refused
  try OBJECT                  run the object's first action and print the answer, refused or not
  try_both FIRST SECOND       ask for both objects' first actions at once, the second before the
                              answer to the first, as a reader does that acts on what it last
                              saw; print both answers
  expect TYPE OBJECT SECONDS  wait for an event of TYPE (as "object:state-changed:checked") from
                              OBJECT, received since the run began
  value OBJECT TARGET SECONDS follow the object's value events until one reaches TARGET; print
                              the values
  states OBJECT               print the object's states

Like a screen reader, it listens to the events that keep the accessibility library's caches of
children, states and names current from the start: an application whose events are wrong shows
the driver a stale tree, as it would show Orca.
"""
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

COORDS = {"screen": pyatspi.DESKTOP_COORDS, "window": pyatspi.WINDOW_COORDS}


class Failed(Exception):
    pass


def role_of(obj):
    return obj.getRoleName()


def state_names(obj):
    names = []
    for state in obj.getState().getStates():
        names.append(state.value_nick.replace("-", " "))
    return sorted(names)


def accessible_id(obj):
    try:
        return obj.accessibleId or ""
    except Exception:
        return ""


def describe(obj):
    text = '%s "%s"' % (role_of(obj), obj.name)
    ident = accessible_id(obj)
    if ident:
        text += " #" + ident
    text += " [" + ", ".join(state_names(obj)) + "]"
    try:
        component = obj.queryComponent()
        for label, coords in COORDS.items():
            x, y, w, h = component.getExtents(coords)
            text += " %s %d,%d %dx%d" % (label, x, y, w, h)
    except NotImplementedError:
        pass
    try:
        action = obj.queryAction()
        text += " action=" + ",".join(action.getName(i) for i in range(action.nActions))
    except NotImplementedError:
        pass
    try:
        value = obj.queryValue()
        text += " value=%g (%g..%g)" % (value.currentValue, value.minimumValue, value.maximumValue)
    except NotImplementedError:
        pass
    try:
        content = obj.queryText()
        text += ' text="%s"' % content.getText(0, -1)
    except NotImplementedError:
        pass
    return text


def matches(obj, wanted):
    if wanted.startswith("#"):
        return accessible_id(obj) == wanted[1:]
    return obj.name == wanted


def walk(obj):
    yield obj
    for index in range(obj.childCount):
        child = obj.getChildAtIndex(index)
        if child is not None:
            yield from walk(child)


def wait_for(what, seconds, probe):
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = probe()
        except Exception:  # an object that went away between two calls: ask again
            found = None
        if found is not None:
            return found
        if time.monotonic() > deadline:
            raise Failed("%s within %ss" % (what, seconds))
        pump(0.1)


def pump(seconds):
    """Lets events arrive for a while."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not context.iteration(False):
            time.sleep(0.01)


EVENTS = ["object:children-changed", "object:state-changed", "object:property-change", "window:", "focus:"]


class Driver:
    def __init__(self):
        self.app = None
        self.window = None
        self.events = []
        for event_type in EVENTS:
            pyatspi.Registry.registerEventListener(self.record, event_type)

    def find(self, wanted):
        if self.window is None:
            raise Failed("no window")
        for obj in walk(self.window):
            if matches(obj, wanted) and obj.getState().contains(pyatspi.STATE_SHOWING):
                return obj
        raise Failed("no showing object %s in %s" % (wanted, describe(self.window)))

    def step_app(self, name, seconds):
        desktop = pyatspi.Registry.getDesktop(0)

        def probe():
            for app in desktop:
                if app is not None and app.name == name:
                    return app
            return None

        self.app = wait_for("no application %s" % name, float(seconds), probe)
        print("app %s (%s)" % (self.app.name, role_of(self.app)))

    def step_absent(self, name, seconds):
        desktop = pyatspi.Registry.getDesktop(0)
        deadline = time.monotonic() + float(seconds)
        while time.monotonic() < deadline:
            if any(app is not None and app.name == name for app in desktop):
                raise Failed("the application %s is on the desktop" % name)
            pump(0.1)
        print("absent %s" % name)

    def step_window(self, role, text, seconds):
        def probe():
            for window in self.app:
                if window is None or role_of(window) != role:
                    continue
                if not window.getState().contains(pyatspi.STATE_SHOWING):
                    continue
                if any(matches(obj, text) for obj in walk(window)):
                    return window
            return None

        self.window = wait_for("no %s with %s" % (role, text), float(seconds), probe)
        print("window " + describe(self.window))

    def step_gone(self, seconds):
        window = self.window

        def probe():
            return True if all(child != window for child in self.app) else None

        wait_for("the window stayed", float(seconds), probe)
        print("gone")
        self.window = None

    def step_tree(self):
        print(describe(self.window))
        for index in range(self.window.childCount):
            print("  " + describe(self.window.getChildAtIndex(index)))

    def step_press(self, wanted):
        obj = self.find(wanted)
        done = obj.queryAction().doAction(0)
        print("press %s: %s" % (wanted, done))
        if not done:
            raise Failed("the action of %s was refused" % wanted)

    def step_try(self, wanted):
        obj = self.find(wanted)
        print("try %s: %s" % (wanted, obj.queryAction().doAction(0)))

    def step_try_both(self, first, second):
        objects = [self.find(first), self.find(second)]
        # The accessibility library waits for each answer; the bus connection of its own sends
        # both calls before either answer can come.
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                    GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
        bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        answers = {}

        def answered(connection, result, wanted):
            try:
                answers[wanted] = connection.call_finish(result).unpack()[0]
            except GLib.Error as error:
                answers[wanted] = "error " + error.message

        for wanted, obj in zip((first, second), objects):
            bus.call(obj.app.bus_name, obj.path, "org.a11y.atspi.Action", "DoAction", GLib.Variant("(i)", (0,)),
                     GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 10000, None, answered, wanted)
        wait_for("no answer to both actions", 15, lambda: True if len(answers) == 2 else None)
        print("try_both %s: %s, %s: %s" % (first, answers[first], second, answers[second]))

    def record(self, event):
        data = event.any_data
        try:
            name, ident = event.source.name, accessible_id(event.source)
            # The event carries no number a client can read: a reader asks for the value it tells of.
            if event.type == "object:property-change:accessible-value":
                data = event.source.queryValue().currentValue
        except Exception:  # the source went away before its event arrived
            name, ident = "", ""
        self.events.append((event.type, name, ident, event.detail1, data))

    def step_expect(self, event_type, wanted, seconds):
        def probe():
            for kind, name, ident, detail, _ in self.events:
                if kind == event_type and (name == wanted or "#" + ident == wanted):
                    return (kind, name, ident, detail)
            return None

        kind, name, ident, detail = wait_for("no %s from %s" % (event_type, wanted), float(seconds), probe)
        print('event %s from "%s" #%s detail1=%d' % (kind, name, ident, detail))

    def step_value(self, wanted, target, seconds):
        """Follows the object's value changes (the events, so that none is missed) to the target."""
        obj = self.find(wanted)
        value = obj.queryValue()
        print("value %s: %g" % (wanted, value.currentValue))

        def seen():
            return [data for kind, name, ident, _, data in self.events
                    if kind == "object:property-change:accessible-value" and (name == wanted or "#" + ident == wanted)]

        def probe():
            values = seen()
            return True if values and values[-1] >= float(target) else None

        try:
            wait_for("%s below %s" % (wanted, target), float(seconds), probe)
        finally:
            print("values " + " ".join("%g" % v for v in seen()))
        print("value %s: %g" % (wanted, value.currentValue))

    def step_states(self, wanted):
        print("states %s: %s" % (wanted, ", ".join(state_names(self.find(wanted)))))


STEPS = {"app": 2, "absent": 2, "window": 3, "gone": 1, "tree": 0, "press": 1, "try": 1, "try_both": 2, "expect": 3,
         "value": 3, "states": 1}


def main(argv):
    driver = Driver()
    args = list(argv)
    try:
        while args:
            name = args.pop(0)
            if name not in STEPS or len(args) < STEPS[name]:
                raise Failed("bad step %s" % name)
            values, args = args[:STEPS[name]], args[STEPS[name]:]
            getattr(driver, "step_" + name)(*values)
            sys.stdout.flush()
    except Failed as failure:
        print("FAILED: %s" % failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
