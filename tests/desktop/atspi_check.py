"""Reads the running Wendle window through AT-SPI, as a screen reader does,
and checks roles, names, values and the cells' text. Run by atspi.sh with
the window's PID and a folder of its own; prints the tree it read."""
import os
import re
import shutil
import subprocess
import sys
import time

import pyatspi

wendle_pid, work = int(sys.argv[1]), sys.argv[2]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def wait_for(what, probe, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        try:
            found = probe()
        except Exception:  # the window is still coming up, or changed under us
            found = None
        if found:
            return found
        time.sleep(0.2)
    print("FAIL: timed out waiting for", what)
    sys.exit(1)


def window():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == wendle_pid:
            app.clearCache()
            return app[0] if app.childCount else None
    return None


def walk(acc, depth=0, out=None):
    out = [] if out is None else out
    out.append((depth, acc))
    if acc.getRole() == pyatspi.ROLE_TABLE:
        return out  # its cells are read through the Table interface
    for child in acc:
        if child is not None:
            walk(child, depth + 1, out)
    return out


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def named(role, name, root):
    return [a for _, a in walk(root) if a.getRole() == role and a.name == name and showing(a)]


def dump(root):
    for depth, acc in walk(root):
        if not showing(acc):
            continue
        extra = ""
        if "Value" in acc.get_interfaces():
            v = acc.queryValue()
            extra += " value=%g (%g..%g)" % (v.currentValue, v.minimumValue, v.maximumValue)
        if "Text" in acc.get_interfaces():
            extra += " text=%r" % acc.queryText().getText(0, -1)
        print("  " * depth + "%s %r%s" % (acc.getRoleName(), acc.name, extra))


frame = wait_for("the window on the AT-SPI bus", window)

# A program of our own: its start and end are the list's rows.
name = "wendleat%08x" % int.from_bytes(os.urandom(4), "little")
program = os.path.join(work, name)
shutil.copy("/bin/sleep", program)
subprocess.run([program, "1.5"], check=True)


def table():
    found = [a for _, a in walk(window()) if a.getRole() == pyatspi.ROLE_TABLE]
    return found[0] if found else None


def program_rows():
    t = table().queryTable()
    rows = [r for r in range(t.nRows) if t.getAccessibleAt(r, 1).name == name.upper()]
    return rows if len(rows) >= 2 else None


wait_for("the program's rows in the list", program_rows)

# Pause through the button's action, as a screen reader user would.
pause = named(pyatspi.ROLE_PUSH_BUTTON, "Pause", window())
check(len(pause) == 1, "one button named Pause")
pause[0].queryAction().doAction(0)
frame = wait_for("the paused window", lambda: window() if window().name == "Wendle (paused)" else None)

print("The window as a screen reader reads it:")
dump(frame)

check(frame.getRole() == pyatspi.ROLE_FRAME, "the window is a frame, not a %s" % frame.getRoleName())

# Every control of the window, with its role and name.
controls = [
    (pyatspi.ROLE_PUSH_BUTTON, "Resume"), (pyatspi.ROLE_PUSH_BUTTON, "Clear"), (pyatspi.ROLE_PUSH_BUTTON, "Exit"),
    (pyatspi.ROLE_PUSH_BUTTON, "Help"), (pyatspi.ROLE_PUSH_BUTTON, "About"),
    (pyatspi.ROLE_PUSH_BUTTON, "Edit Normal Processes List"),
    (pyatspi.ROLE_CHECK_BOX, "Show Processes Accessed"), (pyatspi.ROLE_CHECK_BOX, "Show Processes Started"),
    (pyatspi.ROLE_CHECK_BOX, "Show Processes Stopped"), (pyatspi.ROLE_CHECK_BOX, "Hide Normal Processes"),
    (pyatspi.ROLE_SPIN_BUTTON, "Maximum line count:"), (pyatspi.ROLE_TABLE, "Process events"),
]
for role, label in controls:
    check(len(named(role, label, frame)) == 1, "one %s named %r" % (pyatspi.Atspi.Role(role).value_nick, label))

# Nothing a user can reach goes unnamed.
interactive = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_TEXT,
               pyatspi.ROLE_ENTRY, pyatspi.ROLE_TABLE, pyatspi.ROLE_LABEL}


def unnamed(root):
    return ["%s in %s" % (a.getRoleName(), a.parent.getRoleName()) for _, a in walk(root)
            if a.getRole() in interactive and showing(a) and a.name.strip() in ("", "...")]


check(not unnamed(frame), "unnamed controls: %s" % unnamed(frame))

# The line count: a spin button with its value and range, which a screen
# reader can also set.
spin = named(pyatspi.ROLE_SPIN_BUTTON, "Maximum line count:", frame)[0]
value = spin.queryValue()
check((value.currentValue, value.minimumValue, value.maximumValue) == (1000, 1, 9999),
      "the spin button's value and range: %g (%g..%g)" % (value.currentValue, value.minimumValue, value.maximumValue))
check(spin.queryText().getText(0, -1) == "1000", "the spin button's text")
value.currentValue = 500
spin = wait_for("the value set", lambda: [s for s in named(pyatspi.ROLE_SPIN_BUTTON, "Maximum line count:", window())
                                          if s.queryValue().currentValue == 500])[0]
check(spin.queryText().getText(0, -1) == "500", "the edit shows the value set: %r" % spin.queryText().getText(0, -1))

# The cells: their names and their text, under their column headers.
t = table().queryTable()
headers = [t.getColumnDescription(c) for c in range(t.nColumns)]
check(headers[:6] == ["#", "Process Name", "Event Type", "Date/Time", "Path", "Process ID"],
      "column headers: %s" % headers)
kinds = set()
for row in program_rows():
    cells = [t.getAccessibleAt(row, c) for c in range(6)]
    texts = [c.queryText().getText(0, -1) for c in cells]
    check(texts == [c.name for c in cells], "cells' text is their name: %s" % texts)
    check(all(c.getRole() == pyatspi.ROLE_TABLE_CELL for c in cells), "cells are table cells")
    check(re.fullmatch(r"\d+", texts[0]) is not None and re.fullmatch(r"\d+", texts[5]) is not None,
          "number and process ID are digits: %s" % texts)
    check(texts[4] == program, "the path: %r" % texts[4])
    kinds.add(texts[2])
    print("row %d, cells' text:" % row, texts)
header = t.getColumnHeader(2)  # through the cell's own column header
check(header is not None and header.name == "Event Type", "the Event Type cells' header")
check({"Started", "Stopped"} <= kinds, "the program's rows: %s" % kinds)

# The find bar (Ctrl+F): its field, clear button, count and close button
# are named too.
wid = subprocess.run(["xdotool", "search", "--all", "--pid", str(wendle_pid), "--name", "^Wendle"],
                     capture_output=True, text=True).stdout.split()
check(bool(wid), "the X window")
subprocess.run(["xdotool", "windowfocus", "--sync", wid[0], "key", "ctrl+f"], check=True)
find = wait_for("the find bar", lambda: named(pyatspi.ROLE_TEXT, "Find", window()))
bar = find[0].parent
subprocess.run(["xdotool", "type", name], check=True)
wait_for("the count of matches", lambda: [a for _, a in walk(bar) if a.getRole() == pyatspi.ROLE_LABEL
                                         and re.fullmatch(r"\d+ matches", a.name)])
print("The find bar:")
dump(bar)
check(named(pyatspi.ROLE_PUSH_BUTTON, "Clear the find text", bar) != [], "the find field's clear button is named")
check(named(pyatspi.ROLE_PUSH_BUTTON, "Close", bar) != [], "the find bar's Close button")
check(not unnamed(bar), "unnamed controls in the find bar: %s" % unnamed(bar))

if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("PASS")
