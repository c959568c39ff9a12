#!/usr/bin/env python3
"""Pictures of the DOS programs as DOSBox shows them: QUBVIEW on the game's
archive and QUBDEMO running, each in DOSBox's window on a virtual X server,
taken with xwd and converted to PNG.

  screenshots.py BUILD_DIR OUTPUT_FOLDER     (needs Xvfb, xwd, convert)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox  # noqa: E402

DISPLAY = ":73"


def shot(folder, commands, picture, wait):
    """Starts DOSBox on the virtual display, waits, takes the picture and
    ends that DOSBox."""
    conf = os.path.join(folder, "dosbox.conf")
    with open(conf, "w") as out:
        out.write("[sdl]\noutput=surface\n[render]\nscaler=normal2x\n"
                  "[cpu]\ncycles=max\n[autoexec]\nmount c \"" + folder +
                  "\"\nc:\n" + "\n".join(commands) + "\nexit\n")
    environment = dict(os.environ, DISPLAY=DISPLAY, SDL_AUDIODRIVER="dummy",
                       HOME=folder)
    box = subprocess.Popen(["dosbox", "-conf", conf, "-noconsole"], cwd=folder,
                           env=environment, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    try:
        time.sleep(wait)
        dump = os.path.join(folder, "screen.xwd")
        subprocess.run(["xwd", "-root", "-silent", "-out", dump],
                       env=environment, check=True)
        # DOSBox's window, 640 x 480, at the top left of the screen.
        subprocess.run(["convert", dump, "-crop", "640x480+0+0", "+repage",
                        picture], check=True)
    finally:
        box.terminate()
        box.wait(timeout=30)


def main():
    build, output = sys.argv[1], sys.argv[2]
    game = open(os.path.join(build, "game", "game.qar"), "rb").read()
    server = subprocess.Popen(["Xvfb", DISPLAY, "-screen", "0", "800x600x24"],
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        time.sleep(2)
        with tempfile.TemporaryDirectory() as folder:
            dosbox.write_files(folder, {"GAME.QAR": game})
            for name in ("QUBVIEW.COM", "QUBDEMO.COM", "KEYS.COM"):
                shutil.copy(os.path.join(build, "dos", name), folder)
            # The second sprite, masked, over the middle background.
            shot(folder, ["KEYS 4D00 326D 3062", "QUBVIEW GAME.QAR"],
                 os.path.join(output, "dos-viewer.png"), 6)
            shot(folder, ["QUBDEMO GAME.QAR"],
                 os.path.join(output, "dos-demo.png"), 8)
    finally:
        server.terminate()
        server.wait(timeout=30)
    return 0


if __name__ == "__main__":
    sys.exit(main())
