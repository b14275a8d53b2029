#!/usr/bin/python3
# The Qt dialog as a screen reader sees it: a whole update over the simulated receiver, done through the
# AT-SPI tree alone (names, states, values, actions and events; no pixels, no mouse), or one failure read
# back from its box. Needs an X display, a D-Bus session bus with the AT-SPI registry, and
# QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 in the environment; tests/gui/atspi_update.sh sets that up.
#
#   atspi_update.py SIM_PROGRAM en|zh update|lost-chunk
#
# Prints what the tree showed, one line each, and exits 0 when everything read as it should, 1 otherwise.
import os
import re
import signal
import subprocess
import sys
import tempfile
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dialog_driver import (Atspi, Failed, GLib, app_of, descendants, expect, find, has, lead, say,  # noqa: E402
                           showing, states, table, visible, windows)
import dialog_driver  # noqa: E402

_TABLE = table()


def _texts(language):
    t = _TABLE[language]
    return {
        "button": t["TXT_USB_UPDATE"],
        "progress": t["TXT_PROGRESS_NAME"],
        "progress_description": t["TXT_PROGRESS_DESCRIPTION"],
        "button_description": t["TXT_BUTTON_DESCRIPTION"],
        "info_description": t["TXT_INFO_DESCRIPTION"],
        "instructions": lead(t["TXT_INSTRUCTIONS"]).strip(),
        "access_denied": lead(t["TXT_ACCESS_DENIED_LINUX"]),
        # The product note is the dialog's own, not the table's: English only.
        "note": "For Vorlix 2nd gen Torvane C 2.4G Wired Controller only" if language == "en" else "",
        "upgraded": t["TXT_UPGRADED"],
        "ok": t["TXT_OK"],
        # Qt's own label of the file dialog's filter, in Qt's translation for Chinese.
        "filter_label": "Files of type" if language == "en" else "文件类型",
        "confirmation": [t["TXT_NEW_FIRMWARE"], "2.15", t["TXT_CURRENT_IS"], "2.10"],
        # The failure's cause, and the support log's line, which is behind the box's details button.
        "lost_chunk": [lead(t["TXT_STOPPED_ANSWERING"]).strip(), lead(t["TXT_SUPPORT_LOG"]).strip()],
    }


TITLE = _TABLE["en"]["TXT_TITLE"]
TEXTS = {language: _texts(language) for language in dialog_driver.LANGUAGES}
# Bounds for waits that end on what they wait for; generous for a sanitizer build on a busy machine.
APPEAR_S = 60
UPDATE_S = 180


def wait_for(what, predicate, bound=APPEAR_S):
    return dialog_driver.wait_for(what, predicate, bound)


def press(node, action_name=None):
    if not has(node, "Action"):
        raise Failed(f"{node.get_name()!r} has no Action interface")
    index = 0
    if action_name is not None:
        with warnings.catch_warnings():
            # Deprecated, but the one call that gives an action's name unlocalised.
            warnings.simplefilter("ignore", DeprecationWarning)
            names = [node.get_action_name(i) for i in range(node.get_n_actions())]
        if action_name not in names:
            raise Failed(f"{node.get_name()!r} has no action {action_name!r} (only {names})")
        index = names.index(action_name)
    node.do_action(index)


def gone(node):
    try:
        return not showing(node)
    except GLib.Error:
        return True  # the object is no more


def labels_text(window):
    return "\n".join(n.get_name() or "" for n in descendants(window) if n.get_role() == Atspi.Role.LABEL)


class Events:
    """The events a screen reader would hear, from objects of the program under test."""

    KINDS = ("object:property-change:accessible-name", "object:property-change:accessible-value",
             "object:state-changed:showing")

    def __init__(self, pid):
        self.pid = pid
        self.seen = []
        self.listener = Atspi.EventListener.new(self.on_event)
        for kind in self.KINDS:
            self.listener.register(kind)

    def on_event(self, event):
        try:
            source = event.source
            if source.get_process_id() != self.pid:
                return
            name = source.get_name() or ""
            role = source.get_role()
            value = None
            if event.type == "object:property-change:accessible-value" and has(source, "Value"):
                value = source.get_current_value()
            self.seen.append((event.type, role, name, event.detail1, value))
        except GLib.Error:
            pass

    def of(self, kind, role=None, contains=None):
        return [e for e in self.seen
                if e[0] == kind and (role is None or e[1] == role) and (contains is None or contains in e[2])]


def run(sim, lang, scenario):
    texts = TEXTS[lang]
    env = dict(os.environ)
    env["LANGUAGE"] = "zh_CN" if lang == "zh" else "en_US"
    env["LC_ALL"] = "C.UTF-8"
    env.setdefault("XDG_STATE_HOME", tempfile.mkdtemp(prefix="vorlix-state-"))
    args = [sim]
    denied = None
    if scenario == "update":
        # The receiver cannot be opened until the notice line has said so; then it makes room for the
        # instructions again, and both changes are announced. The refusal ends when this driver has seen the
        # notice, not after a time that a slow start could outlast.
        denied = tempfile.NamedTemporaryFile(prefix="vorlix-denied-", delete=False)
        denied.close()
        args += ["--access-denied-while", denied.name]
    else:
        args += ["--sample-kib", "8", "--fault", "no-reply:write:90"]
    stderr = tempfile.NamedTemporaryFile(prefix="vorlix-sim-", suffix=".stderr", delete=False)
    proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=stderr)
    try:
        events = Events(proc.pid)
        check(proc, stderr.name, texts, scenario, events, denied and denied.name)
    finally:
        if denied and os.path.exists(denied.name):
            os.unlink(denied.name)
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if os.environ.get("ATSPI_KEEP_LOG"):
            say(f"program's log: {stderr.name}")
        else:
            os.unlink(stderr.name)


def check(proc, stderr_path, texts, scenario, events, denied):
    app = wait_for("the program in the accessibility tree", lambda: app_of(proc.pid))
    dialog = wait_for(f"a window named {TITLE!r}",
                      lambda: next((w for w in windows(app) if w.get_name() == TITLE), None))
    say(f"window: role {dialog.get_role_name()!r}, name {dialog.get_name()!r}")

    progress = wait_for("the progress bar", lambda: find(dialog, Atspi.Role.PROGRESS_BAR))
    expect(progress.get_name() == texts["progress"], f"progress bar named {progress.get_name()!r}")
    expect(progress.get_description() == texts["progress_description"],
           f"progress bar described {progress.get_description()!r}")
    expect(has(progress, "Value"), "the progress bar has a Value interface")
    bar = (progress.get_minimum_value(), progress.get_maximum_value(), progress.get_current_value())
    expect(bar == (0, 100, 0), f"progress bar range {bar[0]}-{bar[1]}, value {bar[2]}")

    button = wait_for("the update button", lambda: find(dialog, Atspi.Role.PUSH_BUTTON, texts["button"]))
    expect(button.get_description() == texts["button_description"],
           f"button described {button.get_description()!r}")
    info = find(dialog, Atspi.Role.LABEL, contains=texts["instructions"]) or find(
        dialog, Atspi.Role.LABEL, contains=texts["access_denied"])
    expect(info is not None, "a label with the instructions or the access notice")
    expect(info.get_description() == texts["info_description"], f"notice line described {info.get_description()!r}")
    if texts["note"]:
        note = find(dialog, Atspi.Role.LABEL, texts["note"])
        expect(note is not None and showing(note), f"product note {texts['note']!r}")
    else:
        expect(find(dialog, Atspi.Role.LABEL, contains="Vorlix 2nd gen") is None, "no product note")
    upgraded = find(dialog, Atspi.Role.LABEL, texts["upgraded"])
    expect(upgraded is not None and not showing(upgraded), "the upgraded label is there but not shown")

    if scenario == "update":
        wait_for("the access notice in the notice line", lambda: texts["access_denied"] in (info.get_name() or ""))
        say(f"notice line: {info.get_name().splitlines()[0]!r}")
        expect(not states(button).contains(Atspi.StateType.ENABLED), "the button is disabled while access is denied")
        os.unlink(denied)
        wait_for("the instructions back in the notice line",
                 lambda: (info.get_name() or "").startswith(texts["instructions"]))
        heard = wait_for("the notice line's changes announced", lambda: len(
            events.of("object:property-change:accessible-name", Atspi.Role.LABEL)) >= 2 and events.of(
                "object:property-change:accessible-name", Atspi.Role.LABEL))
        say(f"announced: {[e[2].splitlines()[0] for e in heard]}")
        expect(any(texts["access_denied"] in e[2] for e in heard), "the access notice was announced")
        expect(any(e[2].startswith(texts["instructions"]) for e in heard), "the instructions were announced")

    wait_for("the button enabled", lambda: states(button).contains(Atspi.StateType.ENABLED))
    button_states = states(button)
    expect(button_states.contains(Atspi.StateType.FOCUSABLE), "the button is focusable")
    expect(button_states.contains(Atspi.StateType.FOCUSED), "the enabled button has the focus")
    say(f"button: name {button.get_name()!r}, enabled, focused")
    press(button, "Press")
    say("pressed the button through its Action interface")

    file_dialog = wait_for("the file dialog", lambda: next(
        (w for w in windows(app) if w.get_name() != TITLE and find(w, Atspi.Role.TEXT)), None))
    say(f"file dialog: role {file_dialog.get_role_name()!r}, name {file_dialog.get_name()!r}")
    filters = [n.get_name() for n in descendants(file_dialog) if n.get_role() == Atspi.Role.COMBO_BOX]
    expect(any("*.dat" in (f or "") for f in filters), f"the file dialog offers *.dat ({filters})")
    filter_box = next(n for n in descendants(file_dialog)
                      if n.get_role() == Atspi.Role.COMBO_BOX and "*.dat" in (n.get_name() or ""))
    labels = [r.get_target(i).get_name() for r in filter_box.get_relation_set()
              if r.get_relation_type() == Atspi.RelationType.LABELLED_BY for i in range(r.get_n_targets())]
    expect(any(texts["filter_label"] in (label or "") for label in labels),
           f"the filter is labelled ({labels})")
    sample = wait_for("the sample firmware's path", lambda: re.search(
        r"^sample firmware: (.*)$", open(stderr_path, encoding="utf-8").read(), re.M)).group(1)
    boxes = [n for n in descendants(file_dialog)
             if n.get_role() == Atspi.Role.TEXT and states(n).contains(Atspi.StateType.EDITABLE)]
    # The file name box has the focus when the dialog opens.
    name_box = next((n for n in boxes if states(n).contains(Atspi.StateType.FOCUSED)), boxes[0] if boxes else None)
    expect(name_box is not None, "the file dialog has a file name box")
    expect(has(name_box, "EditableText") and name_box.set_text_contents(sample),
           "typed the path into the file name box")
    say(f"typed {sample}")
    open_button = next((n for n in descendants(file_dialog) if n.get_role() == Atspi.Role.PUSH_BUTTON and
                        (n.get_name() or "").replace("&", "") in ("Open", "打开", "打开(O)")), None)
    expect(open_button is not None, "the file dialog has an Open button (its buttons: %s)" % [
        n.get_name() for n in descendants(file_dialog) if n.get_role() == Atspi.Role.PUSH_BUTTON])
    press(open_button)

    confirmation = wait_for("the confirmation", lambda: next(
        (w for w in windows(app) if w is not dialog and w.get_name() == TITLE and w.get_role() != dialog.get_role()
         or (w.get_name() == TITLE and find(w, Atspi.Role.PUSH_BUTTON, texts["ok"]))), None))
    question = labels_text(confirmation)
    say(f"confirmation: role {confirmation.get_role_name()!r}, text {question.strip()!r}")
    expected = texts["confirmation"] if scenario == "update" else texts["confirmation"][:2]
    expect(all(part in question for part in expected), f"the confirmation names {expected}")
    ok = find(confirmation, Atspi.Role.PUSH_BUTTON, texts["ok"])
    expect(ok is not None and states(ok).contains(Atspi.StateType.FOCUSED), "the confirmation's OK has the focus")
    press(ok)
    wait_for("the confirmation closed", lambda: gone(confirmation))

    # The bar while the image goes out, read as often as the tree allows.
    readings = set()

    def finished():
        readings.add(progress.get_current_value())
        return next((w for w in windows(app) if w is not dialog and w.get_name() == TITLE), None)

    box = wait_for("the box after the update", finished, UPDATE_S)
    moving = sorted(v for v in readings if 0 < v < 100)
    say(f"progress read while moving: {len(moving)} values between 0 and 100, e.g. {moving[:3]}...{moving[-3:]}")
    expect(moving, "the progress bar was read between 0 and 100 while the image went out")
    changes = [e[4] for e in events.of("object:property-change:accessible-value", Atspi.Role.PROGRESS_BAR)]
    say(f"progress announced {len(changes)} times")
    expect(changes and all(v is not None and v == int(v) for v in changes), "the bar's values are whole percents")
    expect(len(changes) <= 2 * 101, f"the bar announced no more than its percents ({len(changes)} changes)")

    message = labels_text(box)
    say(f"box: role {box.get_role_name()!r}, text {' '.join(message.split())!r}")
    if scenario == "update":
        expect(texts["upgraded"] in message, "the success message says the firmware was upgraded")
    else:
        cause, support = texts["lost_chunk"]
        expect(cause in message, f"the failure box says {cause!r}")
        # The support log's path is not in the text a screen reader reads out, but behind the details button.
        expect(support not in message, f"the box's text leaves {support!r} to its details")
        others = [n for n in descendants(box) if n.get_role() == Atspi.Role.PUSH_BUTTON and n.get_name() != texts["ok"]]
        expect(others, "the box has a button for its details")
    ok = find(box, Atspi.Role.PUSH_BUTTON, texts["ok"])
    expect(ok is not None and states(ok).contains(Atspi.StateType.FOCUSED), "the box's OK has the focus")
    press(ok)

    if scenario == "update":
        # Found again: the label's accessible object is made anew when it appears, so that a screen reader
        # that read its states while it was hidden reads them afresh.
        upgraded = wait_for("the upgraded label shown", lambda: next(
            (n for n in descendants(dialog)
             if n.get_role() == Atspi.Role.LABEL and n.get_name() == texts["upgraded"] and showing(n)), None))
        say(f"upgraded label: {upgraded.get_name()!r}, showing")
        # A screen reader reviews only what is both showing and visible.
        expect(visible(upgraded), "the upgraded label is visible as well as showing")
        heard = wait_for("the upgraded label announced", lambda: events.of(
            "object:state-changed:showing", Atspi.Role.LABEL, texts["upgraded"]) and events.of(
                "object:property-change:accessible-name", Atspi.Role.LABEL, texts["upgraded"]))
        say(f"announced: {len(heard)} name change(s) of the upgraded label, and its showing")
        wait_for("the button enabled again for the upgraded receiver",
                 lambda: states(button).contains(Atspi.StateType.ENABLED))
    else:
        wait_for("the bar back at 0", lambda: progress.get_current_value() == 0)
        wait_for("the button enabled for another try", lambda: states(button).contains(Atspi.StateType.ENABLED))
        say("bar back at 0, button enabled again")


def main():
    return dialog_driver.main("atspi_update.py", run)


if __name__ == "__main__":
    sys.exit(main())
