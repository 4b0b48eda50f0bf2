"""scripts/check-layers on small source trees: what it lets through and what it refuses, with both files named."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers"


def run_on(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = pathlib.Path(root) / "src" / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        done = subprocess.run([sys.executable, str(SCRIPT), root], capture_output=True, text=True, check=False)
        return done.returncode, done.stderr


class CheckLayers(unittest.TestCase):
    def test_includes_along_the_order_pass(self):
        status, errors = run_on({
            "support/result.hpp": "#pragma once\n",
            "transport/protocol/pen_event.hpp": '#include "support/result.hpp"\n',
            "transport/link/hello_check.hpp": '#include "transport/protocol/pen_event.hpp"\n',
            "wireless/wifi_session.hpp": '#include "transport/link/hello_check.hpp"\n#include <vector>\n',
            "app/records/status_record.hpp": '#include "transport/protocol/pen_event.hpp"\n',
            "app/update/update_checker.hpp": '#include "app/records/status_record.hpp"\n',
            "app/bin/receiver/main.cpp": '#include "app/update/update_checker.hpp"\n#include "generated.hpp"\n',
        })
        self.assertEqual((status, errors), (0, ""))

    def test_each_include_against_the_order_is_named_with_both_files(self):
        cases = [
            ("app/records/status_record.hpp", "app/update/update_checker.hpp", "app/records may not include app/update"),
            ("app/core/coordinator.hpp", "wireless/wireless_identity.hpp", "app/core may not include wireless"),
            ("injector/pen_planner.hpp", "transport/protocol/pen_event.hpp",
             "injector may not include transport/protocol"),
            ("transport/usb/usb_session.cpp", "transport/ble/secure_session.hpp",
             "transport/usb may not include transport/ble"),
            ("app/settings/backend.cpp", "app/core/coordinator.hpp", "app/settings may not include app/core"),
            ("transport/link/hello_check.cpp", "transport/usb/usb_session.hpp",
             "transport/link may not include transport/usb"),
            ("support/clock.hpp", "platform/timer.hpp", "support may not include platform"),
        ]
        for includer, included, rule in cases:
            with self.subTest(includer=includer):
                status, errors = run_on({
                    includer: f'#pragma once\n\n#include "{included}"\n',
                    included: "#pragma once\n",
                })
                self.assertEqual(status, 1)
                self.assertIn(f"src/{includer}:3: includes src/{included}, but {rule}", errors)
                self.assertIn("check-layers: the order is support <- platform", errors)

    def test_a_folder_outside_the_order_is_refused(self):
        status, errors = run_on({"gadgets/widget.cpp": "int x;\n"})
        self.assertEqual(status, 1)
        self.assertIn("src/gadgets/widget.cpp: its folder has no place in the layer order", errors)


if __name__ == "__main__":
    unittest.main()
