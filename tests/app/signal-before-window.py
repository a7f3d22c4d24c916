#!/usr/bin/env python3
"""A signal that reaches the program before its window exists ends it there, with nothing written and no
window opened: SIGTERM is made pending before the program starts (blocked signals and pending ones survive
exec), so the program meets it at its very first moment. It must end with 128 + SIGTERM within the limit;
one that dropped the signal would open its window (SDL's dummy driver here) and run on.
    signal-before-window.py TALISKA_UPDATER"""
import os
import signal
import subprocess
import sys
import tempfile

program = sys.argv[1]
with tempfile.TemporaryDirectory() as work:
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", XDG_STATE_HOME=work + "/state",
               XDG_RUNTIME_DIR=work + "/runtime")

    def pending_term():
        signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGTERM])
        os.kill(os.getpid(), signal.SIGTERM)

    child = subprocess.Popen([program, "--simulate"], env=env, preexec_fn=pending_term,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        _, err = child.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        child.kill()
        sys.exit("FAIL: the program ran on after SIGTERM (its window opened)")
    if child.returncode != 128 + signal.SIGTERM:
        sys.exit("FAIL: exit %d, not %d: %s" % (child.returncode, 128 + signal.SIGTERM, err.decode()))
    print("a SIGTERM before the window ended the program before it opened one")
