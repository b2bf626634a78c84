#!/usr/bin/env python3
"""Lists the tests a ctest run skipped, each with its reason, from its JUnit file.

ctest --output-on-failure prints nothing of a skipped test, so `make test` calls this after
each run:   scripts/skipped.py BUILD_DIR/ctest-junit.xml
The reason is what the test said: GoogleTest's message after "Skipped", else the last line
that speaks of skipping, else its last line.
"""
import re
import sys
import xml.etree.ElementTree as ET


def reason(output):
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    for i, line in enumerate(lines[:-1]):
        if line.endswith(": Skipped"):
            return lines[i + 1]
    for line in reversed(lines):
        if re.search(r"skip", line, re.IGNORECASE) and not line.startswith("[  SKIPPED ]"):
            return line
    return lines[-1] if lines else "(the test gave no reason)"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: skipped.py CTEST_JUNIT_XML")
    try:
        cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
    except (OSError, ET.ParseError) as error:
        sys.exit(f"skipped.py: {error}")
    skipped = [(case.get("name"), reason(case.findtext("system-out") or ""))
               for case in cases if case.find("skipped") is not None]
    if skipped:
        print(f"Skipped tests ({len(skipped)}):")
        for name, why in skipped:
            print(f"  {name}: {why}")


if __name__ == "__main__":
    main()
