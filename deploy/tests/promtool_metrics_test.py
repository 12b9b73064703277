#!/usr/bin/env python3
"""Lints textfiles published by the built probe with promtool check metrics.

The textfile carries no HELP or TYPE lines by design, so promtool's only
complaint about a good one must be "no help text", for each metric name; that
makes it exit 3 (lint problems) rather than 1 (unparsable input).

Usage: promtool_metrics_test.py PROBE FIXTURE
"""

import os
import re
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
        paths = placeCertificates(fixture, os.path.join(work, "certs"),
                                  ["server.crt", 'quote".pem', "café 中文 😀.pem"])
        paths.append(os.path.join(work, "certs", "absent.pem").encode())
        assert runProbe(probe, output, paths) == 0

        status, report = lint(output)
        problems = report.splitlines()
        assert status == 3, (status, report)
        assert sorted(problems) == sorted(f"{name} no help text" for name in METRICS), report

        # promtool parses like the node exporter: an escape the text format
        # lacks makes the whole input unparsable.
        paths = placeCertificates(fixture, os.path.join(work, "tab"), ["tab\there.pem"])
        assert runProbe(probe, output, paths) == 0
        status, report = lint(output)
        assert status == 1, (status, report)
        assert re.search(r"invalid escape sequence '\\t'", report), report
    print("promtool check metrics: only missing help text reported")


if __name__ == "__main__":
    main()
