#!/usr/bin/env python3
"""The whole path on one machine: the built launcher publishes certificates
made now by openssl, in files, a bundle and a kubeconfig, the real node
exporter serves the textfile, and a real Prometheus scrapes it and evaluates
alerts.yml. Checks which alerts it raises, each for its series and node.

Usage: prometheus_alerts_test.py LAUNCHER FIXTURE ALERTS_YML
"""

import base64
import json
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time

from loopback_server import LoopbackServer, peerLog
from node_exporter_test import nodeExporterArgv
from probe_run import runLauncher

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
    return {(a["labels"]["alertname"], a["labels"].get("file"), a["labels"].get("instance"), a["state"])
            for a in answer["data"]["alerts"]}


def main():
    launcher, fixture, rules = sys.argv[1:4]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    with tempfile.TemporaryDirectory(prefix="prometheus_alerts_test.") as work:
        textfiles = os.path.join(work, "textfiles")
        certs = os.path.join(work, "certs")
        os.mkdir(textfiles)
        os.mkdir(certs)
        paths = [makeCertificate(certs, "week.pem", 3), makeCertificate(certs, "month.pem", 20),
                 fixture, os.path.join(certs, "absent.pem")]
        # A chain whose intermediate expires within the month, and a
        # kubeconfig whose user's certificate expires within the week.
        with open(os.path.join(certs, "fullchain.pem"), "wb") as f:
            f.write(pathlib.Path(fixture).read_bytes() +
                    pathlib.Path(makeCertificate(certs, "intermediate.pem", 25)).read_bytes())
        data = base64.b64encode(pathlib.Path(makeCertificate(certs, "admin.pem", 4)).read_bytes()).decode()
        with open(os.path.join(certs, "admin.conf"), "w", encoding="utf-8") as f:
            f.write(f"users:\n- name: kubernetes-admin\n  user:\n    client-certificate-data: {data}\n")
        runLauncher(launcher, work, os.path.join(textfiles, "certificates.prom"),
                    [*paths, f"bundle {certs}/fullchain.pem", f"kubeconfig {certs}/admin.conf"])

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
            instance = f"127.0.0.1:{exporter.port}"
            expected = {(alert, file, instance, state) for alert, file, state in [
                ("CertificateExpiresIn7Days", "week.pem", "firing"),
                ("CertificateExpiresIn7Days", "admin.conf:users:kubernetes-admin", "firing"),
                ("CertificateExpiresIn30Days", "month.pem", "firing"),
                ("CertificateExpiresIn30Days", "fullchain.pem:2", "firing"),
                ("CertificateFileUnreadable", "absent.pem", "pending")]}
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
