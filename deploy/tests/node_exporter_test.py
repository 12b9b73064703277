#!/usr/bin/env python3
"""Publishes textfiles with the built probe into the directory of a real node
exporter's textfile collector and checks what a scrape of /metrics serves.

Usage: node_exporter_test.py PROBE FIXTURE
"""

import os
import signal
import sys
import tempfile
import time

from loopback_server import LoopbackServer
from probe_run import fixtureNotAfter, placeCertificates, runProbe

NODE_EXPORTER = "/usr/bin/prometheus-node-exporter"

# Names that the exporter serves as label values unchanged. The probe writes
# a line feed as \n, the one control escape that the text format has.
SERVED_NAMES = [
    "server.crt",
    "café-Ωμέγα-中文.pem",
    "😀.pem",
    'quote".pem',
    "back\\slash.pem",
    "it's a cert.pem",
    "line\nfeed.pem",
]

# Names whose escape the text format does not know: (name, what the probe writes).
REJECTED_NAMES = [
    ("tab\there.pem", "\\t"),
    ("no\u00a0break.pem", "\\u00a0"),
    (b"caf\xe9.pem", "\\xe9"),
    ("\U000f0000.pem", "\\U000f0000"),
]


def nodeExporterArgv(directory, port):
    """The node exporter with only the textfile collector, reading directory."""
    return [NODE_EXPORTER, "--collector.disable-defaults", "--collector.textfile",
            f"--collector.textfile.directory={directory}",
            f"--web.listen-address=127.0.0.1:{port}"]


def scrape(exporter):
    return parseExposition(exporter.get("/metrics"))


def parseExposition(text):
    """{metric name: {frozenset of (label, value): float}} from the text format."""
    samples = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        brace = line.find("{")
        labels = {}
        if brace < 0:
            name, value = line.split(" ")
        else:
            name = line[:brace]
            i = brace + 1
            while line[i] != "}":
                equals = line.index("=", i)
                label = line[i:equals].lstrip(",")
                assert line[equals + 1] == '"', line
                i = equals + 2
                chars = []
                while line[i] != '"':
                    if line[i] == "\\":
                        i += 1
                        chars.append({"\\": "\\", '"': '"', "n": "\n"}[line[i]])
                    else:
                        chars.append(line[i])
                    i += 1
                labels[label] = "".join(chars)
                i += 1
                if line[i] == ",":
                    i += 1
            value = line[i + 1:].strip()
        samples.setdefault(name, {})[frozenset(labels.items())] = float(value)
    return samples


def single(samples, name):
    series = samples.get(name, {})
    assert len(series) == 1, f"{name}: {series}"
    return next(iter(series.values()))


def byFile(samples, name):
    return {dict(labels)["file"]: value for labels, value in samples.get(name, {}).items()}


def checkServedNames(exporter, probe, fixture, work, textfiles):
    notAfter = fixtureNotAfter(fixture)
    paths = placeCertificates(fixture, os.path.join(work, "served"), SERVED_NAMES)
    paths.append(os.path.join(work, "served", "absent.pem").encode())
    output = os.path.join(textfiles, "certificates.prom")
    before = time.time()
    assert runProbe(probe, output, paths) == 0
    after = time.time()
    # A temporary that a run interrupted mid-write would leave behind.
    with open(output + ".tmp", "w") as f:
        f.write('vostrel_certificate_readable{file="half')

    samples = scrape(exporter)
    assert single(samples, "node_textfile_scrape_error") == 0
    assert set(byFile(samples, "node_textfile_mtime_seconds")) == {output}
    timestamp = single(samples, "vostrel_certificate_probe_timestamp_seconds")
    assert int(before) <= timestamp <= after, (before, timestamp, after)
    expectedReadable = {name: 1 for name in SERVED_NAMES} | {"absent.pem": 0}
    expectedNotAfter = {name: notAfter for name in SERVED_NAMES} | {"absent.pem": 0}
    assert byFile(samples, "vostrel_certificate_readable") == expectedReadable, samples
    assert byFile(samples, "vostrel_certificate_not_after_seconds") == expectedNotAfter, samples


def checkRejectedNames(exporter, probe, fixture, work, textfiles):
    output = os.path.join(textfiles, "certificates.prom")
    for number, (name, escape) in enumerate(REJECTED_NAMES):
        directory = os.path.join(work, f"rejected{number}")
        paths = placeCertificates(fixture, directory, ["server.crt", name])
        assert runProbe(probe, output, paths) == 0, name
        with open(output, "rb") as f:
            written = f.read()
        assert escape.encode() in written, (name, written)
        # One such name and the collector drops the whole textfile.
        samples = scrape(exporter)
        assert single(samples, "node_textfile_scrape_error") == 1, name
        assert "node_textfile_mtime_seconds" not in samples, name
        probeSeries = [metric for metric in samples if metric.startswith("vostrel_")]
        assert probeSeries == [], (name, probeSeries)


def checkDuplicateNames(exporter, probe, fixture, work, textfiles):
    # Two paths with one base name give two pairs of lines with one label value.
    output = os.path.join(textfiles, "certificates.prom")
    (good,) = placeCertificates(fixture, os.path.join(work, "first"), ["tls.crt"])
    missing = os.path.join(work, "second", "tls.crt").encode()
    assert runProbe(probe, output, [good, missing]) == 0
    samples = scrape(exporter)
    # The exporter keeps the first pair, drops the second with no scrape error
    # and only logs it, so the unreadable file goes unseen.
    assert single(samples, "node_textfile_scrape_error") == 0
    assert byFile(samples, "vostrel_certificate_readable") == {"tls.crt": 1}, samples
    assert byFile(samples, "vostrel_certificate_not_after_seconds") == \
        {"tls.crt": fixtureNotAfter(fixture)}, samples


def main():
    probe, fixture = sys.argv[1:3]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    with tempfile.TemporaryDirectory(prefix="node_exporter_test.") as work:
        textfiles = os.path.join(work, "textfiles")
        os.mkdir(textfiles)
        with open(os.path.join(work, "node_exporter.log"), "w") as log:
            exporter = LoopbackServer()
            try:
                exporter.start(lambda port: nodeExporterArgv(textfiles, port), "/metrics", log)
                checkServedNames(exporter, probe, fixture, work, textfiles)
                checkRejectedNames(exporter, probe, fixture, work, textfiles)
                checkDuplicateNames(exporter, probe, fixture, work, textfiles)
            except BaseException:
                log.flush()
                with open(log.name) as f:
                    sys.stderr.write("node exporter log:\n" + f.read())
                raise
            finally:
                exporter.stop()
    print("node exporter served the probe's textfile as expected")


if __name__ == "__main__":
    main()
