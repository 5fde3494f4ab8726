#!/usr/bin/env python3
"""Prints the build outputs that a selection of a build folder's tests runs.

Usage: tools/test-outputs.py BUILD_DIR [ctest selection options...]
e.g.   tools/test-outputs.py build/tsan -LE "fuzz|qt|gstreamer"

For each test that ctest selects, the program it runs when that program is
made in BUILD_DIR, and each of its REQUIRED_FILES made there (a script's
programs), one a line as a path relative to BUILD_DIR: targets for
`cmake --build BUILD_DIR --target ...` with the Ninja generator. Building
them builds what each declares it loads at run time. Works on a configured
folder before anything is built: the commands come from the CTestTestfile
files, as ctest names only programs that already exist.
"""
import json
import os
import re
import subprocess
import sys

ADD_TEST = re.compile(r'^add_test\(\[=\[(.*?)\]=\] "([^"]*)"', re.M)


def commands(build):
    found = {}
    for folder, _, files in os.walk(build):
        if "CTestTestfile.cmake" in files:
            with open(os.path.join(folder, "CTestTestfile.cmake"), encoding="utf-8") as f:
                found.update(ADD_TEST.findall(f.read()))
    return found


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.realpath(sys.argv[1])
    listing = subprocess.run(
        ["ctest", "--test-dir", build, "-N", "--show-only=json-v1", *sys.argv[2:]],
        check=True, capture_output=True, text=True).stdout
    programs = commands(build)
    outputs = set()
    for test in json.loads(listing)["tests"]:
        name = test["name"]
        if name not in programs:
            sys.exit(f"test-outputs: no command found for test {name}")
        files = [programs[name]]
        for prop in test.get("properties", []):
            if prop["name"] == "REQUIRED_FILES":
                files += prop["value"]
        for path in files:
            path = os.path.realpath(path)
            if path.startswith(build + os.sep):
                outputs.add(os.path.relpath(path, build))
    print("\n".join(sorted(outputs)))


if __name__ == "__main__":
    main()
