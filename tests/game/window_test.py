#!/usr/bin/env python3
"""The game in a real window under a virtual X server (Xvfb).

Usage: window_test.py GAME ARCHIVE CASE, where CASE is one of
  frame    the window shows the headless frame, scaled 2 at 4:3
  resize   after a resize: the largest whole scale, centred, black bars
  vga200   a 320 x 200 display shown at 4:3 (rows 1.2 times as tall)
  escape   Escape ends the program with status 0
  close    the window manager's close request ends it with status 0
  pause    the window losing the focus shows the game's PAUSED over the
           frame, and the game goes on when the focus comes back

The expected window is worked out here from the headless frame with the
mapping's own formula: at whole scale s, page column x covers window columns
s*x .. s*x + s - 1 and page row y of an H-row mode shown D = s*3/4*W rows
high covers rows floor(y*D/H) .. floor((y+1)*D/H) - 1. Screenshots are read
from xwd's output. Needs Xvfb, xwd and xdotool; uses the standard library
only.
"""
import ctypes
import os
import struct
import subprocess
import sys
import tempfile
import time

SEED, STEPS = "5", "90"


class VirtualDisplay:
    def __init__(self, screen="1280x1024"):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", screen + "x24",
             "-nolisten", "tcp"], pass_fds=(write,),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise SystemExit("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env["SDL_VIDEODRIVER"] = "x11"
        # In the sanitizer build: the system's display libraries (D-Bus, the
        # GL drivers SDL loads and unloads) keep blocks to the end, which
        # the leak check would take for the program's. The game's own code
        # is leak-checked by its unit tests.
        options = self.env.get("ASAN_OPTIONS", "")
        self.env["ASAN_OPTIONS"] = (options + ":" if options else "") + \
            "detect_leaks=0"

    def close(self):
        self.server.terminate()
        self.server.wait(timeout=10)

    def start(self, args, title):
        """Starts a program; it and the id of its window named `title`."""
        process = subprocess.Popen(args, env=self.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        found = self.run("xdotool", "search", "--sync", "--onlyvisible",
                         "--name", title, timeout=20)
        window = found.split()[0].decode()
        # At the screen's corner, so that xwd sees it whole after a resize.
        self.run("xdotool", "windowmove", "--sync", window, "0", "0")
        # No window manager: keys go to the window under the pointer.
        self.run("xdotool", "mousemove", "--window", window, "2", "2")
        return process, window

    def run(self, *args, **kw):
        return subprocess.run(list(args), env=self.env, check=True,
                              capture_output=True, **kw).stdout


def read_pcx(path):
    """Width, height, colour indices and the palette (0..63) of a PCX."""
    data = open(path, "rb").read()
    x1, y1, x2, y2 = (int.from_bytes(data[4 + 2 * i:6 + 2 * i], "little")
                      for i in range(4))
    bpl = int.from_bytes(data[66:68], "little")
    w, h = x2 - x1 + 1, y2 - y1 + 1
    out, i = bytearray(), 128
    while len(out) < bpl * h:
        b = data[i]
        i += 1
        if b >= 0xC0:
            out += bytes([data[i]]) * (b & 0x3F)
            i += 1
        else:
            out.append(b)
    pixels = [out[y * bpl + x] for y in range(h) for x in range(w)]
    palette = [v // 4 for v in data[-768:]]
    return w, h, pixels, palette


# The game's own pictures, which the expected frames are drawn from.
ART = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                   "game", "art")


def widen(v):
    return (v * 255 + 31) // 63


def art_palette():
    return read_pcx(os.path.join(ART, "tile.pcx"))[3]


def paused_pixels():
    """The solid pixels of the word PAUSED as the game writes it: letters of
    16 x 16 from the art's PCX files, centred on row (200 - 16) / 2."""
    word, out = "paused", {}
    x = (320 - 16 * len(word)) // 2
    for ch in word:
        w, h, pixels, palette = read_pcx(os.path.join(ART, "letter%s.pcx" % ch))
        for y in range(h):
            for dx in range(w):
                c = pixels[y * w + dx]
                if c:
                    out[(x + dx, 92 + y)] = tuple(
                        widen(palette[3 * c + k]) for k in range(3))
        x += 16
    return out


def read_ppm(path):
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255", "not a binary PPM"
    w, h = int(fields[1]), int(fields[2])
    pixels = fields[4]
    assert len(pixels) == w * h * 3
    return w, h, [tuple(pixels[i:i + 3]) for i in range(0, len(pixels), 3)]


def read_xwd(data):
    """Width, height and (r, g, b) pixels of a TrueColor xwd dump of 32 bits
    a pixel; None for a dump in another layout."""
    header = struct.unpack(">25I", data[:100])
    (header_size, _version, _format, _depth, width, height, _xoff,
     byte_order, _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line,
     _class, red_mask, green_mask, blue_mask, _bits_rgb, _entries,
     ncolors) = header[:20]
    if bits_per_pixel != 32:
        return None
    start = header_size + 12 * ncolors
    order = "<" if byte_order == 0 else ">"

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    pixels = []
    for y in range(height):
        row = data[start + y * bytes_per_line:start + y * bytes_per_line +
                   4 * width]
        for (v,) in struct.iter_unpack(order + "I", row):
            pixels.append((channel(v, red_mask), channel(v, green_mask),
                           channel(v, blue_mask)))
    return width, height, pixels


def dump_window(display, window, timeout=5):
    """xwd's picture of the window. A dump taken while the window is being
    resized can come in another layout; it is taken again."""
    deadline = time.monotonic() + timeout
    while True:
        dump = read_xwd(display.run("xwd", "-silent", "-id", window))
        if dump is not None:
            return dump
        if time.monotonic() > deadline:
            raise SystemExit("xwd gave no 32-bit picture of the window "
                             "(a 24-bit screen is expected)")
        time.sleep(0.2)


def picture_height(width, height, scale, square):
    return scale * height if square else scale * 3 * width // 4


def expected_window(frame, mode, window_size, square=False):
    """The window's pixels: the mode's part of the frame placed and scaled."""
    fw, _fh, pixels = frame
    w, h = mode
    ww, wh = window_size
    s = 1
    while (w * (s + 1) <= ww and
           picture_height(w, h, s + 1, square) <= wh):
        s += 1
    d = picture_height(w, h, s, square)
    left, top = max(0, (ww - s * w) // 2), max(0, (wh - d) // 2)
    row_of = [None] * d
    for y in range(h):
        for r in range(y * d // h, (y + 1) * d // h):
            row_of[r] = y
    out = [(0, 0, 0)] * (ww * wh)
    for r in range(min(d, wh - top)):
        y = row_of[r]
        for c in range(min(s * w, ww - left)):
            out[(top + r) * ww + left + c] = pixels[y * fw + c // s]
    return out, s


def headless_frame(game, archive, extra):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "frame.ppm")
        subprocess.run([game, "--headless", "--frames", STEPS, "--seed", SEED,
                        "--archive", archive, "--out", path] + extra,
                       check=True, capture_output=True)
        return read_ppm(path)


class Window:
    def __init__(self, display, game, archive, extra, steps=STEPS):
        """The game in a window: `steps` frames in lockstep, then the
        picture stays; with steps None, the game as it is played."""
        self.display = display
        frames = ["--lockstep", "--frames", steps] if steps else []
        self.process, self.id = display.start(
            [game] + frames + ["--seed", SEED, "--archive", archive] + extra,
            "^tavrick-game$")

    def size(self):
        out = self.display.run("xdotool", "getwindowgeometry", self.id)
        for line in out.decode().splitlines():
            if "Geometry:" in line:
                w, h = line.split()[-1].split("x")
                return int(w), int(h)
        raise AssertionError("no geometry for the window")

    def screenshot(self):
        return dump_window(self.display, self.id)

    def wait_for(self, expected, size, timeout=15):
        """Polls screenshots until one equals `expected`; the differences."""
        deadline = time.monotonic() + timeout
        while True:
            w, h, shot = self.screenshot()
            wrong = (w * h if (w, h) != size else
                     sum(1 for a, b in zip(shot, expected) if a != b))
            if wrong == 0 or time.monotonic() > deadline:
                return wrong, (w, h)
            time.sleep(0.2)

    def quit_with(self, *keys):
        self.display.run("xdotool", "key", *keys)
        return self.finish()

    def finish(self, timeout=10):
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
        return self.process.returncode

    def shows_paused(self, pixels, timeout=15):
        """Polls until the 2 x scaled window shows (or stops showing, with
        `pixels` None) the word PAUSED; whether it did."""
        word = paused_pixels()
        deadline = time.monotonic() + timeout
        while True:
            w, _h, shot = self.screenshot()
            shown = all(shot[(2 * y + j) * w + 2 * x + i] == rgb
                        for (x, y), rgb in word.items()
                        for j in (0, 1) for i in (0, 1))
            if shown == pixels or time.monotonic() > deadline:
                return shown == pixels
            time.sleep(0.2)

    def faded_in(self, timeout=15):
        """Polls until the fade in is over: the strip below the playfield
        (colour 2) in its full colour."""
        palette = art_palette()
        strip = tuple(widen(palette[3 * 2 + k]) for k in range(3))
        deadline = time.monotonic() + timeout
        while True:
            w, _h, shot = self.screenshot()
            if shot[2 * 220 * w] == strip:
                return True
            if time.monotonic() > deadline:
                return False
            time.sleep(0.2)

    def focus(self, on):
        """Gives the window the keyboard's focus, or gives it to nobody."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                       ctypes.c_int, ctypes.c_ulong]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        dpy = x11.XOpenDisplay(self.display.env["DISPLAY"].encode())
        assert dpy, "cannot open the display"
        # RevertToNone, CurrentTime; window None (0) takes the focus away.
        x11.XSetInputFocus(dpy, int(self.id) if on else 0, 0, 0)
        x11.XFlush(dpy)
        x11.XCloseDisplay(dpy)

    def close_request(self):
        """Sends WM_DELETE_WINDOW as a window manager's close button does."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                    ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                   ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int),
                        ("data", ctypes.c_long * 5),
                        ("pad", ctypes.c_long * 12)]

        dpy = x11.XOpenDisplay(self.display.env["DISPLAY"].encode())
        assert dpy, "cannot open the display"
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = int(self.id)
        event.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(dpy, int(self.id), 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)
        x11.XCloseDisplay(dpy)
        return self.finish()


def check(condition, message):
    if not condition:
        raise SystemExit("FAILED: " + message)


def main():
    game, archive, case = sys.argv[1:4]
    extra = {"vga200": ["--display", "320x200"]}.get(case, [])
    frame = headless_frame(game, archive, [])
    display = VirtualDisplay()
    window = None
    try:
        # Paused, the game must still be stepping: no end after STEPS.
        window = Window(display, game, archive, extra + ["--scale", "2"],
                        None if case == "pause" else STEPS)
        if case in ("frame", "vga200"):
            mode = (320, 200) if case == "vga200" else (320, 240)
            size = (640, 480)  # 4:3 of 320 at scale 2 either way
            check(window.size() == size, "window is %s" % (window.size(),))
            expected, scale = expected_window(frame, mode, size)
            check(scale == 2, "scale %d" % scale)
            wrong, got = window.wait_for(expected, size)
            check(wrong == 0, "%d pixels differ (%s)" % (wrong, got))
        elif case == "resize":
            display.run("xdotool", "windowsize", window.id, "1000", "700")
            deadline = time.monotonic() + 10
            while window.size() == (640, 480) and time.monotonic() < deadline:
                time.sleep(0.1)
            size = window.size()
            check(size == (1000, 700), "window is %s" % (size,))
            expected, scale = expected_window(frame, (320, 240), size)
            check(scale == 2, "scale %d" % scale)
            wrong, got = window.wait_for(expected, size)
            check(wrong == 0, "%d pixels differ after the resize to %s (%s)" %
                  (wrong, size, got))
        elif case == "pause":
            check(window.faded_in(), "the fade in did not end")
            window.focus(True)
            check(window.shows_paused(False), "PAUSED with the focus")
            window.focus(False)
            check(window.shows_paused(True), "no PAUSED without the focus")
            window.focus(True)
            check(window.shows_paused(False), "still PAUSED with the focus")
        if case == "close":
            status, how = window.close_request(), "the close request"
        else:
            status, how = window.quit_with("Escape"), "Escape"
        report = window.process.stderr.read().decode()
        check(status == 0, "status %s after %s: %s" % (status, how,
                                                      report[-2000:]))
        check("frames presented" in report, "no report: " + report)
        print("ok:", case, report.strip())
    finally:
        if window is not None and window.process.poll() is None:
            window.process.kill()
            window.process.wait()
        display.close()


if __name__ == "__main__":
    main()
