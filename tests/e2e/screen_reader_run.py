#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The program as a screen reader meets it, over AT-SPI.

    screen_reader_run.py PROGRAM PICTURE NAME...

Starts PROGRAM PICTURE (accessibility on), waits for it on the accessibility
bus, and checks what a reader finds there: the browser's frame named かるみあ,
in it exactly three push buttons named 設定, ｽﾗｲﾄﾞｼｮｰ and 終了, each with a
press action, and the thumbnail list named サムネイル whose items are the
NAMEs.  Then it presses 終了 through its action and waits for the program to
end.  Run it on a session bus of its own (dbus-run-session), where the
accessibility bus starts on demand.  Exits 0 when all held, 1 with the reasons
on stderr when not, 77 when this machine has no AT-SPI to ask (no pyatspi).
"""

import os
import subprocess
import sys
import time

try:
    import pyatspi
except ImportError:
    print("no pyatspi", file=sys.stderr)
    sys.exit(77)

LIMIT_S = 20


def wait_for(check, limit=LIMIT_S):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        found = check()
        if found:
            return found
        time.sleep(0.1)
    return None


def children(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield child


def walk(node):
    yield node
    for child in children(node):
        yield from walk(child)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def main():
    program, picture, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    run = subprocess.Popen([program, picture], env=env)
    failures = []
    try:
        desktop = pyatspi.Registry.getDesktop(0)

        def application():
            for app in children(desktop):
                try:
                    if app.get_process_id() == run.pid:
                        return app
                except Exception:  # an application gone meanwhile
                    continue
            return None

        app = wait_for(application)
        if app is None:
            print("the program never came onto the accessibility bus", file=sys.stderr)
            return 1

        def browser():
            for frame in children(app):
                if frame.getRole() == pyatspi.ROLE_FRAME and frame.name == "かるみあ" \
                        and showing(frame):
                    return frame
            return None

        frame = wait_for(browser)
        if frame is None:
            print("no frame named かるみあ", file=sys.stderr)
            return 1

        def listed():
            for node in walk(frame):
                if node.getRole() == pyatspi.ROLE_LIST and node.name == "サムネイル":
                    items = [c.name for c in children(node)]
                    if items == names:
                        return node
            return None

        if wait_for(listed) is None:
            failures.append("no thumbnail list named サムネイル with the items %s" % names)

        buttons = [n for n in walk(frame)
                   if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and showing(n)]
        found = [b.name for b in buttons]
        if found != ["設定", "ｽﾗｲﾄﾞｼｮｰ", "終了"]:
            failures.append("push buttons %s" % found)
        end = None
        for button in buttons:
            action = button.queryAction()
            presses = [i for i in range(action.nActions)
                       if action.getName(i).lower() == "press"]
            if not presses:
                failures.append("%s has no press action" % button.name)
            elif button.name == "終了":
                end = (action, presses[0])
        if failures:
            return 1
        if end is None:
            failures.append("no 終了 to press")
            return 1
        end[0].doAction(end[1])
        try:
            code = run.wait(LIMIT_S)
        except subprocess.TimeoutExpired:
            failures.append("pressing 終了 did not end the program")
            return 1
        if code != 0:
            failures.append("the program ended with %d" % code)
            return 1
        return 0
    finally:
        for failure in failures:
            print(failure, file=sys.stderr)
        if run.poll() is None:
            run.kill()
            run.wait()


if __name__ == "__main__":
    sys.exit(main())
