#!/usr/bin/env python3
"""The whole path on one machine: the built probe publishes certificates made
now by openssl, the real node exporter serves the textfile, and a real
Prometheus scrapes it and evaluates alerts.yml. Checks which alerts it raises.

Usage: prometheus_alerts_test.py PROBE FIXTURE ALERTS_YML
"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time

from loopback_server import LoopbackServer, peerLog
from node_exporter_test import nodeExporterArgv
from probe_run import runProbe

PROMETHEUS = "/usr/bin/prometheus"


def makeCertificate(directory, name, days):
    path = os.path.join(directory, name)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:P-256", "-nodes", "-keyout", path + ".key",
                    "-out", path, "-days", str(days), "-subj", f"/CN={name}"],
                   check=True, capture_output=True, timeout=60)
    return path


def alerts(prometheus):
    answer = json.loads(prometheus.get("/api/v1/alerts"))
    return {(a["labels"]["alertname"], a["labels"].get("file"), a["state"])
            for a in answer["data"]["alerts"]}


def main():
    probe, fixture, rules = sys.argv[1:4]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    with tempfile.TemporaryDirectory(prefix="prometheus_alerts_test.") as work:
        textfiles = os.path.join(work, "textfiles")
        certs = os.path.join(work, "certs")
        os.mkdir(textfiles)
        os.mkdir(certs)
        paths = [makeCertificate(certs, "week.pem", 3), makeCertificate(certs, "month.pem", 20),
                 fixture, os.path.join(certs, "absent.pem")]
        assert runProbe(probe, os.path.join(textfiles, "certificates.prom"), paths) == 0

        exporter, prometheus = LoopbackServer(), LoopbackServer()
        with peerLog(os.path.join(work, "peers.log"), [prometheus, exporter]) as log:
            exporter.start(lambda port: nodeExporterArgv(textfiles, port), "/metrics", log)
            config = os.path.join(work, "prometheus.yml")
            with open(config, "w") as f:
                json.dump({  # JSON is YAML
                    "global": {"scrape_interval": "1s", "evaluation_interval": "1s"},
                    "rule_files": [os.path.abspath(rules)],
                    "scrape_configs": [{
                        "job_name": "node",
                        "static_configs": [{"targets": [f"127.0.0.1:{exporter.port}"]}],
                    }],
                }, f)
            prometheus.start(lambda port: [
                PROMETHEUS, f"--config.file={config}",
                f"--storage.tsdb.path={os.path.join(work, 'data')}",
                f"--web.listen-address=127.0.0.1:{port}"], "/-/ready", log)

            # The unreadable file stays pending: its alert waits 15 minutes.
            expected = {("CertificateExpiresIn7Days", "week.pem", "firing"),
                        ("CertificateExpiresIn30Days", "month.pem", "firing"),
                        ("CertificateFileUnreadable", "absent.pem", "pending")}
            deadline = time.monotonic() + 60
            seen = set()
            while time.monotonic() < deadline:
                seen = alerts(prometheus)
                if seen == expected:
                    break
                time.sleep(0.5)
            assert seen == expected, seen
            # Several evaluations later nothing else has turned up.
            time.sleep(3)
            assert alerts(prometheus) == expected
    print("Prometheus raised the expected alerts")


if __name__ == "__main__":
    main()
