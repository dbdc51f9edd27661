"""The build's include check (cmake/MorvexLayers.cmake) on scratch trees: each include that breaks
a layer, reaches into the shell's insides from outside the shell or from the face's headers, or is
not rooted is named with its file, and a tree whose includes all keep the rules passes."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

SOURCE_DIR = Path(os.environ["MORVEX_SOURCE_DIR"])
CHECK = SOURCE_DIR / "cmake" / "MorvexLayers.cmake"

# (file, include, refused as): one file per case, so that each fault line names its own case.
CASES = [
    ("src/base/upward.cpp", "core/install/catalog.h", "breaks the layers"),
    ("src/base/own.cpp", "base/hex.h", None),
    ("src/core/crypto/upward.cpp", "core/manifest/release.h", "breaks the layers"),
    ("src/core/manifest/upward.cpp", "core/http/client.h", "breaks the layers"),
    ("src/core/http/upward.cpp", "core/install/download.h", "breaks the layers"),
    ("src/core/http/constants.cpp", "morvex/build_constants.h", None),
    ("src/core/install/beneath.cpp", "core/crypto/sha256.h", None),
    ("src/core/install/sideways.cpp", "shell/app_handle.h", "breaks the layers"),
    ("src/shell/releases.cpp", "core/http/client.h", "breaks the layers"),
    ("src/shell/gtk/insides.cpp", "shell/detail/runtime.h", None),
    ("src/shell/detail/program.cpp", "host/host.h", "breaks the layers"),
    ("src/shell/face.h", "shell/detail/event_bus.h", "breaks the layers"),
    ("src/shell/backend.h", "shell/gtk/window.h", "breaks the layers"),
    ("src/shell/face_beside.h", "shell/task.h", None),
    ("src/shell/face_body.cpp", "shell/detail/runtime.h", None),
    ("src/host/face.cpp", "shell/app_handle.h", None),
    ("src/host/detail.cpp", "shell/detail/runtime.h", "breaks the layers"),
    ("src/host/backend.h", "shell/gtk/window.h", "breaks the layers"),
    ("src/host/win32.cpp", "shell/win32/web_view.h", "breaks the layers"),
    ("src/host/contract.cpp", "contract/page_contract.h", None),
    ("src/host/deploy/core.cpp", "core/install/install.h", None),
    ("src/host/bare.cpp", "host.h", "is not rooted"),
    ("src/host/partly_rooted.cpp", "deploy/options.h", "is not rooted"),
    ("tools/dev-server/bare.cpp", "server.h", "is not rooted"),
    ("tools/dev-server/rooted.cpp", "tools/pki/openssl_handles.h", None),
    ("tools/morvex-release/program.cpp", "host/host.h", "breaks the layers"),
    ("tools/morvex-release/shell.cpp", "shell/builder.h", "breaks the layers"),
    ("tests/unit/bare.cpp", "temp_dir.h", "is not rooted"),
    ("tests/shell/insides_test.cpp", "shell/detail/runtime.h", None),
    ("tests/support/rooted.h", "tests/support/temp_dir.h", None),
    ("bench/size/insides.cpp", "shell/win32/com_ptr.h", None),
]


def write_tree(root, cases):
    for file, include, _ in cases:
        path = root / file
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(f'#include <string>\n\n#include "{include}"\n')


def check(root):
    return subprocess.run(["cmake", f"-DMORVEX_SOURCE_DIR={root}", "-P", str(CHECK)],
                          capture_output=True, text=True, timeout=60)


class LayersCheckTest(unittest.TestCase):
    def test_each_fault_is_named_and_nothing_else(self):
        with tempfile.TemporaryDirectory() as scratch:
            root = Path(scratch)
            write_tree(root, CASES)
            result = check(root)
        self.assertNotEqual(result.returncode, 0)
        # CMake indents the message; a fault line is one line however long.
        faults = [line.strip() for line in result.stderr.splitlines() if ": #include " in line]
        expected = [f'{file}: #include "{include}" {refused}'
                    for file, include, refused in CASES if refused]
        for prefix in expected:
            with self.subTest(prefix):
                self.assertEqual(sum(line.startswith(prefix) for line in faults), 1, result.stderr)
        self.assertEqual(len(faults), len(expected), result.stderr)

    def test_a_tree_that_keeps_the_rules_passes(self):
        with tempfile.TemporaryDirectory() as scratch:
            root = Path(scratch)
            write_tree(root, [case for case in CASES if case[2] is None])
            result = check(root)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_the_message_names_the_rule(self):
        with tempfile.TemporaryDirectory() as scratch:
            root = Path(scratch)
            write_tree(root, [("src/host/detail.cpp", "shell/detail/runtime.h", "")])
            result = check(root)
        message = " ".join(result.stderr.split())
        self.assertIn('src/host/detail.cpp: #include "shell/detail/runtime.h" breaks the layers: '
                      "files in src/host/ may include only base/ core/ shell/*.h (its face) "
                      "contract/ host/", message)


if __name__ == "__main__":
    unittest.main()
