# What a screen reader said, read from its debug log, and when a listener would have heard it.
#
# The log has a line "HH:MM:SS.ffffff - SPEECH OUTPUT: 'text'{voice}" for every utterance handed to the speech
# server (continuation lines are indented), and "DEFAULT: Interrupting presentation" where the reader cut all
# speech short (a key press). The server queues utterances and speaks one after the other; the rig's sound goes
# to a null driver, so how long each takes is measured by synthesising it with espeak-ng at its default rate,
# the voice the reader uses.
import datetime
import re
import subprocess

RECORD = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d+) - (.*)$")
# A flat review line is logged with its voice in a list: '...'[{...}].
SPEECH = re.compile(r"^SPEECH OUTPUT: '(.*)'\s?(?:voice=\w+)?\s?\[?\{.*\}\]?$", re.S)
INDENT = " " * 18
VOICES = {"en": "en-us", "zh": "cmn"}
_durations = {}


def duration(text, lang):
    """Seconds espeak-ng takes to say `text`."""
    key = (text, lang)
    if key not in _durations:
        wav = subprocess.run(["espeak-ng", "-v", VOICES[lang], "--stdout", text], capture_output=True,
                             timeout=60, check=True).stdout
        # 16-bit mono at 22050 Hz after a 44-byte header.
        _durations[key] = max(0, len(wav) - 44) / (2 * 22050)
    return _durations[key]


class Utterance:
    def __init__(self, logged, text):
        self.logged = logged
        self.text = text
        self.start = None  # when it would start sounding
        self.end = None
        self.cut = False  # an interruption came before its end
        self.dropped = False  # and before its start: it was never heard at all

    def __repr__(self):
        return f"{self.start:7.2f}-{self.end:7.2f}{' (cut)' if self.cut else ''} {self.text!r}"

    def mark(self):
        return "  (never heard: a key press came first)" if self.dropped else "  (cut short)" if self.cut else ""


def _records(path):
    """(seconds since midnight, text) for every record of the log."""
    current = None
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            line = line.rstrip("\n")
            match = RECORD.match(line)
            if match:
                if current:
                    yield current
                h, m, s, rest = match.groups()
                current = [int(h) * 3600 + int(m) * 60 + float(s), rest]
            elif current and line.startswith(INDENT):
                current[1] += "\n" + line[len(INDENT):]
            elif current:
                current[1] += "\n" + line
    if current:
        yield current


def seconds_today(when=None):
    when = when or datetime.datetime.now()
    return when.hour * 3600 + when.minute * 60 + when.second + when.microsecond / 1e6


def heard(path, lang, since=0.0):
    """The utterances logged at or after `since` (seconds since midnight), with when each would be heard."""
    spoken = []
    interruptions = []
    for when, text in _records(path):
        if when < since:
            continue
        if text.startswith("DEFAULT: Interrupting presentation"):
            interruptions.append(when)
            continue
        match = SPEECH.match(text)
        if match:
            spoken.append(Utterance(when, match.group(1)))
    free = 0.0
    pending = list(interruptions)
    for u in spoken:
        # Everything queued or sounding when the reader interrupts is dropped at that moment.
        while pending and pending[0] <= u.logged:
            free = min(free, pending.pop(0))
        u.start = max(u.logged, free)
        u.end = u.start + duration(u.text, lang)
        u.cut = any(u.logged < s < u.end for s in interruptions)
        u.dropped = any(u.logged < s <= u.start for s in interruptions)
        free = u.end
    return spoken


def said(path):
    """The texts logged so far, for waits."""
    return [SPEECH.match(t).group(1) for _, t in _records(path) if SPEECH.match(t)]


def first_match(path, pattern, since=0.0):
    """When the first record at or after `since` that matches the regular expression `pattern` was logged."""
    found = re.compile(pattern)
    return next((when for when, text in _records(path) if when >= since and found.match(text)), None)


def first_record(path, prefix, since=0.0):
    """When the first record at or after `since` that starts with `prefix` was logged, or None."""
    return next((when for when, text in _records(path) if when >= since and text.startswith(prefix)), None)


def key_answered(path, keyval_name, since=0.0):
    """For the first key named `keyval_name` ("KP_Enter") that the reader took up at or after `since`: when it
    began with it and when it was done (the moment it answers whoever asked whether it takes the key), or None."""
    pending = False
    began = None
    # The key's description is not a record of its own but trails the record before; the next one begins.
    for when, text in _records(path):
        if pending and began is None and when >= since:
            began = when
        if pending and text.startswith("TOTAL PROCESSING TIME") and when >= since:
            return began, when
        if pending and "^^^^^ PROCESS" in text:
            pending = False
        if f"keyval_name=({keyval_name})" in text:
            pending = True
            began = None
    return None



def key_command(path, keyval_name, since=0.0):
    """For the first press of the key named `keyval_name` that the reader carried out as one of its own
    commands (where-am-I, flat review) and was done with at or after `since`: when it began and when it was
    done, or None. What it said in between is the command's answer; the key's echo comes before."""
    pending = False
    began = None
    for when, text in _records(path):
        # A record holds the lines logged after it without a time of their own: the end of one key's
        # command, the next key's description and its start may share one.
        if pending and began is not None and "^^^^^ CONSUME ATSPI_KEY_PRESSED_EVENT" in text:
            if when >= since:
                return began, when
            pending = False
        if "type=ATSPI_KEY_PRESSED_EVENT" in text and f"keyval_name=({keyval_name})" in text:
            pending = True
            began = None
        if pending and began is None and "vvvvv CONSUME ATSPI_KEY_PRESSED_EVENT" in text:
            began = when
    return None
