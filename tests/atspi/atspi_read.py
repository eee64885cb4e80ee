#!/usr/bin/env python3
"""Reads the running console over the accessibility bus as a screen reader does: the text of
the log "Server text" and the checked state of the lamp "Connected". Prints what it found
and exits 0 once the log's text holds WANT (may be empty) and the lamp is checked, 1 when
that does not come in time."""
import sys
import time

import pyatspi

want = sys.argv[1]
deadline = time.monotonic() + float(sys.argv[2] if len(sys.argv) > 2 else 60)


def find(node, role, name, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if (role is None or node.getRole() == role) and node.name == name:
            return node
        for i in range(node.childCount):
            hit = find(node.getChildAtIndex(i), role, name, depth + 1)
            if hit is not None:
                return hit
    except Exception:  # a node that went away while walking
        return None
    return None


seen = None
while time.monotonic() < deadline:
    desktop = pyatspi.Registry.getDesktop(0)
    app = None
    for i in range(desktop.childCount):
        candidate = desktop.getChildAtIndex(i)
        if candidate is not None and "brindlecast" in (candidate.name or "").lower():
            app = candidate
    if app is not None:
        log = find(app, pyatspi.ROLE_TEXT, "Server text")
        led = find(app, None, "Connected")  # the lamp, by its name
        if log is not None and led is not None:
            text = log.queryText()
            seen = text.getText(0, text.characterCount)
            checked = led.getState().contains(pyatspi.STATE_CHECKED)
            if want in seen and checked:
                print("log: %d characters, holds %r; lamp Connected (%s): checked" %
                      (len(seen), want, led.getRoleName()))
                sys.exit(0)
    time.sleep(0.5)
print("not found in time; the log read: %r" % (seen[-200:] if seen is not None else None))
sys.exit(1)
