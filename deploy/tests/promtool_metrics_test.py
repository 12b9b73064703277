#!/usr/bin/env python3
"""Lints textfiles published by the built probe with promtool check metrics.

The textfile carries no HELP or TYPE lines by design, so promtool's only
complaint about a good one must be "no help text", for each metric name; that
makes it exit 3 (lint problems) rather than 1 (unparsable input).

Usage: promtool_metrics_test.py PROBE FIXTURE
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


def main():
    probe, fixture = sys.argv[1:3]
    with tempfile.TemporaryDirectory(prefix="promtool_metrics_test.") as work:
        output = os.path.join(work, "certificates.prom")
        # Plain names, and names whose escapes (\t, \u00a0, \xe9, \U000f0000)
        # the text format lacks and the probe writes with a doubled backslash.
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
    print("promtool check metrics: only missing help text reported")


if __name__ == "__main__":
    main()
