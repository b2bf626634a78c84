"""Reads the Emblazer over the accessibility bus as a screen reader does, while driving it from
the keyboard alone: Alt+E, P opens the paste dialog, Enter is Paste All; Alt+E, V, Space and
Enter preview the first form.

    atspi_read.py PID FORMS_DIR EXPECTED_REPORT NAME...

Checks the dialog's name, where its focus starts, its list's name, folder, entries and
multi-selection, then that the report pane has the focus after the batch (a focus event came
for it) and that its text is the expected report, then that the preview is focused with its
form's name and the report's words for it. Exits 1 with a line saying what differed.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

pid = int(sys.argv[1])
forms_dir = sys.argv[2]
with open(sys.argv[3], encoding="latin-1") as f:
    expected_report = f.read()
names = sys.argv[4:]

focus_events = []  # (role, name) of every object that gained the focus


def on_focus(event):
    if event.type.startswith("focus") or event.detail1 == 1:
        try:
            focus_events.append((event.source.getRole(), event.source.name))
        except Exception:  # the object may be gone already
            pass


# What a reader listens to; the toolkit sends only the kinds of event someone listens to.
pyatspi.Registry.registerEventListener(on_focus, "focus:", "object:state-changed:focused")


def fail(text):
    print("atspi: FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def poll(find, seconds):
    """Calls find() while events are delivered, until it gives something or time is up."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while GLib.MainContext.default().iteration(False):
            pass
        try:
            found = find()
        except Exception:  # a window that goes while it is read
            found = None
        if found:
            return found
        time.sleep(0.05)
    return None


def wait_for(what, find, seconds=15):
    found = poll(find, seconds)
    if not found:
        fail("timed out waiting for " + what)
    return found


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def has(acc, state):
    return acc.getState().contains(state)


def walk(acc):
    yield acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def the_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def top(role, name=None):
    app = the_app()
    if app is None:
        return None
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is None or window.getRole() != role or not has(window, pyatspi.STATE_VISIBLE):
            continue
        if name is None or window.name == name:
            return window
    return None


def focused_in(window):
    for acc in walk(window):
        if has(acc, pyatspi.STATE_FOCUSED):
            return acc
    return None


def lines(text):
    """Report lines without line ends, trailing blanks and empty lines, as the pane shows them."""
    return [line.rstrip() for line in text.replace("\r", "").split("\n") if line.strip()]


# ---- The main window, active --------------------------------------------------------------
frame = wait_for("the main window on the bus", lambda: top(pyatspi.ROLE_FRAME, "Tabulon Emblazer "))
wait_for("the main window to be active", lambda: has(frame, pyatspi.STATE_ACTIVE))

# ---- Edit, Paste from the keyboard ---------------------------------------------------------
def open_menu(keys, item):
    """Presses keys until the menu item shows (a menu is a window of its own)."""
    def showing():
        for acc in walk(the_app()):
            if acc.getRole() == pyatspi.ROLE_MENU_ITEM and acc.name == item:
                if has(acc, pyatspi.STATE_SHOWING):
                    return acc
        return None
    for attempt in range(3):  # a key pressed before the window has the focus is lost
        key(keys)
        found = poll(showing, 3)
        if found:
            return found
        key("Escape")
    fail("%s did not open the menu with %r" % (keys, item))


paste = open_menu("alt+e", "Paste")
actions = paste.queryAction()
bindings = [actions.getKeyBinding(i) for i in range(actions.nActions)]
if not any("Ctrl+V" in b for b in bindings):
    fail("the Paste item reports the key bindings %r, without Ctrl+V" % bindings)
key("p")

dialog = wait_for('the dialog "Paste Logo"', lambda: top(pyatspi.ROLE_DIALOG, "Paste Logo"))
focus = wait_for("the focus in the paste dialog", lambda: focused_in(dialog))
if focus.getRole() != pyatspi.ROLE_PUSH_BUTTON or focus.name != "Paste All":
    fail("the paste dialog opens with the focus on %s %r" % (focus.getRoleName(), focus.name))

lists = [acc for acc in walk(dialog) if acc.getRole() == pyatspi.ROLE_LIST]
if len(lists) != 1:
    fail("the paste dialog shows %d lists" % len(lists))
files = lists[0]
if files.name != "Files in":
    fail("the list is named %r" % files.name)
if not files.description.endswith("forms"):
    fail("the list's description %r is not the forms folder" % files.description)
if not has(files, pyatspi.STATE_MULTISELECTABLE):
    fail("the list does not say that several entries may be selected")
entries = [files.getChildAtIndex(i).name for i in range(files.childCount)]
if entries[: len(names)] != names:
    fail("the list reads %r, not the forms %r first" % (entries, names))
print("atspi: Paste keys %r; dialog %r, list %r in %r, focus on %r"
      % (bindings, dialog.name, files.name, files.description, focus.name), file=sys.stderr)

# ---- Paste All; the report pane takes the focus ---------------------------------------------
focus_events.clear()
key("Return")
wait_for("the paste dialog to end", lambda: top(pyatspi.ROLE_DIALOG, "Paste Logo") is None,
         seconds=30)
pane = wait_for("the focus on the report pane", lambda: focused_in(frame))
if pane.getRole() != pyatspi.ROLE_TEXT:
    fail("after Paste All the focus is on %s %r, not the report pane"
         % (pane.getRoleName(), pane.name))
wait_for("a focus event for the report pane",
         lambda: any(role == pyatspi.ROLE_TEXT for role, _ in focus_events), seconds=5)
text = pane.queryText()
shown = text.getText(0, -1)
if lines(shown) != lines(expected_report):
    fail("the pane reads %r, not %r" % (lines(shown), lines(expected_report)))
first, _, _ = text.getTextAtOffset(text.caretOffset, pyatspi.TEXT_BOUNDARY_LINE_START)
if first.rstrip() != lines(expected_report)[0]:
    fail("the line at the caret is %r, not the report's first line" % first)
if not has(pane, pyatspi.STATE_EDITABLE):
    fail("the report pane is no longer editable")
print("atspi: report pane focused, %d lines read, first %r" % (len(lines(shown)), first.rstrip()),
      file=sys.stderr)

# ---- Edit, View of the first form: the preview is read as it appears --------------------------
open_menu("alt+e", "View")
key("v")
dialog = wait_for('the dialog "View Logo"', lambda: top(pyatspi.ROLE_DIALOG, "View Logo"))
focus = wait_for("the focus in the view dialog", lambda: focused_in(dialog))
if focus.getRole() not in (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_ITEM):
    fail("the view dialog opens with the focus on %s %r" % (focus.getRoleName(), focus.name))
key("space")  # selects the first form, where the focus starts
key("Return")
preview = wait_for("the focus on the preview", lambda: focused_in(frame))
said = lines(expected_report)[0][15:]  # the report's words for the first form
if (preview.getRole() != pyatspi.ROLE_IMAGE or preview.name != "Preview of " + names[0]
        or not preview.description.endswith(said)):
    fail("after View the focus is on %s %r (%r)"
         % (preview.getRoleName(), preview.name, preview.description))
print("atspi: preview %r, %r" % (preview.name, preview.description), file=sys.stderr)

# ---- File, Exit -------------------------------------------------------------------------------
open_menu("alt+f", "Exit")
key("x")
