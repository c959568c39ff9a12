#!/usr/bin/env python3
"""Runs the command examples of one document and compares their output.

The examples stand in ```console blocks: a line starting with "$ " is a
command (a line ending in a backslash goes on with the next one), and the
lines after it, up to the next command, are what it writes. Standard output
and standard error are compared together: the document's lines must be the
two streams' lines, each stream in its own order, as a terminal shows them
whatever the buffering.

The blocks of a document run in order in one fresh temporary folder that
holds the bundled picture, the game's demo keys (game/demo.keys) and the
pictures make_pictures.py draws; each block starts in that folder, and a
`cd` holds to the end of its block. The tools come first on PATH.

Usage: run_examples.py --bin DIR --source ROOT [--tool NAME]... DOCUMENT

Exit status: 0 when every example gave its output, 1 when one did not
(or an expected failure no longer fails), 77 when the document uses a
project tool this build did not make.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import make_pictures  # noqa: E402

SKIPPED = 77
# Generous: the tools may run under valgrind or qemu.
COMMAND_TIMEOUT = 900

# Examples that fail on today's tools because of a known fault being fixed
# elsewhere, as ("docs/page.md", "the command") -> "the reason". The block
# holding the command may fail at that command and not before; once it
# passes, the entry must go. None at present.
EXPECTED_FAILURES = {}


@dataclass
class Command:
    line: int
    text: str
    expected: list = field(default_factory=list)


@dataclass
class Block:
    line: int
    commands: list = field(default_factory=list)


def parse_blocks(text):
    """The console blocks of a Markdown text, with their commands."""
    blocks = []
    block = None
    continued = None
    for number, line in enumerate(text.splitlines(), 1):
        stripped = line.strip()
        if block is None:
            if stripped == "```console":
                block = Block(number)
            continue
        if stripped == "```":
            blocks.append(block)
            block = None
            continue
        if continued is not None:
            continued.text += "\n" + line
            if not line.endswith("\\"):
                continued = None
            continue
        if line.startswith("$ "):
            command = Command(number, line[2:])
            block.commands.append(command)
            if line.endswith("\\"):
                continued = command
        elif not block.commands:
            raise ValueError(f"line {number}: output before any command "
                             "in a console block")
        else:
            block.commands[-1].expected.append(line)
    if block is not None:
        raise ValueError(f"line {block.line}: console block never closed")
    return blocks


def lines_of(data):
    text = data.decode("utf-8", errors="replace")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def interleaves(expected, out, err):
    """True when `expected` is `out` and `err` merged, each kept in order."""
    if len(expected) != len(out) + len(err):
        return False
    # reach[j]: expected[:i + j] can be made of out[:i] and err[:j].
    reach = [True] * (len(err) + 1)
    for j in range(1, len(err) + 1):
        reach[j] = reach[j - 1] and err[j - 1] == expected[j - 1]
    for i in range(1, len(out) + 1):
        reach[0] = reach[0] and out[i - 1] == expected[i - 1]
        for j in range(1, len(err) + 1):
            k = i + j - 1
            reach[j] = ((reach[j] and out[i - 1] == expected[k]) or
                        (reach[j - 1] and err[j - 1] == expected[k]))
    return reach[len(err)]


# Runs one command in a folder and writes the folder it ends in, so that a
# `cd` holds for the commands after it.
SHELL = 'cd "$1" || exit 99; eval "$2"; status=$?; pwd > "$3"; exit $status'


@dataclass
class Outcome:
    matched: bool
    report: str = ""


def run_command(command, folder, state, environment):
    try:
        result = subprocess.run(
            ["bash", "-c", SHELL, "example", str(folder), command.text,
             str(state)],
            stdin=subprocess.DEVNULL, capture_output=True, env=environment,
            timeout=COMMAND_TIMEOUT)
    except subprocess.TimeoutExpired:
        return Outcome(False, f"no answer within {COMMAND_TIMEOUT} s"), folder
    after = Path(state.read_text().strip()) if state.exists() else folder
    out, err = lines_of(result.stdout), lines_of(result.stderr)
    if interleaves(command.expected, out, err):
        return Outcome(True), after
    report = "\n".join(
        ["expected:"] + [f"  | {line}" for line in command.expected] +
        ["standard output:"] + [f"  | {line}" for line in out] +
        ["standard error:"] + [f"  | {line}" for line in err] +
        [f"exit status {result.returncode}"])
    return Outcome(False, report), after


def run_block(block, root, environment, expected_failures):
    """Runs a block; returns the failures and expected failures it showed."""
    folder = root
    state = root.parent / "cwd"
    for position, command in enumerate(block.commands):
        outcome, folder = run_command(command, folder, state, environment)
        reason = expected_failures.get(command.text)
        if outcome.matched:
            if reason is not None:
                print(f"line {command.line}: passes now, drop it from "
                      f"EXPECTED_FAILURES in {Path(__file__).name}: "
                      f"$ {command.text}")
                return 1
            continue
        if reason is not None:
            rest = len(block.commands) - position - 1
            print(f"line {command.line}: expected failure ({reason}): "
                  f"$ {command.text}\n{outcome.report}\n"
                  f"  ({rest} later command(s) of this block not checked)")
            return 0
        print(f"line {command.line}: $ {command.text}\n{outcome.report}")
        return 1
    return 0


def missing_tool(blocks, tools, bin_dir):
    for tool in tools:
        if (bin_dir / tool).exists():
            continue
        word = re.compile(r"(^|[\s|;&(])" + re.escape(tool) + r"(\s|$)")
        for block in blocks:
            if any(word.search(c.text) for c in block.commands):
                return tool
    return None


def make_fixture(folder, source):
    shutil.copy(source / "examples" / "ship.pcx", folder)
    (folder / "game").mkdir()
    shutil.copy(source / "game" / "demo.keys", folder / "game")
    make_pictures.draw_all(folder)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, type=Path)
    parser.add_argument("--source", required=True, type=Path)
    parser.add_argument("--tool", action="append", default=[])
    parser.add_argument("document", type=Path)
    args = parser.parse_args()

    source = args.source.resolve()
    document = args.document.resolve()
    name = (document.relative_to(source).as_posix()
            if document.is_relative_to(source) else str(document))
    try:
        blocks = parse_blocks(document.read_text(encoding="utf-8"))
    except ValueError as problem:
        print(f"{name}: {problem}")
        return 1
    expected_failures = {command: reason for (doc, command), reason
                         in EXPECTED_FAILURES.items() if doc == name}
    listed = {c.text for b in blocks for c in b.commands}
    stale = [c for c in expected_failures if c not in listed]
    if stale:
        for command in stale:
            print(f"{name}: EXPECTED_FAILURES names a command the document "
                  f"does not hold: $ {command}")
        return 1
    tool = missing_tool(blocks, args.tool, args.bin)
    if tool is not None:
        print(f"{name}: skipped: this build has no {tool}")
        return SKIPPED

    environment = dict(os.environ)
    environment.update(LC_ALL="C", LANG="C", TZ="UTC",
                       PATH=f"{args.bin.resolve()}{os.pathsep}"
                            f"{os.environ.get('PATH', '')}")
    failures = 0
    commands = sum(len(block.commands) for block in blocks)
    with tempfile.TemporaryDirectory(prefix="tavrick-examples-") as scratch:
        root = Path(scratch) / "work"
        root.mkdir()
        make_fixture(root, source)
        environment["HOME"] = str(root)
        for block in blocks:
            failures += run_block(block, root, environment, expected_failures)
    print(f"{name}: {len(blocks)} blocks, {commands} commands, "
          f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
