"""Checks tools/check_layers.py on small made-up trees: that it reads the
chain from ARCHITECTURE.md and finds each kind of include that runs against
it. The repository itself is checked by the `layers` test."""

import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import check_layers  # noqa: E402

CHAIN = "app, cli  ->  engine  ->  platform  ->  base"
ARCHITECTURE = f"# Layers\n\n```\n{CHAIN}\n```\n\nA -> b in prose is no chain.\n"

# Files every made-up tree has: one header per layer and a test helper.
TREE = {
    "src/base/text.h": "",
    "src/base/version.h.in": "",
    "src/platform/file.h": '#include "base/text.h"\n',
    "src/engine/run.h": '#include "platform/file.h"\n',
    "src/cli/view.h": '#include "engine/run.h"\n',
    "src/app/dialog.h": '#include "engine/run.h"\n',
    "tests/support/temp_dir.h": '#include "platform/file.h"\n',
    "tests/engine/fixture.h": '#include "engine/run.h"\n',
}


def make_tree(root, files, architecture=ARCHITECTURE):
    with open(os.path.join(root, "ARCHITECTURE.md"), "w", encoding="utf-8") as f:
        f.write(architecture)
    for path, text in {**TREE, **files}.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def faults_of(files, architecture=ARCHITECTURE):
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, files, architecture)
        faults, _ = check_layers.check(root)
        return faults


class ChainTest(unittest.TestCase):
    def test_reads_the_one_chain_line(self):
        ranks = check_layers.read_chain(ARCHITECTURE)
        self.assertEqual(ranks, {"base": 0, "platform": 1, "engine": 2,
                                 "app": 3, "cli": 3})

    def test_a_document_without_exactly_one_chain_is_refused(self):
        for text in ("no chain here\n",
                     f"```\n{CHAIN}\n```\n```\n{CHAIN}\n```\n",
                     "```\nengine -> base\n```\n"):  # no platform for tests/support
            with self.subTest(text=text):
                with self.assertRaises(check_layers.ChainError):
                    check_layers.read_chain(text)


class IncludeTest(unittest.TestCase):
    def test_includes_that_go_down_pass(self):
        self.assertEqual(faults_of({
            "src/engine/run.cc": '#include "engine/run.h"\n'
                                 '#include "base/version.h"\n'
                                 '#include "platform/file.h"\n',
            "src/app/local.h": "",
            "src/app/dialog.cc": '#include "local.h"\n#include <vector>\n',
            "tests/engine/run_test.cc": '#include "fixture.h"\n'
                                        '#include "support/temp_dir.h"\n',
            "tests/cli/view_test.cc": '#include "engine/fixture.h"\n'
                                      '#include "cli/view.h"\n',
            "tests/platform/file_test.cc": '#include "support/temp_dir.h"\n',
        }), [])

    def test_each_wrong_include_is_found(self):
        cases = [
            # (file, text, what the fault names)
            ("src/platform/bad.cc", '#include "engine/run.h"\n', "engine"),
            ("src/base/bad.h", '  #  include "platform/file.h"\n', "platform"),
            ("src/app/bad.cc", '#include "cli/view.h"\n', "cli"),
            ("src/engine/bad.cc", '#include "support/temp_dir.h"\n', "test header"),
            ("src/engine/bad.cc", '#include "engine/fixture.h"\n', "test header"),
            ("tests/platform/bad_test.cc", '#include "engine/run.h"\n', "engine"),
            ("tests/platform/bad_test.cc", '#include "engine/fixture.h"\n', "engine"),
            ("tests/support/bad.h", '#include "engine/run.h"\n', "engine"),
            ("src/engine/bad.cc", '#include "missing.h"\n', "no header"),
            ("src/engine/bad.cc", '#include "gtest/gtest.h"\n', "no header"),
            ("src/extra/bad.cc", "", "no layer"),
            ("tests/extra/bad_test.cc", "", "no layer"),
        ]
        for path, text, named in cases:
            with self.subTest(path=path, text=text):
                faults = faults_of({path: text})
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(path + ":1: "), faults)
                self.assertIn(named, faults[0])

    def test_the_verdict_follows_the_document(self):
        include = {"src/engine/bad.cc": '#include "app/dialog.h"\n'}
        self.assertEqual(len(faults_of(include)), 1)
        # app and cli moved below engine: the same include now goes down,
        # and the front ends' own includes of engine now go up.
        turned = ARCHITECTURE.replace(
            CHAIN, "engine  ->  app, cli  ->  platform  ->  base")
        faults = faults_of(include, turned)
        self.assertEqual(sorted(f.split(":")[0] for f in faults),
                         ["src/app/dialog.h", "src/cli/view.h"])


if __name__ == "__main__":
    unittest.main()
