#!/usr/bin/env python3
"""The closing account of tests/run_all.sh: for each preset's build folder,
from the JUnit file its test preset writes, the tests passed, failed and
skipped; each skipped test named with the reason it printed, each failed one
named. Ends with 1 when a test failed or a preset did not get to its tests.

usage: summarize.py PRESET=FOLDER[=broken] ...
"""

import os
import sys
import xml.etree.ElementTree as ElementTree


def reason(case):
    """The line in which the test said why it skipped, or ctest's own."""
    out = (case.findtext("system-out") or "").splitlines()
    said = [line.strip() for line in out if "skipped" in line or "not installed" in line]
    if said:
        return said[-1]
    skipped = case.find("skipped")
    return skipped.get("message", "") if skipped is not None else "no reason given"


def main():
    totals = {"passed": 0, "failed": 0, "skipped": 0}
    broken = []
    for argument in sys.argv[1:]:
        preset, folder, *state = argument.split("=")
        junit = os.path.join(folder, "junit.xml")
        if state or not os.path.exists(junit):
            broken.append(preset)
            print(f"   {preset}: did not get to its tests")
            continue
        for case in ElementTree.parse(junit).getroot().iter("testcase"):
            status = case.get("status")
            name = case.get("name")
            if status == "run":
                totals["passed"] += 1
            elif status == "fail":
                totals["failed"] += 1
                print(f"   {preset}: FAILED {name}")
            else:
                totals["skipped"] += 1
                print(f"   {preset}: skipped {name}: {reason(case)}")
    print(f"== {totals['passed']} passed, {totals['failed']} failed, {totals['skipped']} skipped"
          + (f"; {', '.join(broken)} did not run its tests" if broken else ""))
    return 1 if totals["failed"] or broken else 0


if __name__ == "__main__":
    sys.exit(main())
