"""Helpers shared by the tests that run the built probe against real peers."""

import os
import re
import shutil
import subprocess


def fixtureNotAfter(fixture):
    """The notAfter in Unix seconds that the fixture's first line states."""
    with open(fixture, encoding="ascii") as f:
        match = re.search(r"= (-?\d+)\s*$", f.readline())
    if not match:
        raise SystemExit(f"{fixture}: first line states no notAfter")
    return int(match.group(1))


def placeCertificates(fixture, directory, names):
    """Copies the fixture under each name (str or bytes) and returns the paths as bytes."""
    os.makedirs(directory, exist_ok=True)
    paths = []
    for name in names:
        path = os.path.join(os.fsencode(directory), os.fsencode(name))
        shutil.copyfile(fixture, path)
        paths.append(path)
    return paths


def runProbe(probe, output, paths):
    """Runs the probe and returns its exit status; it must print nothing."""
    run = subprocess.run([probe, "-output", output, *paths], capture_output=True, timeout=60)
    if run.stdout or run.stderr:
        raise AssertionError(f"probe printed {run.stdout!r} {run.stderr!r}")
    return run.returncode
