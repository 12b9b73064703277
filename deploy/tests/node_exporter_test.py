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

from loopback_server import LoopbackServer, peerLog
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

# Names with an escape that the text format does not know, which the probe
# writes with its backslash doubled: (name, label value as written, as served).
ESCAPED_NAMES = [
    ("tab\there.pem", rb'"tab\\there.pem"', r"tab\there.pem"),
    ("no\u00a0break.pem", rb'"no\\u00a0break.pem"', r"no\u00a0break.pem"),
    (b"caf\xe9.pem", rb'"caf\\xe9.pem"', r"caf\xe9.pem"),
    ("\U000f0000.pem", rb'"\\U000f0000.pem"', r"\U000f0000.pem"),
    ("ctl\x01\r\n.pem", rb'"ctl\\x01\\r\n.pem"', "ctl\\x01\\r\n.pem"),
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


def checkEscapedNames(exporter, probe, fixture, work, textfiles):
    notAfter = fixtureNotAfter(fixture)
    output = os.path.join(textfiles, "certificates.prom")
    for number, (name, written, served) in enumerate(ESCAPED_NAMES):
        directory = os.path.join(work, f"escaped{number}")
        paths = placeCertificates(fixture, directory, ["server.crt", name])
        assert runProbe(probe, output, paths) == 0, name
        with open(output, "rb") as f:
            textfile = f.read()
        assert b"{file=" + written + b"}" in textfile, (name, textfile)
        # The whole file is accepted, and the label shows the escape text.
        samples = scrape(exporter)
        assert single(samples, "node_textfile_scrape_error") == 0, name
        assert set(byFile(samples, "node_textfile_mtime_seconds")) == {output}, name
        assert byFile(samples, "vostrel_certificate_readable") == \
            {"server.crt": 1, served: 1}, samples
        assert byFile(samples, "vostrel_certificate_not_after_seconds") == \
            {"server.crt": notAfter, served: notAfter}, samples


def checkDuplicateNames(exporter, probe, fixture, work, textfiles):
    # Two paths with one base name give two pairs of lines with one label
    # value, and so do a tab and a backslash before a "t".
    output = os.path.join(textfiles, "certificates.prom")
    for number, (first, second, served) in enumerate([
            ("tls.crt", "tls.crt", "tls.crt"),
            ("tab\there.pem", "tab\\there.pem", r"tab\there.pem")]):
        (good,) = placeCertificates(fixture, os.path.join(work, f"first{number}"), [first])
        missing = os.path.join(work, f"second{number}", second).encode()
        assert runProbe(probe, output, [good, missing]) == 0
        samples = scrape(exporter)
        # The exporter keeps the first pair, drops the second with no scrape
        # error and only logs it, so the unreadable file goes unseen.
        assert single(samples, "node_textfile_scrape_error") == 0, first
        assert byFile(samples, "vostrel_certificate_readable") == {served: 1}, samples
        assert byFile(samples, "vostrel_certificate_not_after_seconds") == \
            {served: fixtureNotAfter(fixture)}, samples


def main():
    probe, fixture = sys.argv[1:3]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    with tempfile.TemporaryDirectory(prefix="node_exporter_test.") as work:
        textfiles = os.path.join(work, "textfiles")
        os.mkdir(textfiles)
        exporter = LoopbackServer()
        with peerLog(os.path.join(work, "node_exporter.log"), [exporter]) as log:
            exporter.start(lambda port: nodeExporterArgv(textfiles, port), "/metrics", log)
            checkServedNames(exporter, probe, fixture, work, textfiles)
            checkEscapedNames(exporter, probe, fixture, work, textfiles)
            checkDuplicateNames(exporter, probe, fixture, work, textfiles)
    print("node exporter served the probe's textfile as expected")


if __name__ == "__main__":
    main()
