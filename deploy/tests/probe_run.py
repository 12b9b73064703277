"""Helpers shared by the deploy tests."""

import os
import re
import shutil
import subprocess
import sys


def skip(why):
    """Ends the test as skipped, which CTest knows by status 77."""
    print(f"skipped: {why}")
    sys.exit(77)


def under(path, directory):
    """True when path is directory or lies below it."""
    return os.path.commonpath([os.path.normpath(path), directory]) == directory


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


def runLauncher(launcher, work, textfile, entries):
    """Runs the launcher once over a config of entries, one a line, kept in
    work with the run directory; it must end with status 0."""
    config = os.path.join(work, "watch.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write("".join(f"{entry}\n" for entry in entries))
    run = subprocess.run([launcher, "-o", textfile, "-d", os.path.join(work, "run"), "-c", config],
                         env={}, capture_output=True, timeout=60)
    assert run.returncode == 0, run


LAUNCHER_FAMILIES = ["vostrel_certificate_probe_timestamp_seconds", "vostrel_certificate_readable",
                     "vostrel_certificate_not_before_seconds", "vostrel_certificate_not_after_seconds",
                     "vostrel_certificate_info", "vostrel_crl_readable", "vostrel_crl_this_update_seconds",
                     "vostrel_crl_next_update_seconds"]


def launcherFamilies(text):
    """The sample lines of a launcher's textfile by family, {name: [line]},
    checking its layout: the families in their order, each one's samples
    together after its HELP and TYPE (gauge) lines; every readable series has
    its info sample, an unreadable one none."""
    families = {}
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        name = lines[i].split(" ")[2] if lines[i].startswith("# HELP ") else None
        assert name in LAUNCHER_FAMILIES and name not in families, (i, lines)
        assert lines[i + 1] == f"# TYPE {name} gauge", (i, lines)
        i += 2
        families[name] = []
        while i < len(lines) and not lines[i].startswith("#"):
            assert lines[i].startswith((name + "{", name + " ")), (i, lines)
            families[name].append(lines[i])
            i += 1
    assert list(families) == [name for name in LAUNCHER_FAMILIES if name in families], list(families)
    readable = [line.rpartition(" ")[0] for line in families.get("vostrel_certificate_readable", [])
                if line.endswith("} 1")]
    info = [line.partition(",subject=")[0] + "}" for line in families.get("vostrel_certificate_info", [])]
    assert [line.partition("{")[2] for line in info] == [line.partition("{")[2] for line in readable], text
    return families
