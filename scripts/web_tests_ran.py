#!/usr/bin/env python3
"""Fails unless the web build's tests ran: CI installs emscripten and the
browsers, so a skip there means the page went untested.

  web_tests_ran.py build/test-results.xml
"""

import sys
import xml.etree.ElementTree as ElementTree

WEB_TESTS = ("web_stream", "web_chromium", "web_firefox", "web_call_floors")


def main():
    cases = {case.get("name"): case for case in
             ElementTree.parse(sys.argv[1]).getroot().iter("testcase")}
    bad = []
    for name in WEB_TESTS:
        case = cases.get(name)
        if case is None:
            bad.append("%s: not in the test run" % name)
        elif case.get("status") != "run":
            out = case.find("system-out")
            bad.append("%s: %s (%s)" % (name, case.get("status"),
                                        (out.text or "").strip().splitlines()[-1:] if out is not None
                                        else ""))
    for line in bad:
        print("web test not run: " + line, file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
