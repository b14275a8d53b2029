# What the two drivers of the Qt dialog share: tests/gui/atspi_update.py, which works the accessibility tree
# itself, and tests/gui/orca_update.py, which presses keys and listens to the screen reader. The dialog's texts
# as the build writes them from the string table, waits that end on what they wait for, and the program's
# objects in the accessibility tree.
import json
import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

LANGUAGES = ("en", "zh")
SCENARIOS = ("update", "lost-chunk")


def table():
    """The string table's texts, {"en": {"TXT_...": text}, "zh": {...}}, as the build writes them
    (tests/win32/dialog_names.cmake) to the file DIALOG_TEXTS names."""
    path = os.environ.get("DIALOG_TEXTS")
    if not path:
        raise SystemExit("DIALOG_TEXTS names no file: the build writes it (target gui_dialog_texts)")
    with open(path, encoding="utf-8") as file:
        return json.load(file)


def lead(text):
    """The part of a text before its first placeholder or line break: what is shown whatever fills it."""
    return text.split("%1")[0].split("\n")[0]


class Failed(Exception):
    pass


def say(line):
    print(line, flush=True)


def expect(condition, what):
    if not condition:
        raise Failed(what)


def pump():
    # Event listeners are called from the default main context.
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, predicate, bound, step=0.05):
    """Calls `predicate` until it gives something true, and returns that; fails after `bound` seconds."""
    deadline = time.monotonic() + bound
    while True:
        pump()
        try:
            found = predicate()
        except GLib.Error:
            found = None  # an object that went away while it was read
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failed(f"{what}: not within {bound} s")
        time.sleep(step)


def children(node):
    try:
        return [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except GLib.Error:
        return []


def descendants(node):
    for child in children(node):
        if child is None:
            continue
        yield child
        yield from descendants(child)


def states(node):
    return node.get_state_set()


def showing(node):
    return states(node).contains(Atspi.StateType.SHOWING)


def visible(node):
    return states(node).contains(Atspi.StateType.VISIBLE)


def app_of(pid):
    """The application the process `pid` shows in the accessibility tree, or None."""
    for app in children(Atspi.get_desktop(0)):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            pass
    return None


def windows(app):
    """The application's windows that are showing."""
    found = []
    for window in children(app):
        try:
            if window is not None and showing(window):
                found.append(window)
        except GLib.Error:
            pass  # closed meanwhile
    return found


def find(root, role, name=None, contains=None):
    for node in descendants(root):
        if node.get_role() != role:
            continue
        node_name = node.get_name() or ""
        if name is not None and node_name != name:
            continue
        if contains is not None and contains not in node_name:
            continue
        return node
    return None


def has(node, interface):
    return interface in node.get_interfaces()


def main(program, run):
    """The drivers' command line: PROGRAM SIM_PROGRAM en|zh update|lost-chunk. Runs `run(sim, lang, scenario)`
    and exits 0 when it returns, 1 when it raised Failed."""
    if len(sys.argv) != 4 or sys.argv[2] not in LANGUAGES or sys.argv[3] not in SCENARIOS:
        print(f"usage: {program} SIM_PROGRAM en|zh update|lost-chunk", file=sys.stderr)
        return 2
    Atspi.init()
    sim, lang, scenario = sys.argv[1:]
    try:
        run(sim, lang, scenario)
    except Failed as failure:
        say(f"FAILED ({lang} {scenario}): {failure}")
        return 1
    say(f"passed ({lang} {scenario})")
    return 0
