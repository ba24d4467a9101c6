#!/usr/bin/python3
"""Drives the desktop program from outside, as a user would.

It finds the page's controls in the accessibility tree (AT-SPI) and presses
them with the real pointer and keyboard (xdotool), so every click is a real
user gesture. Run it through tests/e2e/run, which gives it a private display,
the accessibility bus, throwaway user folders and a stand-in browser.

The path: the first-run dialog, a local CSMS session made in the form, a
strict OCPP 1.6 station that sends every self-check action, the copy button,
the smoke test to a pass, the demo button through the desktop's URL opener,
the log export through the native save dialog (and a cancelled one), and a
screenshot. Every wait is bounded; the first failure ends the run with 1.
"""
import argparse
import json
import os
import queue
import signal
import socket
import subprocess
import sys
import threading
import time

import pyatspi
from gi.repository import GLib

APP_NAME = "com.brenwick.pylonne"
WINDOW_TITLE = "Pylonne · Brenwick"
CP_ID = "CP-E2E-0001"
# The seven actions of the 1.6 self-check, all sent by the station.
SELF_CHECK = ["BootNotification", "Heartbeat", "StatusNotification", "Authorize",
              "StartTransaction", "MeterValues", "StopTransaction"]
# What the smoke test sends in local CSMS mode.
SMOKE_KEYS = ["BootNotification", "Heartbeat", "StatusNotification"]
RECORD_KEYS = ["action", "dir", "error", "frameType", "id", "note", "payload", "seq", "ts"]


class Failure(Exception):
    pass


def step(text):
    print(f"e2e: {text}", flush=True)


def wait_for(what, probe, limit=30.0, every=0.15):
    """Polls `probe` until it gives something truthy; that value."""
    end = time.monotonic() + limit
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= end:
            raise Failure(f"timed out after {limit:.0f} s waiting for {what}")
        time.sleep(every)


def run(*argv, timeout=10):
    return subprocess.run(argv, check=True, capture_output=True, text=True, timeout=timeout).stdout


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- the accessibility tree -------------------------------------------------

def safe(fn, default=None):
    try:
        return fn()
    except Exception:  # a node that went away while we looked
        return default


def text_of(node):
    def read():
        t = node.queryText()
        return t.getText(0, t.characterCount)
    return safe(read, "") or ""


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    for i in range(safe(lambda: node.childCount, 0)):
        yield from walk(safe(lambda: node.getChildAtIndex(i)), depth + 1)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = safe(lambda: desktop.getChildAtIndex(i))
        if app is not None and safe(lambda: app.name) == APP_NAME:
            return app
    return None


def find(role=None, name=None, text=None, within=None, starts=False):
    """The first showing node of that role whose name (or text) matches."""
    root = within or application()
    for node in walk(root):
        if role and safe(lambda: node.getRoleName()) != role:
            continue
        if name is not None:
            got = safe(lambda: node.name, "") or ""
            if not (got.startswith(name) if starts else got == name):
                continue
        if text is not None:
            got = text_of(node)
            if not (got.startswith(text) if starts else got == text):
                continue
        state = safe(lambda: node.getState())
        if state is not None and not state.contains(pyatspi.STATE_SHOWING):
            continue
        return node
    return None


def all_texts(within=None):
    return [t for t in (text_of(n) for n in walk(within or application())) if t]


def document():
    return find(role="document web")


def notice(text):
    """Whether the page's notice reads `text`. A notice lasts 3.2 s, so this
    looks only where the notice sits, just below the document, which is quick
    enough to catch it on a busy machine too."""
    doc = document()
    for i in range(safe(lambda: doc.childCount, 0) if doc else 0):
        child = safe(lambda: doc.getChildAtIndex(i))
        if child is not None and text_of(child) == text:
            return True
    return False


def need_notice(what, text, limit=30.0):
    wait_for(what, lambda: notice(text), limit=limit, every=0.05)


def need(what, limit=30.0, **query):
    return wait_for(what, lambda: find(**query), limit=limit)


def centre(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if box.width <= 0 or box.height <= 0:
        raise Failure(f"{node.name!r} has no size on screen")
    return box.x + box.width // 2, box.y + box.height // 2


def enabled(node):
    return safe(lambda: node.getState().contains(pyatspi.STATE_ENABLED), False)


# --- the pointer and the keyboard ---------------------------------------------

def click(node):
    x, y = centre(node)
    # No --sync: it waits for the pointer to move, for ever when it is already there.
    run("xdotool", "mousemove", str(x), str(y), "click", "1")


def press(*keys):
    run("xdotool", "key", "--clearmodifiers", *keys)


def type_text(text):
    run("xdotool", "type", "--delay", "30", text)


def focus_main_window():
    """Gives the main window the keyboard: with no window manager a click
    moves no keyboard focus."""
    ids = run("xdotool", "search", "--onlyvisible", "--name", WINDOW_TITLE).split()
    if not ids:
        raise Failure("the main window is gone")
    run("xdotool", "windowfocus", ids[0])
    wait_for("the main window to have the keyboard",
             lambda: run("xdotool", "getwindowfocus", "-f").strip() == ids[0], limit=5)


def replace_text(node, text, in_page=True):
    """Types `text` over a field's contents, and waits until the field shows
    it, so the next press cannot overtake the last key. On a busy display the
    keyboard can still be on its way to the window when typing starts; the
    field then shows something else, and the typing is done again."""
    for attempt in range(3):
        if in_page:
            focus_main_window()
        click(node)
        press("ctrl+a")
        type_text(text)
        try:
            return wait_for(f"the field to read {text!r}", lambda: text_of(node) == text, limit=10)
        except Failure:
            if attempt == 2:
                raise


def clipboard():
    try:
        return run("xclip", "-o", "-selection", "clipboard", timeout=5)
    except subprocess.CalledProcessError:
        return None


# --- the pieces of the run --------------------------------------------------

def start_program(program):
    step(f"starting {program}")
    proc = subprocess.Popen([program], stdout=subprocess.DEVNULL)
    wait_for("the main window to be mapped",
             lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", WINDOW_TITLE],
                                    capture_output=True).returncode == 0 or proc.poll() is not None,
             limit=30)
    if proc.poll() is not None:
        raise Failure(f"the program ended at start with {proc.returncode}")
    return proc


def first_run_dialog():
    def done_button():
        return find("push button", "Start using it") or find("push button", "开始使用")
    wait_for("the first-run dialog", done_button)
    # The dialog may still be settling into place when it first shows up in
    # the tree; a press that found it moving is repeated where it now is.
    end = time.monotonic() + 30
    while (button := done_button()) is not None:
        if time.monotonic() >= end:
            raise Failure("the first-run dialog did not close")
        click(button)
        try:
            wait_for("the first-run dialog to close", lambda: find(role="dialog") is None, limit=3)
        except Failure:
            pass
    # The run reads the English half of the page, whatever the desktop's language.
    toggle = find("push button", "EN")
    if toggle:
        click(toggle)
        need("the English page", role="push button", name="中文")


def create_session(port):
    step(f"creating a local CSMS session on port {port}")
    replace_text(need("the charge point ID field", role="entry", name="Charge point ID", starts=True), CP_ID)
    replace_text(need("the port field", role="entry", name="Local port", starts=True), str(port))
    click(need("the create button", role="push button", name="Create & connect"))
    need("the LISTENING pill", role="section", text="LISTENING")
    address = f"ws://127.0.0.1:{port}/{CP_ID}"
    if address not in all_texts():
        raise Failure(f"the connect box does not show {address}")
    return address


def start_station(node, peers, address):
    step("connecting a strict OCPP 1.6 station")
    station = subprocess.Popen([node, os.path.join(peers, "selfcheck_station.js"), address.rsplit("/", 1)[0], CP_ID],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = queue.Queue()
    # A reader of its own, so waiting for a line can time out.
    threading.Thread(target=lambda: [lines.put(l.rstrip()) for l in station.stdout] + [lines.put(None)],
                     daemon=True).start()
    seen = []
    end = time.monotonic() + 20
    while True:
        try:
            line = lines.get(timeout=max(0.1, end - time.monotonic()))
        except queue.Empty:
            line = None
        if line == "READY":
            return station, lines, seen
        if line is None or time.monotonic() >= end:
            station.kill()
            raise Failure("the station did not finish its calls:\n" + "\n".join(seen))
        seen.append(line)


def copy_address(address):
    step("copying the connect address")
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input="nothing copied yet", text=True,
                   check=True, timeout=5)
    click(need("the copy button", role="push button", name="Copy URL"))
    need_notice("the copied notice", "URL copied")
    got = wait_for("the address on the clipboard", lambda: clipboard() == address and address, limit=5)
    return got


def smoke_test():
    step("running the smoke test")
    button = need("the smoke-test button", role="push button", name="Run smoke test")
    wait_for("the smoke-test button to be enabled", lambda: enabled(button))
    click(button)
    need_notice("the pass notice", "Smoke test passed", limit=30)
    # What stays on the page: every step observed, and the demo invitation
    # that only a pass brings.
    need("the demo invitation", role="push button", name="Open the live demo", starts=True)
    texts = all_texts()
    for action in SELF_CHECK:
        if action not in texts:
            raise Failure(f"the self-check list lacks {action}: {texts}")
    if texts.count("Observed") != len(SELF_CHECK) or "Not observed" in texts:
        raise Failure(f"not every step was observed: {texts}")


def demo_button(opened_file):
    step("opening the demo through the desktop's URL opener")
    click(need("the demo button", role="push button", name="Open the live demo", starts=True))
    wait_for("the stand-in browser to be called",
             lambda: os.path.exists(opened_file) and open(opened_file).read().strip())
    opened = open(opened_file).read().split()
    if opened != ["https://brenwick.example/en/demo/"]:
        raise Failure(f"the URL opener was given {opened}")


def save_dialog():
    return find(role="file chooser") or find(role="dialog", name="Save", starts=True)


def export_log(target):
    step(f"exporting the log to {target}")
    click(need("the export button", role="push button", name="Export log"))
    dialog = wait_for("the save dialog", save_dialog)
    name = wait_for("the dialog's name field", lambda: find(role="text", within=dialog)
                    or find(role="entry", within=dialog))
    replace_text(name, target, in_page=False)
    press("Return")
    wait_for("the exported file", lambda: os.path.exists(target), limit=10)
    need_notice("the exported notice", "Log exported")
    wait_for("the save dialog to close", lambda: save_dialog() is None)


def cancelled_export(folder):
    step("cancelling a second export")
    wait_for("the earlier notice to clear", lambda: not notice("Log exported"), limit=10)
    before = sorted(os.listdir(folder))
    click(need("the export button", role="push button", name="Export log"))
    wait_for("the save dialog", save_dialog)
    press("Escape")
    wait_for("the save dialog to close", lambda: save_dialog() is None)
    time.sleep(0.5)
    if sorted(os.listdir(folder)) != before:
        raise Failure(f"a cancelled export wrote {sorted(os.listdir(folder))}")
    if notice("Log exported") or notice("Export failed"):
        raise Failure("a cancelled export showed a notice")


def check_export(path):
    step("checking the exported file")
    raw = open(path, "rb").read()
    if raw.startswith(b"\xef\xbb\xbf"):
        raise Failure("the file starts with a byte-order mark")
    if raw.endswith(b"\n"):
        raise Failure("the file ends with a line break")
    text = raw.decode("utf-8")
    records = json.loads(text)
    if not isinstance(records, list) or not records:
        raise Failure("the file is not a JSON array of records")
    # Two spaces per level, one member per line, ": " after keys, characters as they are.
    if json.dumps(records, indent=2, ensure_ascii=False) != text:
        raise Failure("the file is not the two-space form of its records")
    seqs = [r["seq"] for r in records]
    if seqs != sorted(seqs) or len(set(seqs)) != len(seqs):
        raise Failure("the records are not in log order")
    for r in records:
        keys = list(r)
        if keys != sorted(keys) or not set(keys) <= set(RECORD_KEYS):
            raise Failure(f"a record's keys are not the delivered ones: {keys}")
    sent = [r.get("action") for r in records if r["dir"] == "out" and r.get("frameType") == 2]
    if sent[-len(SMOKE_KEYS):] != SMOKE_KEYS:
        raise Failure(f"the smoke test's calls are not in the file: {sent}")
    received = [r.get("action") for r in records if r["dir"] == "in" and r.get("frameType") == 2]
    if received[:len(SELF_CHECK)] != SELF_CHECK:
        raise Failure(f"the station's calls are not in the file: {received}")
    return len(records)


def screenshot(path):
    """The whole screen, as the X server has it, into a PNG file."""
    import gi
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    root = Gdk.get_default_root_window()
    picture = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    if picture is None or not picture.savev(path, "png", [], []):
        raise Failure(f"cannot save {path}")
    print(f"screenshot: {path}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--node", required=True)
    parser.add_argument("--peers", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--opened", required=True, help="the stand-in browser's record")
    parser.add_argument("--screenshots", required=True)
    args = parser.parse_args()

    os.makedirs(args.screenshots, exist_ok=True)
    exports = os.path.join(args.scratch, "exports")
    os.makedirs(exports)
    target = os.path.join(exports, "smoke test log.json")
    program = station = None
    try:
        program = start_program(args.program)
        first_run_dialog()
        address = create_session(free_port())
        station, lines, seen = start_station(args.node, args.peers, address)
        need("the ONLINE pill", role="section", text="ONLINE")
        copy_address(address)
        smoke_test()
        demo_button(args.opened)
        export_log(target)
        count = check_export(target)
        step(f"the file holds {count} records")
        cancelled_export(exports)
        if sorted(os.listdir(exports)) != [os.path.basename(target)]:
            raise Failure(f"files other than the picked one were written: {os.listdir(exports)}")
        screenshot(os.path.join(args.screenshots, "e2e-smoke-test-passed.png"))
        # Closing its input lets the station leave.
        station.stdin.close()
        station.wait(timeout=10)
        while (line := lines.get(timeout=5)) is not None:
            seen.append(line)
        out = "\n".join(seen)
        received = [l.split()[1] for l in seen if l.startswith("received ")]
        if received[:len(SMOKE_KEYS)] != SMOKE_KEYS:
            raise Failure(f"the station did not receive the smoke test's calls: {received}")
        if station.returncode != 0:
            raise Failure(f"the station failed:\n{out}")
        print("e2e: passed", flush=True)
        return 0
    except (Failure, subprocess.SubprocessError, OSError, ValueError, queue.Empty, GLib.GError) as e:
        print(f"e2e: FAILED: {e}", flush=True)
        try:
            screenshot(os.path.join(args.screenshots, "e2e-failure.png"))
        except Exception:
            pass
        return 1
    finally:
        for proc in (station, program):
            if proc is not None and proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()


if __name__ == "__main__":
    sys.exit(main())
