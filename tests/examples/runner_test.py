#!/usr/bin/env python3
"""The examples runner's own cases: how it reads console blocks, how it
matches the two output streams, and how it treats expected failures, with
shell commands that need none of the tools."""
import contextlib
import io
import os
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import run_examples  # noqa: E402

DOCUMENT = """Some prose, and a block that is not run:

```sh
$ rm -rf /
```

```console
$ echo one; \\
echo two
one
two
$ true
```
"""


class Parsing(unittest.TestCase):
    def test_commands_outputs_and_continued_lines(self):
        blocks = run_examples.parse_blocks(DOCUMENT)
        self.assertEqual(len(blocks), 1)
        commands = blocks[0].commands
        self.assertEqual([c.text for c in commands],
                         ["echo one; \\\necho two", "true"])
        self.assertEqual(commands[0].expected, ["one", "two"])
        self.assertEqual(commands[1].expected, [])

    def test_malformed_blocks_are_refused(self):
        for text in ["```console\nstray output\n```\n",
                     "```console\n$ true\n"]:
            with self.subTest(text=text), self.assertRaises(ValueError):
                run_examples.parse_blocks(text)


class Streams(unittest.TestCase):
    CASES = [
        # expected, standard output, standard error, matches
        (["a", "e", "b"], ["a", "b"], ["e"], True),
        (["e", "a", "b"], ["a", "b"], ["e"], True),
        (["b", "a", "e"], ["a", "b"], ["e"], False),  # output out of order
        (["a", "b"], ["a", "b"], ["e"], False),       # a line missing
        (["a", "b", "e", "x"], ["a", "b"], ["e"], False),
        (["x", "x"], ["x"], ["x"], True),
        ([], [], [], True),
    ]

    def test_lines_of_both_streams_each_in_order(self):
        for expected, out, err, matches in self.CASES:
            with self.subTest(expected=expected, out=out, err=err):
                self.assertEqual(
                    run_examples.interleaves(expected, out, err), matches)


class Blocks(unittest.TestCase):
    def run_text(self, text, expected_failures):
        block = run_examples.parse_blocks(text)[0]
        with tempfile.TemporaryDirectory() as scratch:
            root = Path(scratch) / "work"
            root.mkdir()
            report = io.StringIO()
            with contextlib.redirect_stdout(report):
                failures = run_examples.run_block(
                    block, root, dict(os.environ), expected_failures)
        return failures, report.getvalue()

    def test_cd_holds_within_a_block(self):
        failures, report = self.run_text(
            "```console\n$ mkdir a && cd a\n$ basename \"$PWD\"\na\n```\n", {})
        self.assertEqual(failures, 0, report)

    def test_wrong_output_fails_and_says_what_came(self):
        failures, report = self.run_text(
            "```console\n$ echo got\nwanted\n```\n", {})
        self.assertEqual(failures, 1)
        self.assertIn("wanted", report)
        self.assertIn("got", report)

    def test_expected_failure_tolerated_only_where_listed(self):
        text = "```console\n$ echo fine\nfine\n$ echo bad\ngood\n```\n"
        self.assertEqual(self.run_text(text, {"echo bad": "known"})[0], 0)
        # An earlier command failing is a failure all the same.
        text = "```console\n$ echo early\nx\n$ echo bad\ngood\n```\n"
        self.assertEqual(self.run_text(text, {"echo bad": "known"})[0], 1)

    def test_expected_failure_that_passes_must_be_dropped(self):
        failures, report = self.run_text(
            "```console\n$ echo good\ngood\n```\n", {"echo good": "known"})
        self.assertEqual(failures, 1)
        self.assertIn("drop it", report)


if __name__ == "__main__":
    unittest.main()
