#!/usr/bin/env python3
"""Lints textfiles published by the built probe and the launcher with
promtool check metrics.

The probe's textfile carries no HELP or TYPE lines by design, so promtool's
only complaint about a good one must be "no help text", for each metric name;
that makes it exit 3 (lint problems) rather than 1 (unparsable input). The
launcher's has HELP and TYPE for every family it writes, each family's
samples together, so promtool must accept it with no complaint at all.

Usage: promtool_metrics_test.py PROBE FIXTURE LAUNCHER
"""

import os
import subprocess
import sys
import tempfile

from probe_run import placeCertificates, runProbe

PROMTOOL = "/usr/bin/promtool"
METRICS = {"vostrel_certificate_probe_timestamp_seconds",
           "vostrel_certificate_readable",
           "vostrel_certificate_not_after_seconds"}


def lint(textfile):
    with open(textfile, "rb") as f:
        run = subprocess.run([PROMTOOL, "check", "metrics"], stdin=f, capture_output=True,
                             timeout=60)
    return run.returncode, (run.stdout + run.stderr).decode()


def runLauncher(launcher, work, output, paths):
    run = subprocess.run([launcher, "-o", output, "-d", os.path.join(work, "run"), "--", *paths],
                         env={}, capture_output=True, timeout=60)
    assert run.returncode == 0 and not run.stdout, run
    return run.stderr.decode("utf-8", "surrogateescape")


def main():
    probe, fixture, launcher = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="promtool_metrics_test.") as work:
        output = os.path.join(work, "certificates.prom")
        # Plain names, and names whose escapes (\t, \u00a0, \xe9, \U000f0000)
        # the text format lacks and the programs write with a doubled backslash.
        for number, names in enumerate([
                ["server.crt", 'quote".pem', "café 中文 😀.pem"],
                ["tab\there.pem", "no\u00a0break.pem", b"caf\xe9.pem", "\U000f0000.pem"]]):
            directory = os.path.join(work, f"certs{number}")
            paths = placeCertificates(fixture, directory, names)
            paths.append(os.path.join(directory, "absent.pem").encode())
            assert runProbe(probe, output, paths) == 0

            status, report = lint(output)
            problems = report.splitlines()
            assert status == 3, (names, status, report)
            assert sorted(problems) == sorted(f"{name} no help text" for name in METRICS), report

            runLauncher(launcher, work, output, paths)
            with open(output, "rb") as f:
                text = f.read()
            assert text.count(b"vostrel_certificate_info{") == len(names), text
            assert lint(output) == (0, ""), (names, lint(output))
    print("promtool check metrics: the probe's textfile lacks only help text, the launcher's nothing")


if __name__ == "__main__":
    main()
