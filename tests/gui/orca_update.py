#!/usr/bin/python3
# The Qt dialog driven by the keyboard alone with the screen reader running, judged by what the screen reader
# said (its debug log) and when a listener would have heard it. tests/gui/orca_update.sh sets up the world.
#
#   orca_update.py SIM_PROGRAM en|zh update|lost-chunk
#
# update: the receiver cannot be opened until the notice is heard (it must be heard when it appears), then a whole
# update; the write's start and its first value soon after it, the bar's name and percent on where-am-I during
# the write, "100 percent" before the success box and the upgraded line after it must be heard, and the
# reader's flat review must find the upgraded line in the window afterwards. lost-chunk: the receiver stops
# answering during the write; the failure box must be heard, cause first, within its bound, without the
# support log's path read aloud.
# Prints the transcript (when each utterance would be heard) and exits 0 when everything was heard as it
# should be, 1 otherwise.
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dialog_driver  # noqa: E402
from dialog_driver import Atspi, Failed, GLib, expect, lead, say, windows  # noqa: E402,F401
import orca_speech  # noqa: E402

from gi.repository import Gio  # noqa: E402

_TABLE = dialog_driver.table()


def _texts(language):
    """What the reader must be heard to say: the dialog's texts from the string table, and the reader's and Qt's
    own words around them."""
    t = _TABLE[language]
    zh = language == "zh"
    return {
        # The reader's own greeting, and how it says the bar's value at its end.
        "reader_on": "屏幕阅读器" if zh else "Screen reader on",
        "write_done": "百分之 100" if zh else "100 percent",
        # Qt's label of the file dialog's name field, in its Chinese translation.
        "file_dialog": "文件名称" if zh else "File name:",
        # The sample receiver's version, which the confirmation names.
        "confirmation": "2.10",
        "title": t["TXT_TITLE"],
        "button": t["TXT_USB_UPDATE"],
        "access_denied": lead(t["TXT_ACCESS_DENIED_LINUX"]),
        "upgraded": t["TXT_UPGRADED"],
        # The bar's name during the write.
        "writing": t["TXT_WRITE_STARTED"],
        "cause": lead(t["TXT_STOPPED_ANSWERING"]).strip(),
        "support": lead(t["TXT_SUPPORT_LOG"]).strip().rstrip(":："),
        "ok": t["TXT_OK"],
    }


TEXTS = {language: _texts(language) for language in dialog_driver.LANGUAGES}
# Bounds for waits that end on what they wait for; generous for a sanitizer build on a busy machine.
APPEAR_S = 60
UPDATE_S = 150
START_S = 180  # the reader's own start, which it bounds at 150 s (tests/gui/orca_run.py)
STEP_S = 0.1
# What the user must hear, and how soon.
NOTICE_HEARD_S = 10  # the access notice, from the window's first words
FIRST_VALUE_S = 5  # a percent, from the write's start
FAILURE_BOX_S = 15  # the failure box, from its first words to its OK button, in English
# The update case's image, large enough for where-am-I during the write: with the four cases side by side
# its write took 40 s (English) and 44 s (Chinese) here, and where-am-I (asked once the bar's name and
# description were heard) was answered 12 s and 15 s after the write's start. Twice those times on a machine
# twice as slow still leave the write running.
WRITE_KIB = 384
# Where-am-I (KP_Enter) is the reader's own key. A key pressed on the X screen goes to the program, whose
# accessibility bridge asks the registry, and the registry the reader, whether the reader takes it; Qt's bridge
# waits 0.1 s for the answer and then hands the key to the program as well, where KP_Enter is Return and
# closes the box. Beside builds and the other cases that answer took 0.14 to 0.41 s even with the reader idle
# (the time goes to the X server, the program and the registry), so no wait makes the key safe. The rig hands
# the reader's key to the registry as the bridge does: the reader receives and answers it as it would the
# pressed key, and the program never sees it. It is handed over once the reader is idle (everything it said
# heard, its log unchanged for IDLE_S, its bus connections answering a ping within PING_S, PINGS times
# running), so that what where-am-I says follows what came before.
IDLE_S = 1.0
PING_S = 0.03
PINGS = 3
# KP_Enter as the bridge describes it: its keysym, its key code on the virtual screen's keyboard, the text.
WHERE_AM_I = (0xFF8D, 104, "Return")
# Keypad 7 without Num Lock (KP_Home): the reader's flat review moves to the line above and reads it.
REVIEW_LINE_ABOVE = (0xFF95, 79, "")
# The window's lines from the button up to the bar: the product note, the upgraded line, the instructions'
# lines. More than that and the review has passed the bar.
REVIEW_LINES = 12

KEYS = {"space": 0x20, "Return": 0xFF0D}


def key(name):
    Atspi.generate_keyboard_event(KEYS[name], None, Atspi.KeySynthType.PRESSRELEASE | Atspi.KeySynthType.SYM)


def type_text(text):
    Atspi.generate_keyboard_event(0, text, Atspi.KeySynthType.STRING)


class ReaderBus:
    """The accessibility bus as the screen reader uses it: its connections there, and the registry that hands
    it keys."""

    def __init__(self, pid):
        self.pid = pid
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                    GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def _call(self, name, path, interface, method, args=None, reply=None):
        return self.bus.call_sync(name, path, interface, method, args, reply and GLib.VariantType(reply),
                                  Gio.DBusCallFlags.NONE, 10000, None)

    def names(self):
        names = self._call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                           reply="(as)").unpack()[0]
        mine = []
        for name in names:
            if not name.startswith(":"):
                continue
            try:
                pid = self._call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)").unpack()[0]
            except GLib.Error:
                continue  # gone meanwhile
            if pid == self.pid:
                mine.append(name)
        return mine

    def answer_s(self):
        """The longest time one of the reader's connections took to answer a ping (its main loop was free)."""
        names = self.names()
        if not names:
            raise Failed("the screen reader has no connection to the accessibility bus")
        worst = 0.0
        for name in names:
            start = time.monotonic()
            self._call(name, "/", "org.freedesktop.DBus.Peer", "Ping")
            worst = max(worst, time.monotonic() - start)
        return worst

    def reader_key(self, keysym, code, text):
        """Hands a key press and its release to the registry as a program's accessibility bridge does, and
        returns whether the reader took the key."""
        taken = False
        for kind in (0, 1):  # pressed, released
            stamp = int(time.monotonic() * 1000) & 0x7FFFFFFF
            event = GLib.Variant("((uiiiisb))", ((kind, keysym, code, 0, stamp, text, False),))
            answer = self._call("org.a11y.atspi.Registry", "/org/a11y/atspi/registry/deviceeventcontroller",
                                "org.a11y.atspi.DeviceEventController", "NotifyListenersSync", event, "(b)")
            taken = taken or (kind == 0 and answer.unpack()[0])
        return taken


class Reader:
    """The screen reader's log, read as it grows."""

    def __init__(self, path, lang, pid):
        self.path = path
        self.lang = lang
        self.pid = pid
        self._bus = None

    def said(self):
        try:
            return orca_speech.said(self.path)
        except FileNotFoundError:
            return []

    def wait_said(self, what, contains, after=0, bound=APPEAR_S):
        """Waits until an utterance after the first `after` ones contains `contains`; returns the count then."""
        deadline = time.monotonic() + bound
        while True:
            texts = self.said()
            for i in range(after, len(texts)):
                if contains in texts[i]:
                    return i + 1
            if time.monotonic() > deadline:
                raise Failed(f"{what}: {contains!r} not said within {bound} s")
            time.sleep(STEP_S)

    def heard(self):
        return orca_speech.heard(self.path, self.lang)

    def press_reader_key(self, what, name, described, bound=APPEAR_S, busy=False):
        """Hands the reader one of its own keys (`described` as the bridge describes it, `name` its keyval's
        name in the log) once it is idle, and returns what it said while it dealt with that key."""
        self.wait_idle(f"before {what}", busy=busy)
        sent = orca_speech.seconds_today()
        expect(self.bus().reader_key(*described), f"{what}: the reader did not take the key")
        deadline = time.monotonic() + bound
        while (answered := orca_speech.key_command(self.path, name, sent)) is None:
            if time.monotonic() > deadline:
                raise Failed(f"{what}: the reader had not dealt with the key after {bound} s")
            time.sleep(STEP_S)
        return [u for u in self.heard() if answered[0] <= u.logged <= answered[1]]

    def wait_typed(self, what, text, since, bound=APPEAR_S):
        """Waits until the reader was told that a text field took `text`'s last character at its place."""
        # The field is "[DEAD]" in the log when the program, busy beside builds, did not answer the reader's
        # question about it in time; the event is the field's all the same.
        pattern = (r"EVENT MANAGER: object:text-changed:insert for \[(text \||DEAD\]).*\(" + str(len(text) - 1)
                   + r", 1, " + re.escape(text[-1]) + r"\)$")
        deadline = time.monotonic() + bound
        while True:
            try:
                if orca_speech.first_match(self.path, pattern, since) is not None:
                    return
            except FileNotFoundError:
                pass
            if time.monotonic() > deadline:
                raise Failed(f"{what}: {text!r} not typed within {bound} s")
            time.sleep(STEP_S)

    def wait_quiet(self, what, bound=APPEAR_S):
        """Waits until everything said so far has been heard, as a listener does before the next key."""
        deadline = time.monotonic() + bound
        while True:
            heard = self.heard()
            if not heard or orca_speech.seconds_today() >= max(u.end for u in heard) + 0.3:
                return
            if time.monotonic() > deadline:
                raise Failed(f"{what}: the reader still speaking after {bound} s")
            time.sleep(STEP_S)

    def bus(self):
        if self._bus is None:
            self._bus = ReaderBus(self.pid)
        return self._bus

    def wait_idle(self, what, bound=APPEAR_S, busy=False):
        """Waits until the reader would answer a key at once: all it said heard, nothing logged for IDLE_S
        (every event dealt with) and its connections answering pings at once. Returns how long it waited.
        `busy`: the program keeps sending events (the bar during the write), so the log never stands still;
        the speech heard and the pings answered are enough."""
        start = time.monotonic()
        deadline = start + bound
        worst = None
        while True:
            self.wait_quiet(what, max(1.0, deadline - time.monotonic()))
            size = os.path.getsize(self.path)
            changed = time.monotonic()
            while not busy and time.monotonic() - changed < IDLE_S and time.monotonic() < deadline:
                time.sleep(STEP_S)
                if os.path.getsize(self.path) != size:
                    size = os.path.getsize(self.path)
                    changed = time.monotonic()
            if busy or time.monotonic() - changed >= IDLE_S:
                pings = [self.bus().answer_s() for _ in range(PINGS)]
                worst = max(pings)
                if worst <= PING_S:
                    return time.monotonic() - start
            if time.monotonic() > deadline:
                detail = f"its slowest ping answer {worst:.3f} s" if worst is not None else "its log still growing"
                raise Failed(f"{what}: rig fault, not the dialog's: the screen reader was not idle within {bound} s "
                             f"({detail})")
            time.sleep(STEP_S)


def showing_windows(pid):
    app = dialog_driver.app_of(pid)
    return len(windows(app)) if app is not None else 0


def ask_again(reader, program, what, contains):
    """Where-am-I on the box's button tells the box's text again."""
    waited = reader.wait_idle(f"before asking where in {what}")
    windows = showing_windows(program)
    n = len(reader.said())
    sent = orca_speech.seconds_today()
    expect(reader.bus().reader_key(*WHERE_AM_I), f"{what}: the reader did not take the where-am-I key")
    reader.wait_said(f"{what} asked again", contains, n)
    reader.wait_quiet(f"{what} told again")
    expect(showing_windows(program) == windows, f"{what}: closed by the where-am-I key, which the program never got")
    answered = orca_speech.key_answered(reader.path, "KP_Enter", sent)
    if answered is not None:
        say(f"where-am-I in {what}: the reader took the key up {answered[0] - sent:.3f} s after it was handed "
            f"over and answered {answered[1] - answered[0]:.3f} s later (after {waited:.1f} s waiting for it to "
            "be idle)")


def where_during_write(reader, texts, since, number):
    """Where-am-I during the write tells the bar's name and how far the write is."""
    reader.wait_said("the write's start", texts["writing"], since, UPDATE_S)
    answer = reader.press_reader_key("where-am-I during the write", "KP_Enter", WHERE_AM_I, busy=True)
    told = " ".join(u.text for u in answer)
    if texts["upgraded"] in " ".join(reader.said()[since:]) and texts["writing"] not in told:
        raise Failed(f"rig fault, not the dialog's: the write was over before where-am-I was answered ({told!r}); "
                     "the sample is too small for this machine")
    expect(texts["writing"] in told and number.search(told),
           f"where-am-I during the write tells the bar's name and a percent ({told!r})")
    say(f"where-am-I during the write: {told!r}")


def review_up(reader, what, wanted, top):
    """Moves the reader's flat review up the window from the focus, a line at a time, each heard before the
    next key, until a line says `wanted`. Fails when the window's top line (the bar, matching `top`) comes
    first: the review passed over where `wanted` is shown."""
    lines = []
    for _ in range(REVIEW_LINES):
        said = reader.press_reader_key(f"flat review in {what}", "KP_Home", REVIEW_LINE_ABOVE)
        line = " ".join(u.text for u in said)
        lines.append(line)
        if wanted in line:
            return lines
        if top.search(line):
            break
    raise Failed(f"{what}: flat review did not find {wanted!r} (the lines from the focus up: {lines})")


def box_opening(heard, since, words, title):
    """The first words of the first box after `since` that says `words`: the box's name, said just before, or
    that utterance itself."""
    i = next(i for i, u in enumerate(heard) if u.logged >= since and words in u.text)
    before = heard[i - 1] if i > 0 else None
    if before and before.logged >= since and title in before.text and heard[i].logged - before.logged < 1.0:
        return before
    return heard[i]


def first(heard, contains, since=0.0):
    return next((u for u in heard if u.logged >= since and contains in u.text), None)


def run(sim, lang, scenario, world):
    texts = TEXTS[lang]
    log = os.path.join(world, "orca.log")
    reader_proc = subprocess.Popen(
        ["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)), "orca_run.py"), log,
         os.path.join(world, "prefs")],
        stdout=open(os.path.join(world, "orca-out.log"), "w"), stderr=subprocess.STDOUT)
    reader = Reader(log, lang, reader_proc.pid)
    sim_proc = None
    try:
        reader.wait_said("the screen reader's start", texts["reader_on"], bound=START_S)
        args = [sim]
        # In the update case the receiver cannot be opened until the reader has spoken the notice that says
        # so: the refusal ends on the rig's event, not after a time that a slow start could outlast.
        denied = os.path.join(world, "access-denied")
        if scenario == "update":
            open(denied, "w").close()
            args += ["--access-denied-while", denied, "--sample-kib", str(WRITE_KIB)]
        else:
            args += ["--sample-kib", "8", "--fault", "no-reply:write:90"]
        sim_log = os.path.join(world, "sim.log")
        sim_proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=open(sim_log, "w"))
        check(reader, sim_proc.pid, texts, scenario, sim_log, denied)
    finally:
        for proc in (sim_proc, reader_proc):
            if proc and proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        try:
            transcript = reader.heard()
        except FileNotFoundError:
            transcript = []
        with open(os.path.join(world, "transcript.log"), "w", encoding="utf-8") as out:
            t0 = transcript[0].logged if transcript else 0
            for u in transcript:
                when = "       " if u.dropped else f"{u.start - t0:7.2f}"
                line = f"{when} s  {' '.join(u.text.split())}{u.mark()}"
                out.write(line + "\n")
                say("heard " + line)


def check(reader, program, texts, scenario, sim_log, denied):
    # The window is read when it appears, and the button when it has the focus.
    n = reader.wait_said("the window", texts["title"])
    if scenario == "update":
        n = reader.wait_said("the access notice", texts["access_denied"], n)
        os.unlink(denied)
    n = reader.wait_said("the button with the focus", texts["button"], n)
    # Enabled: the button takes the focus when it may be pressed. Every key waits for the speech before it.
    reader.wait_quiet("before Space")
    key("space")
    n = reader.wait_said("the file dialog", texts["file_dialog"], n)
    sample = re.search(r"^sample firmware: (.*)$", open(sim_log, encoding="utf-8").read(), re.M).group(1)
    # The dialog opens in the sample's folder; its name is enough.
    reader.wait_quiet("before typing")
    typed_at = orca_speech.seconds_today()
    type_text(os.path.basename(sample))
    # Return only once the field holds the whole name.
    reader.wait_typed("the firmware's name", os.path.basename(sample), typed_at)
    key("Return")
    n = reader.wait_said("the confirmation", texts["confirmation"], n)
    n = reader.wait_said("the confirmation's OK", texts["ok"], n)
    reader.wait_quiet("before OK")
    key("Return")
    confirmed_at = len(reader.said())
    number = re.compile(r"\d+ percent" if reader.lang == "en" else r"百分之 ?\d+")
    if scenario == "update":
        where_during_write(reader, texts, confirmed_at, number)
    # The box that ends the write: a failure is an alert ("alert Vorlix Update v2.15."), the success a dialog
    # with the window's own name, known by its text.
    box_words = texts["upgraded"] if scenario == "update" else texts["title"] + "."
    end = reader.wait_said("the box after the write", box_words, confirmed_at, UPDATE_S)
    if scenario != "update":
        # An alert's OK comes after its text; a dialog's text is its OK's description, said after the button.
        reader.wait_said("the box's OK", texts["ok"], end)
    reader.wait_quiet("the box")
    heard = reader.heard()
    confirmed = heard[confirmed_at - 1]
    # The write starts when the bar first moves after the confirmation: the reader is told of its new value,
    # and takes it up when it has dealt with the events before it. The bound counts from then: what delays
    # the value after it is what the dialog has the reader say first. How far the reader runs behind the
    # program depends on the machine (and the sanitizers), and is printed beside.
    told = orca_speech.first_record(reader.path, "EVENT MANAGER: object:property-change:accessible-value",
                                    confirmed.logged)
    moved = orca_speech.first_record(reader.path, "OBJECT EVENT: object:property-change:accessible-value",
                                     confirmed.logged)
    expect(told is not None and moved is not None, "the reader was told of the bar's moving")
    box = box_opening(heard, moved, box_words, texts["title"])
    values = sorted((u for u in heard if moved <= u.logged < box.logged and number.search(u.text) and not u.cut),
                    key=lambda u: u.start)
    expect(values, "a percent was heard whole during the write")
    value = values[0]
    say(f"first value heard {value.start - moved:.1f} s after the reader took up the bar's first move "
        f"({moved - told:.1f} s after it was told): {value.text!r}")
    expect(value.start - moved <= FIRST_VALUE_S, f"the first value within {FIRST_VALUE_S} s")

    if scenario == "update":
        window = first(heard, texts["title"])
        notice = next((u for u in heard if u.logged >= window.logged and texts["access_denied"] in u.text
                       and not u.cut), None)
        expect(notice is not None, "the access notice heard whole")
        say(f"access notice heard {notice.start - window.start:.1f} s after the window's first words")
        expect(notice.start - window.start <= NOTICE_HEARD_S, f"the access notice within {NOTICE_HEARD_S} s")
        done = next((u for u in heard if moved < u.logged <= box.logged and texts["write_done"] in u.text), None)
        expect(done is not None and not done.cut and done.end <= box.start + 0.01,
               f"{texts['write_done']!r} heard whole before the success box ({done})")
        expect(texts["upgraded"] in " ".join(u.text for u in heard if u.logged >= box.logged),
               "the success box says the firmware was upgraded")
        ask_again(reader, program, "the success box", texts["upgraded"])
        closed_at = len(reader.said())
        key("Return")
        reader.wait_said("the upgraded line after the box", texts["upgraded"], closed_at)
        heard = reader.heard()
        line = [u for u in heard if texts["upgraded"] in u.text][-1]
        expect(not line.cut, "the upgraded line heard whole")
        say(f"upgraded line heard: {line.text!r}")
        # The line stays in the window: reviewing it from the button (which has the focus again once the
        # receiver is back) reaches it before the bar at the top.
        reader.wait_said("the button with the focus after the update", texts["button"], closed_at)
        lines = review_up(reader, "the window after the update", texts["upgraded"], number)
        say(f"flat review from the button up: {lines}")
    else:
        after_box = [u for u in heard if u.logged >= box.logged]
        ok = next(u for u in after_box if texts["ok"] in u.text)
        body = next(u for u in after_box if u is not box and u is not ok)
        say(f"failure box: {ok.end - box.start:.1f} s from its title to its OK")
        expect(body.text.strip().startswith(texts["cause"]), f"the box speaks the cause first ({body.text!r})")
        expect(not any(texts["support"] in u.text or "/" in u.text for u in after_box),
               "the support log's path is not read aloud")
        if reader.lang == "en":
            expect(ok.end - box.start <= FAILURE_BOX_S, f"the failure box heard within {FAILURE_BOX_S} s")
        ask_again(reader, program, "the failure box", texts["cause"])
        key("Return")


def main():
    return dialog_driver.main("orca_update.py", lambda sim, lang, scenario: run(sim, lang, scenario,
                                                                                os.environ["ORCA_WORLD"]))


if __name__ == "__main__":
    sys.exit(main())
