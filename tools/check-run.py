#!/usr/bin/env python3
"""Starts `tools/run.sh` as a new player would (temporary home, default configuration) on the
current display, waits until the main menu shows, checks a point of every menu button that its
label does not cover against the colour the menu skin's picture statements give, clicks Quit and
checks that run.sh ends with 0 and leaves no client or engine process behind.

The expected colours and places are computed here from data/skins/menu.txt, not read from the
client: the edge texture's fill where the edge shows, the face texture's fill blended over it
where the face shows."""

import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIN = os.path.join(ROOT, "data", "skins", "menu.txt")
MENU_LIMIT_S = 60.0 * float(os.environ.get("VORLEN_TIME_FACTOR", "1"))
QUIT_LIMIT_S = 30.0 * float(os.environ.get("VORLEN_TIME_FACTOR", "1"))


def fail(text):
    print("check-run: " + text, file=sys.stderr)
    sys.exit(1)


def read_skin():
    """Texture fills, the design height and the top-level buttons with their face insets."""
    fills, windows = {}, {}
    design_height = None
    texture, window = None, None
    for raw in open(SKIN, encoding="cp1252"):
        line = raw.split("#", 1)[0].rstrip()
        words = line.split()
        if not words:
            continue
        if words[0] == "design" and len(words) == 3:
            design_height = float(words[2])
        elif words[0] == "texture":
            texture = words[1]
        elif words[0] == "fill" and texture and len(words) == 5:
            fills[texture] = tuple(int(v) for v in words[1:5])
        elif words[0] == "end":
            texture = None
        elif line.startswith("  window ") and len(words) == 2:
            window = windows.setdefault(words[1], {"anchor": (0.0, 0.0)})
        elif window is not None and words[0] in ("anchor", "position", "size") and len(words) == 3:
            window[words[0]] = (float(words[1]), float(words[2]))
    if design_height is None:
        fail("no design line in " + SKIN)
    buttons = []
    for name, w in windows.items():
        face = windows.get(name + "-face")
        if not re.fullmatch(r"nav-[a-z]+", name) or face is None:
            continue
        buttons.append((name, w, face))
    if not buttons or "edge" not in fills or "face" not in fills:
        fail("the menu skin has no buttons with edge and face pictures")
    return fills, design_height, sorted(buttons)


def blend(top, bottom):
    a = top[3] / 255.0
    return tuple(top[i] * a + bottom[i] * (1.0 - a) for i in range(3))


def expected_points(fills, design_height, buttons, width, height):
    """(label, x, y, rgb) for each button: one point on its edge, one on its face's right end."""
    scale = height / design_height
    design_width = width / scale
    points = []
    for name, w, face in buttons:
        ax, ay = w["anchor"]
        px, py = w["position"]
        sw, sh = w["size"]
        fx, fy = face["position"]
        fw, fh = face["size"]
        left = ax * design_width + px
        top = ay * design_height + py
        edge = fills["edge"]
        points.append((name + " edge", (left + fx / 2.0) * scale, (top + sh / 2.0) * scale, edge[:3]))
        points.append((name + " face", (left + fx + fw - 3.0) * scale, (top + sh / 2.0) * scale,
                       blend(fills["face"], edge)))
    return points


def screenshot_pixels(points):
    with tempfile.NamedTemporaryFile(suffix=".png") as shot:
        if subprocess.run(["import", "-window", "root", shot.name], capture_output=True).returncode:
            return None
        spec = "".join("%%[pixel:p{%d,%d}]\\n" % (int(x), int(y)) for _, x, y, _ in points)
        out = subprocess.run(["convert", shot.name, "-format", spec, "info:"], capture_output=True, text=True)
    values = []
    for text in out.stdout.split():
        numbers = re.findall(r"[\d.]+", text)
        if len(numbers) < 3:
            return None
        values.append(tuple(float(v) for v in numbers[:3]))
    return values if len(values) == len(points) else None


def mismatches(points, values):
    wrong = []
    for (label, x, y, want), got in zip(points, values):
        if any(abs(want[i] - got[i]) > 2.5 for i in range(3)):
            wrong.append("%s at (%d, %d): %s, expected %s" % (label, x, y, got, tuple(round(v) for v in want)))
    return wrong


def processes(name):
    """Processes of that name started in this checkout's build/bin (other checkouts may run tests)."""
    out = subprocess.run(["pgrep", "-x", name], capture_output=True, text=True)
    bin_folder = os.path.realpath(os.path.join(ROOT, "build", "bin"))
    ours = []
    for pid in out.stdout.split():
        try:
            if os.path.realpath(os.readlink("/proc/%s/cwd" % pid)) == bin_folder:
                ours.append(pid)
        except OSError:
            pass
    return ours


def main():
    if not os.environ.get("DISPLAY"):
        fail("needs a display (tools/test.sh starts one)")
    fills, design_height, buttons = read_skin()
    geometry = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True).stdout.split()
    width, height = int(geometry[0]), int(geometry[1])
    points = expected_points(fills, design_height, buttons, width, height)
    # Keep the pointer off every button so none is lit.
    subprocess.run(["xdotool", "mousemove", str(width - 1), str(height - 1)])

    home = tempfile.mkdtemp(prefix="vorlen-run-home-")
    env = dict(os.environ, HOME=home, VORLEN_SKIP_INSTALL="1", VORLEN_NO_MESSAGE_BOXES="1")
    env.pop("XDG_CONFIG_HOME", None)
    env.pop("XDG_DATA_HOME", None)
    log = open(os.path.join(home, "run.log"), "w")
    run = subprocess.Popen(["bash", os.path.join(ROOT, "tools", "run.sh")], cwd=ROOT, env=env,
                           stdout=log, stderr=subprocess.STDOUT)
    try:
        start = time.monotonic()
        wrong = ["no screenshot yet"]
        while time.monotonic() - start < MENU_LIMIT_S:
            if run.poll() is not None:
                fail("run.sh ended with %d before the menu showed (log: %s)" % (run.returncode, log.name))
            if processes("Vorlen"):
                values = screenshot_pixels(points)
                wrong = mismatches(points, values) if values else ["no screenshot"]
                if not wrong:
                    break
            time.sleep(1.0)
        if wrong:
            fail("the menu did not show within %d s:\n  %s" % (MENU_LIMIT_S, "\n  ".join(wrong)))
        print("check-run: menu shown after %.1f s, %d points as the skin gives" % (time.monotonic() - start,
                                                                                  len(points)))
        quit_points = [p for p in points if p[0] == "nav-quit edge"]
        if not quit_points:
            fail("the menu skin has no nav-quit button")
        _, qx, qy, _ = quit_points[0]
        subprocess.run(["xdotool", "mousemove", str(int(qx) + 40), str(int(qy)), "click", "1"])
        try:
            status = run.wait(timeout=QUIT_LIMIT_S)
        except subprocess.TimeoutExpired:
            fail("run.sh did not end within %d s of the Quit click" % QUIT_LIMIT_S)
        if status != 0:
            fail("run.sh ended with %d after Quit (log: %s)" % (status, log.name))
        deadline = time.monotonic() + 5.0
        while (processes("Vorlen") or processes("Tidewarden")) and time.monotonic() < deadline:
            time.sleep(0.2)
        left = processes("Vorlen") + processes("Tidewarden")
        if left:
            fail("processes left after Quit: " + " ".join(left))
        print("check-run: Quit ended run.sh with 0, no client or engine left")
    finally:
        if run.poll() is None:
            run.terminate()
            try:
                run.wait(timeout=10)
            except subprocess.TimeoutExpired:
                run.kill()


if __name__ == "__main__":
    main()
