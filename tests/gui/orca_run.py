#!/usr/bin/python3
# Starts Debian's screen reader for one test case: its debug log written line by line to LOG (every
# SPEECH OUTPUT with a timestamp), its settings in PREFS_DIR. Cases run side by side, each on its own display
# and session bus; the launcher's own checks would refuse a second instance of the same user, or kill the
# others, so they are left out here.
#
# The reader gives itself 10 s to start and aborts as hung after that; beside builds and the other cases its
# start took 20 s, so its bound is widened. Its other settings are a new user's.
#
#   orca_run.py LOG PREFS_DIR
import importlib.machinery
import importlib.util
import sys

log_path, prefs = sys.argv[1:3]
loader = importlib.machinery.SourceFileLoader("screen_reader_launcher", "/usr/bin/orca")
spec = importlib.util.spec_from_loader(loader.name, loader)
launcher = importlib.util.module_from_spec(spec)
loader.exec_module(launcher)
launcher.otherOrcas = lambda: []
launcher.setProcessName = lambda name: False

from orca import debug, settings  # noqa: E402

settings.timeoutTime = 150

debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(log_path, "w", buffering=1, encoding="utf-8")
sys.argv = [sys.argv[0], "--user-prefs", prefs]
sys.exit(launcher.main())
