#!/usr/bin/env python3
"""qubview --window under a virtual X server.

Usage: qubview_window_test.py QUBVIEW QAR ARCHIVE ART_DIR

Browses the game's archive: the first sprite at scale 4 in the archive's
palette, the next one after the right arrow, its collision map after c, a
larger window after +, Escape to end; then a sprite file alone, in the grey
ramp. The expected pictures come from the PCX files in ART_DIR, decoded
here, not from the library.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "game"))
from window_test import (VirtualDisplay, check, dump_window,  # noqa: E402
                         expected_window, read_pcx, widen)


def through(pixels, palette):
    return [tuple(widen(palette[3 * c + k]) for k in range(3)) for c in pixels]


class Viewer:
    def __init__(self, display, args):
        self.display = display
        self.process, self.id = display.start(args, "^qubview")

    def title(self):
        return self.display.run("xdotool", "getwindowname",
                                self.id).decode().strip()

    def shows(self, picture, size, timeout=10):
        """Waits until the window is `size` and shows `picture` scaled."""
        w, h, pixels = picture
        expected, _ = expected_window((w, h, pixels), (w, h), size,
                                      square=True)
        deadline = time.monotonic() + timeout
        while True:
            got_w, got_h, shot = dump_window(self.display, self.id)
            wrong = (-1 if (got_w, got_h) != size else
                     sum(1 for a, b in zip(shot, expected) if a != b))
            if wrong == 0 or time.monotonic() > deadline:
                return wrong
            time.sleep(0.2)

    def key(self, name):
        self.display.run("xdotool", "key", name)

    def finish(self):
        try:
            return self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return None


def main():
    qubview, qar, archive, art = sys.argv[1:5]
    scratch = tempfile.TemporaryDirectory()
    player = read_pcx(os.path.join(art, "player.pcx"))
    enemy = read_pcx(os.path.join(art, "enemya.pcx"))
    palette = player[3]
    # Every picture of the art is a sprite of the archive.
    sprites = len([f for f in os.listdir(art) if f.endswith(".pcx")])
    display = VirtualDisplay()
    viewer = None
    try:
        viewer = Viewer(display, [qubview, "--window", "--scale", "4", archive])
        title = viewer.title()
        check(title.startswith("qubview: player.qub (sprite 1 of %d), 784 "
                               "bytes, 32 x 24" % sprites),
              title)
        check(title.endswith(", 1 member passed over: game.qpl, which is "
                             "not a sprite file"), title)
        wrong = viewer.shows((32, 24, through(player[2], palette)), (128, 96))
        check(wrong == 0, "player: %d pixels differ" % wrong)
        viewer.key("Right")
        wrong = viewer.shows((32, 32, through(enemy[2], palette)), (128, 128))
        check(wrong == 0, "enemy: %d pixels differ" % wrong)
        check(viewer.title().startswith("qubview: enemya.qub (sprite 2 of "
                                        "%d), 1040 bytes, 32 x 32, normal "
                                        "form" % sprites),
              viewer.title())
        viewer.key("c")
        solid = [(255, 255, 255) if c else (0, 0, 0) for c in enemy[2]]
        wrong = viewer.shows((32, 32, solid), (128, 128))
        check(wrong == 0, "collision map: %d pixels differ" % wrong)
        viewer.key("c")
        viewer.key("f")
        viewer.key("plus")
        wrong = viewer.shows((32, 32, through(enemy[2], palette)), (160, 160))
        check(wrong == 0, "fast form at scale 5: %d pixels differ" % wrong)
        check("fast form" in viewer.title(), viewer.title())
        viewer.key("Escape")
        check(viewer.finish() == 0, "status after Escape")

        # Without --scale each member is fitted in turn to the largest
        # whole scale within 1024 x 768 (and the 1280 x 1024 screen), until
        # - picks one, which then stays.
        shot = read_pcx(os.path.join(art, "shot.pcx"))
        tile = read_pcx(os.path.join(art, "tile.pcx"))
        viewer = Viewer(display, [qubview, "--window", archive])
        steps = [
            (None, player, (1024, 768)),   # 32 x 24 at 32, the largest
            ("Right", enemy, (768, 768)),  # 32 x 32 at 24
            ("Right", None, None),         # enemyb
            ("Right", shot, (128, 256)),   # 4 x 8 at 32
            ("Right", tile, (760, 760)),   # 40 x 40 at 19, not 1280 x 1280
            ("minus", tile, (720, 720)),   # chosen: 18
            ("Left", shot, (72, 144)),     # kept at 18
        ]
        for key, picture, size in steps:
            if key:
                viewer.key(key)
            if picture is None:
                continue
            w, h = picture[0], picture[1]
            wrong = viewer.shows((w, h, through(picture[2], palette)), size)
            check(wrong == 0, "after %s: %d pixels differ at %s" %
                  (key, wrong, size))
        viewer.key("Escape")
        check(viewer.finish() == 0, "status after Escape")

        # A sprite file alone: the grey ramp, colour c shown as c / 4.
        subprocess.run([qar, "extract", archive, "enemya.qub"],
                       cwd=scratch.name, check=True, stdout=subprocess.DEVNULL)
        sprite = os.path.join(scratch.name, "enemya.qub")
        viewer = Viewer(display, [qubview, "--window", "--scale", "2", sprite])
        grey = [(widen(c >> 2),) * 3 for c in enemy[2]]
        wrong = viewer.shows((32, 32, grey), (64, 64))
        check(wrong == 0, "grey ramp: %d pixels differ" % wrong)
        check("colours: grey ramp" in viewer.title(), viewer.title())
        viewer.key("Escape")
        check(viewer.finish() == 0, "status after Escape")

        # An archive from a DOS disk, named in capitals, opened as it is
        # and never created: first by its name, then by --archive with
        # the member to start at.
        capitals = os.path.join(scratch.name, "GAME.QAR")
        shutil.copy(archive, capitals)
        # --masked and --background draw as for a PNG: colour 0 shows the
        # background colour.
        over20 = [c or 20 for c in enemy[2]]
        cases = [
            (["--scale=3", capitals], player, player[2], (96, 72),
             "player.qub (sprite 1 of %d), 784" % sprites),
            (["--archive", capitals, "--scale", "2", "enemya.qub"], enemy,
             enemy[2], (64, 64), "enemya.qub (sprite 2 of %d), 1040" % sprites),
            (["--archive", capitals, "--masked", "--background=20",
              "enemya.qub"], enemy, over20, (32 * 24, 32 * 24),
             "enemya.qub (sprite 2 of %d), 1040" % sprites),
        ]
        for args, picture, pixels, size, named in cases:
            viewer = Viewer(display, [qubview, "--window"] + args)
            w, h = picture[0], picture[1]
            wrong = viewer.shows((w, h, through(pixels, palette)), size)
            check(wrong == 0, "%s: %d pixels differ" % (args, wrong))
            check(viewer.title().startswith("qubview: %s bytes" % named),
                  viewer.title())
            viewer.key("Escape")
            check(viewer.finish() == 0, "status after Escape")
        check(sorted(os.listdir(scratch.name)) == ["GAME.QAR", "enemya.qub"],
              "files beside the archive: %s" % os.listdir(scratch.name))

        # A bad option is a usage error before any window opens.
        bad = subprocess.run([qubview, "--window", "--bogus", archive],
                             capture_output=True, timeout=30,
                             env=display.env)
        check(bad.returncode == 2, "status of a bad option: %d"
              % bad.returncode)
        check(bad.stderr == b"qubview: unknown option --bogus "
              b"(try 'qubview --help')\n", bad.stderr)
        small = VirtualDisplay("800x480")
        try:
            # The display's usable area bounds the fit too: 32 x 24 at 20.
            viewer = Viewer(small, [qubview, "--window", archive])
            wrong = viewer.shows((32, 24, through(player[2], palette)),
                                 (640, 480))
            check(wrong == 0, "on 800 x 480: %d pixels differ" % wrong)
            viewer.key("Escape")
            check(viewer.finish() == 0, "status after Escape")
        finally:
            if viewer.process.poll() is None:
                viewer.process.kill()
            small.close()
        print("ok")
    finally:
        if viewer is not None and viewer.process.poll() is None:
            viewer.process.kill()
        display.close()
        scratch.cleanup()


if __name__ == "__main__":
    main()
