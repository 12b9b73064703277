#!/usr/bin/env python3
"""The whole path on one machine: the built launcher publishes certificates
made now by openssl, in files, a bundle, a kubeconfig and a Kafka node's
PKCS#12 keystore and JKS truststore, the real node
exporter serves the textfile, and a real Prometheus scrapes it and evaluates
alerts.yml. Checks which alerts it raises, each for its series and node.
Those certificates are 90 days long, so that they raise the same alerts
whether the launcher publishes their notBefore or not. A second node
exporter, under a target label of its own, serves 160-hour certificates at
points of their lives, with notBefore and their identity, judged by their
lifetime; a third serves the probe's textfile of the same certificates,
without notBefore, judged by 30 and 7 days; a fourth serves the launcher's
series of CRLs made by openssl ca, judged by their thisUpdate..nextUpdate.

Usage: prometheus_alerts_test.py LAUNCHER PROBE FIXTURE ALERTS_YML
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

from authority import Authority, reading
from loopback_server import LoopbackServer, peerLog
from node_exporter_test import nodeExporterArgv
from probe_run import runLauncher, runProbe

PROMETHEUS = "/usr/bin/prometheus"
HOUR, DAY = 3600, 86400

# A 160-hour certificate warns with 53h20m left and pages with 26h40m: in
# its first four days nothing, in its last two days a warning, in its last
# day critical. (file, seconds since notBefore, alert)
SHORT_LIFETIME = 160 * HOUR
SHORT_LIVES = [
    ("age-1h.pem", HOUR, None),
    ("age-95h.pem", 95 * HOUR, None),
    ("left-47h.pem", SHORT_LIFETIME - 47 * HOUR, "CertificateRenewalLate"),
    ("left-27h.pem", SHORT_LIFETIME - 27 * HOUR, "CertificateRenewalLate"),
    ("left-23h.pem", SHORT_LIFETIME - 23 * HOUR, "CertificateExpiresSoon"),
    ("left-1h.pem", SHORT_LIFETIME - HOUR, "CertificateExpiresSoon"),
]


# (file, thisUpdate and nextUpdate from now, alert, state): a 10-day CRL
# warns in its last day, a 180-day one made by hand in its last 7 days.
CRLS = [
    ("fresh.crl", -DAY, 179 * DAY, None, None),
    ("vault.crl", -60 * HOUR, 12 * HOUR, None, None),
    ("public-late.crl", -9 * DAY - 12 * HOUR, 12 * HOUR, "CrlUpdateLate", "firing"),
    ("easyrsa-late.crl", -175 * DAY, 5 * DAY, "CrlUpdateLate", "firing"),
    ("expired.crl", -181 * DAY, -DAY, "CrlExpired", "firing"),
]


def alerts(prometheus):
    return json.loads(prometheus.get("/api/v1/alerts"))["data"]["alerts"]


def summary(alerts):
    return {(a["labels"]["alertname"], a["labels"].get("file"), a["labels"].get("instance"), a["state"])
            for a in alerts}


def main():
    launcher, probe, fixture, rules = sys.argv[1:5]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    with tempfile.TemporaryDirectory(prefix="prometheus_alerts_test.") as work:
        textfiles = os.path.join(work, "textfiles")
        certs = os.path.join(work, "certs")
        os.mkdir(textfiles)
        os.mkdir(certs)
        authority = Authority(os.path.join(work, "authority"))
        now = int(time.time())
        left = lambda name, days: authority.issue(os.path.join(certs, name), now - (90 - days) * DAY,
                                                  now + days * DAY)
        paths = [left("week.pem", 3), left("month.pem", 20), fixture, os.path.join(certs, "absent.pem")]
        # A chain whose intermediate expires within the month, and a
        # kubeconfig whose user's certificate expires within the week.
        with open(os.path.join(certs, "fullchain.pem"), "wb") as f:
            f.write(pathlib.Path(fixture).read_bytes() +
                    pathlib.Path(left("intermediate.pem", 25)).read_bytes())
        data = base64.b64encode(pathlib.Path(left("admin.pem", 4)).read_bytes()).decode()
        with open(os.path.join(certs, "admin.conf"), "w", encoding="utf-8") as f:
            f.write(f"users:\n- name: kubernetes-admin\n  user:\n    client-certificate-data: {data}\n")
        # A Kafka node's keystores: a PKCS#12 keystore under a passphrase file
        # whose certificate expires within the week, a JKS truststore whose
        # within the month.
        passphrase = os.path.join(certs, "kafka.pass")
        with open(passphrase, "w", encoding="ascii") as f:
            f.write("kafka-secret\n")
        os.chmod(passphrase, 0o400)
        broker = left("broker.pem", 5)
        subprocess.run(["openssl", "pkcs12", "-export", "-in", broker, "-inkey", broker + ".key", "-name", "broker",
                        "-passout", f"file:{passphrase}", "-out", os.path.join(certs, "keystore.p12")],
                       check=True, capture_output=True, timeout=60)
        subprocess.run(["keytool", "-importcert", "-noprompt", "-alias", "caroot", "-file", left("root.pem", 22),
                        "-storetype", "JKS", "-keystore", os.path.join(certs, "truststore.jks"),
                        "-storepass", "kafka-secret"], check=True, capture_output=True, timeout=120)
        runLauncher(launcher, work, os.path.join(textfiles, "certificates.prom"),
                    [*paths, f"bundle {certs}/fullchain.pem", f"kubeconfig {certs}/admin.conf",
                     f"pkcs12 passphrase-file={passphrase} {certs}/keystore.p12",
                     f"jks passphrase-file={passphrase} {certs}/truststore.jks"])

        short = os.path.join(work, "short")
        shortTextfiles = os.path.join(short, "textfiles")
        os.makedirs(shortTextfiles)
        shortPaths = [authority.issue(os.path.join(short, name), now - age, now - age + SHORT_LIFETIME)
                      for name, age, _ in SHORT_LIVES]
        runLauncher(launcher, short, os.path.join(shortTextfiles, "certificates.prom"), shortPaths)
        probeTextfiles = os.path.join(work, "probe")
        os.mkdir(probeTextfiles)
        assert runProbe(probe, os.path.join(probeTextfiles, "certificates.prom"), shortPaths) == 0

        crls = os.path.join(work, "crls")
        crlTextfiles = os.path.join(crls, "textfiles")
        os.makedirs(crlTextfiles)
        crlPaths = [authority.revocationList(os.path.join(crls, name), now + this, now + after)
                    for name, this, after, _, _ in CRLS]
        with open(os.path.join(crls, "broken.crl"), "w", encoding="ascii") as f:
            f.write("not a CRL\n")
        runLauncher(launcher, crls, os.path.join(crlTextfiles, "certificates.prom"),
                    [f"crl {path}" for path in [*crlPaths, os.path.join(crls, "broken.crl")]])

        directories = {"launcher": textfiles, "short": shortTextfiles, "probe": probeTextfiles,
                       "crl": crlTextfiles}
        exporters = {name: LoopbackServer() for name in directories}
        prometheus = LoopbackServer()
        with peerLog(os.path.join(work, "peers.log"), [prometheus, *exporters.values()]) as log:
            for name, exporter in exporters.items():
                exporter.start(lambda port, d=directories[name]: nodeExporterArgv(d, port), "/metrics", log)
            instance, shortInstance, probeInstance, crlInstance = (f"127.0.0.1:{exporters[name].port}"
                                                                   for name in directories)
            config = os.path.join(work, "prometheus.yml")
            with open(config, "w") as f:
                json.dump({  # JSON is YAML
                    "global": {"scrape_interval": "1s", "evaluation_interval": "1s"},
                    "rule_files": [os.path.abspath(rules)],
                    "scrape_configs": [{
                        "job_name": "node",
                        "static_configs": [{"targets": [instance, probeInstance, crlInstance]},
                                           {"targets": [shortInstance], "labels": {"cluster": "eu"}}],
                    }],
                }, f)
            prometheus.start(lambda port: [
                PROMETHEUS, f"--config.file={config}",
                f"--storage.tsdb.path={os.path.join(work, 'data')}",
                f"--web.listen-address=127.0.0.1:{port}"], "/-/ready", log)

            # The unreadable file stays pending: its alert waits 15 minutes.
            expected = {(alert, file, instance, state) for alert, file, state in [
                ("CertificateExpiresSoon", "week.pem", "firing"),
                ("CertificateExpiresSoon", "admin.conf:users:kubernetes-admin", "firing"),
                ("CertificateRenewalLate", "month.pem", "firing"),
                ("CertificateRenewalLate", "fullchain.pem:2", "firing"),
                ("CertificateExpiresSoon", "keystore.p12:broker", "firing"),
                ("CertificateRenewalLate", "truststore.jks:caroot", "firing"),
                ("CertificateFileUnreadable", "absent.pem", "pending")]}
            expected |= {(alert, name, shortInstance, "firing") for name, _, alert in SHORT_LIVES if alert}
            expected |= {("CertificateExpiresSoon", name, probeInstance, "firing") for name, _, _ in SHORT_LIVES}
            expected |= {(alert, name, crlInstance, state) for name, _, _, alert, state in CRLS if alert}
            expected |= {("CrlFileUnreadable", "broken.crl", crlInstance, "pending")}
            deadline = time.monotonic() + 60
            seen = set()
            while time.monotonic() < deadline:
                seen = summary(alerts(prometheus))
                if seen == expected:
                    break
                time.sleep(0.5)
            assert seen == expected, seen
            # Several evaluations later nothing else has turned up.
            time.sleep(3)
            raised = alerts(prometheus)
            assert summary(raised) == expected

            # The short certificates' alerts keep the target label and name
            # the certificate as openssl reads it; the probe's cannot.
            named = {(a["labels"]["instance"], a["labels"]["file"]): a for a in raised}
            for path in shortPaths:
                name, facts = os.path.basename(path), reading(path)
                if (shortInstance, name) in named:
                    alert = named[shortInstance, name]
                    assert alert["labels"]["cluster"] == "eu", alert
                    assert alert["annotations"]["certificate"] == (
                        f"subject {facts['subject']}; issuer {facts['issuer']}; serial {facts['serial']}; "
                        "lifetime 6d 16h 0m 0s"), alert
                assert named[probeInstance, name]["annotations"]["certificate"] == \
                    "subject, issuer and serial not published; lifetime not published"
    print("Prometheus raised the expected alerts")


if __name__ == "__main__":
    main()
