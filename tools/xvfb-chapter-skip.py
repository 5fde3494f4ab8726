#!/usr/bin/env python3
"""The whole program on a virtual display, driven as a person does with the
keyboard: title 1 of a disc without menus (the joins fixture) plays, then
Next chapter and Previous chapter are pressed in turn, N times each; then
Pause, Play, and the title plays to its end.

The screen is grabbed by ffmpeg (x11grab) about 25 times a second. For each
press it reports how long after it the video window's picture first
changed and the longest time the picture stood still in the 1.5 s after it
(a stall shows as a long stand). A press passes when the picture changes
within 500 ms and never stands longer than 500 ms. The panel's time is not
read by the script: screenshots of the whole screen (panel included) are
saved while paused and at the title's end, to be looked at.

Run under xvfb-run from the repository's root, with the release build:
  xvfb-run -a -s "-screen 0 1400x700x24" tools/xvfb-chapter-skip.py \
      [--presses N] [--shots DIR] [--bin build/release/bin] [--disc fixtures/joins/folder]
Exit status 0 when every press passed.
"""
import argparse
import ctypes
import os
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SCREEN_W, SCREEN_H = 1400, 700
VIDEO = (600, 40, 720, 576)  # where the program's settings put the video window
# The part of the picture judged for movement: below the on-screen display
# (the PAUSE sign and the like at the top left).
MOVING = (600, 140, 720, 476)
# The panel's chapter number (the panel at the screen's top left).
CHAPTER = (212, 54, 34, 24)
FPS = 25

XK_NEXT, XK_PRIOR, XK_P, XK_RETURN = 0xFF56, 0xFF55, 0x0070, 0xFF0D


class Keyboard:
    """Key presses through the X server's XTest extension."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("no X display (run under xvfb-run)")

    def point_at(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XFlush(self.display)

    def press(self, keysym):
        code = self.x11.XKeysymToKeycode(self.display, keysym)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 20)
        self.x11.XFlush(self.display)


class Grabber:
    """The screen, RGB, as ffmpeg grabs it; each frame stamped on arrival."""

    def __init__(self):
        display = os.environ.get("DISPLAY", ":0")
        self.proc = subprocess.Popen(
            ["ffmpeg", "-v", "error", "-f", "x11grab", "-framerate", str(FPS), "-video_size",
             f"{SCREEN_W}x{SCREEN_H}", "-i", display, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
            stdout=subprocess.PIPE)
        self.size = SCREEN_W * SCREEN_H * 3
        self.lock = threading.Lock()
        self.stamps = []      # arrival time of each frame
        self.signatures = []  # the video window's rows, sampled
        self.chapters = []    # the panel's chapter number
        self.last = None
        self.last_moving = None  # the last frame whose picture differed from the one before
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        def area(frame, box, step):
            x, y, w, h = box
            return zlib.crc32(b"".join(frame[(y + r) * SCREEN_W * 3 + x * 3:(y + r) * SCREEN_W * 3 + (x + w) * 3]
                                       for r in range(0, h, step)))

        while True:
            frame = self.proc.stdout.read(self.size)
            if len(frame) < self.size:
                return
            now = time.monotonic()
            sig = area(frame, MOVING, 8)
            chapter = area(frame, CHAPTER, 1)
            with self.lock:
                if self.signatures and sig != self.signatures[-1]:
                    self.last_moving = frame
                self.stamps.append(now)
                self.signatures.append(sig)
                self.chapters.append(chapter)
                self.last = frame

    def frames_since(self, t0):
        with self.lock:
            return [(t, s) for t, s in zip(self.stamps, self.signatures) if t >= t0]

    def frame_at_or_before(self, t):
        with self.lock:
            sig = None
            for ts, s in zip(self.stamps, self.signatures):
                if ts > t:
                    break
                sig = s
            return sig

    def chapter_changed(self, t0, t1):
        """When the panel's chapter number first changed after t0, or None."""
        with self.lock:
            before = None
            for ts, c in zip(self.stamps, self.chapters):
                if ts <= t0:
                    before = c
                elif ts <= t1 and before is not None and c != before:
                    return ts - t0
            return None

    def save(self, path, moving=False):
        with self.lock:
            frame = self.last_moving if moving else self.last
        if frame:
            write_png(path, frame, SCREEN_W, SCREEN_H)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def write_png(path, rgb, w, h):
    raw = b"".join(b"\0" + rgb[r * w * 3:(r + 1) * w * 3] for r in range(h))

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def judge(grab, pressed_at, window=1.5):
    """(first change after the press in ms, longest stand in ms) over `window` s."""
    before = grab.frame_at_or_before(pressed_at)
    frames = [(t, s) for t, s in grab.frames_since(pressed_at) if t <= pressed_at + window]
    first_change = None
    for t, s in frames:
        if s != before:
            first_change = (t - pressed_at) * 1000
            break
    longest, stand_start, prev = 0.0, pressed_at, before
    for t, s in frames:
        if s != prev:
            longest = max(longest, (t - stand_start) * 1000)
            stand_start, prev = t, s
    if frames:
        longest = max(longest, (frames[-1][0] - stand_start) * 1000)
    return first_change, longest


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--presses", type=int, default=10)
    ap.add_argument("--shots", default="shots")
    ap.add_argument("--bin", default="build/release/bin")
    ap.add_argument("--disc", default="fixtures/joins/folder")
    ap.add_argument("--gap", type=float, default=1.0, help="seconds between presses")
    args = ap.parse_args()
    os.makedirs(args.shots, exist_ok=True)

    home = tempfile.mkdtemp(prefix="orvex-xvfb-")
    for d in ("run", "config/Velk", "data"):
        os.makedirs(os.path.join(home, d), exist_ok=True)
    os.chmod(os.path.join(home, "run"), 0o700)
    with open(os.path.join(home, "config/Velk/Orvex Soft.ini"), "w") as f:
        f.write("[Player]\nOverlayPosition=%d %d %d %d\nControlPosition=0 0\nKeepAspectRatio=false\n" % VIDEO)
    env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(home, "run"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), ORVEX_DRIVES="V=" + os.path.abspath(args.disc),
               ORVEX_OPTICAL_DEVICES="", ORVEX_WAVE_DEVICE="record:" + os.path.join(home, "sound"),
               QT_QPA_PLATFORM="xcb")
    keys = Keyboard()
    grab = Grabber()
    program = subprocess.Popen([os.path.join(args.bin, "Orvex")], env=env)
    failures = 0
    try:
        # The title starts on its own; wait until the picture moves.
        start = time.monotonic()
        while time.monotonic() - start < 30:
            time.sleep(0.2)
            sigs = {s for _, s in grab.frames_since(time.monotonic() - 0.5)}
            if len(sigs) > 3:
                break
        else:
            print("the title never played")
            return 1
        keys.point_at(VIDEO[0] + VIDEO[2] // 2, VIDEO[1] + VIDEO[3] // 2)
        time.sleep(0.3)
        grab.save(os.path.join(args.shots, "playing.png"))
        print("press         picture changed  longest stand  panel chapter changed  verdict")
        for i in range(args.presses * 2):
            name, keysym = ("next", XK_NEXT) if i % 2 == 0 else ("previous", XK_PRIOR)
            t = time.monotonic()
            keys.press(keysym)
            time.sleep(args.gap)
            change, stand = judge(grab, t, min(1.5, args.gap))
            chapter = grab.chapter_changed(t, t + args.gap)
            ok = change is not None and change <= 500 and stand <= 500
            failures += not ok
            print("%2d %-10s  %10s ms  %10.0f ms  %14s         %s" % (
                i + 1, name, "%.0f" % change if change is not None else "never", stand,
                "after %.0f ms" % (chapter * 1000) if chapter is not None else "no", "ok" if ok else "STALL"))
            if i == 0:
                grab.save(os.path.join(args.shots, "after-next.png"))
        # Pause: the picture stands at once, the panel shows the paused time.
        t_pause = time.monotonic()
        keys.press(XK_P)
        time.sleep(1.5)
        grab.save(os.path.join(args.shots, "paused.png"))
        t = time.monotonic()
        time.sleep(1.0)
        grab.save(os.path.join(args.shots, "paused-1s-later.png"))
        sigs = {s for _, s in grab.frames_since(t)}
        print("paused: %d different pictures in 1 s (1 expected)" % len(sigs))
        failures += len(sigs) != 1
        prev, last_move = grab.frame_at_or_before(t_pause), None
        for ts, s in grab.frames_since(t_pause):
            if s != prev:
                prev, last_move = s, ts - t_pause
        print("paused: the picture last moved %s after the key (at most 500 ms expected)" %
              ("%.0f ms" % (last_move * 1000) if last_move is not None else "never"))
        failures += last_move is not None and last_move > 0.5
        keys.press(XK_P)  # the pause key resumes as well
        time.sleep(0.2)
        keys.press(XK_RETURN)  # and Play resumes, whichever the first did not
        # To the title's end: the picture stops moving.
        t = time.monotonic()
        last_change = t
        prev = None
        while time.monotonic() - t < 30:
            time.sleep(0.1)
            frames = grab.frames_since(last_change)
            for ts, s in frames:
                if s != prev:
                    prev, last_change = s, ts
            if time.monotonic() - last_change > 2.0:
                break
        time.sleep(0.5)
        grab.save(os.path.join(args.shots, "last-picture.png"), moving=True)
        grab.save(os.path.join(args.shots, "end.png"))
        print("played to the end %.1f s after resuming" % (last_change - t))
    finally:
        program.terminate()
        try:
            program.wait(20)
        except subprocess.TimeoutExpired:
            program.kill()
        grab.stop()
    print("%d failure(s)" % failures)
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
