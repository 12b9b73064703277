#!/usr/bin/env python3
"""Runs every query of the Grafana dashboard against a real Prometheus that
scrapes four real node exporters: two nodes whose textfiles the launcher
publishes, among them the series of a bundle's certificates and of a
kubeconfig's, one whose textfile collector has no probe data, and one whose
textfile holds the series the launcher does not publish yet (notBefore,
identity, CRLs) in its layout. Each query must return exactly the series and
values that the exporters serve, for all instances and for one, and each
state column the states of the alerts that Prometheus raises with alerts.yml.

Usage: dashboard_test.py LAUNCHER DASHBOARD ALERTS_YML FIXTURE_DIR
"""

import base64
import json
import os
import pathlib
import re
import shutil
import signal
import sys
import tempfile
import time
import urllib.parse

import launcher_layout
from authority import Authority, makeCertificate, reading
from loopback_server import LoopbackServer, peerLog
from node_exporter_test import nodeExporterArgv, parseExposition
from probe_run import runLauncher
from prometheus_alerts_test import PROMETHEUS

HOUR, DAY = 3600, 86400
# The state columns' values for the alerts on a certificate or a CRL; no
# alert is 0.
STATES = {
    "state": {"CertificateRenewalLate": 1, "CertificateExpiresSoon": 2, "CertificateExpired": 3},
    "crlState": {"CrlUpdateLate": 1, "CrlExpired": 2},
}


def publish(launcher, work, name, entries):
    textfiles = os.path.join(work, name, "textfiles")
    os.makedirs(textfiles)
    runLauncher(launcher, os.path.join(work, name), os.path.join(textfiles, "certificates.prom"), entries)
    return textfiles


def query(prometheus, expr, at):
    answer = json.loads(prometheus.get(
        "/api/v1/query?" + urllib.parse.urlencode({"query": expr, "time": at})))
    assert answer["status"] == "success", answer
    return {frozenset(r["metric"].items()): float(r["value"][1]) for r in answer["data"]["result"]}


def expectedSeries(refId, truth, alerts, at):
    """{frozenset of labels: value} that the query with this refId must
    return; alerts: {(instance, file): alert name} of the firing ones."""
    series = {}
    for instance, samples in truth.items():
        family = lambda name: samples.get(f"vostrel_{name}", {})
        notAfter, notBefore = family("certificate_not_after_seconds"), family("certificate_not_before_seconds")
        thisUpdate, nextUpdate = family("crl_this_update_seconds"), family("crl_next_update_seconds")
        timestamp = family("certificate_probe_timestamp_seconds")
        for kind in ("certificate", "crl"):
            for labels, value in family(f"{kind}_readable").items():
                key = frozenset((dict(labels) | {"instance": instance, "job": "node"}).items())
                state = STATES["state" if kind == "certificate" else "crlState"]
                alert = alerts.get((instance, dict(labels)["file"]))
                if refId == "unreadable" and value == 0:
                    series[key | {("__name__", f"vostrel_{kind}_readable")}] = 0
                if value != 1:
                    continue
                if kind == "certificate":
                    values = {"timeLeft": notAfter[labels] - at, "notAfter": 1000 * notAfter[labels],
                              "state": state.get(alert, 0)}
                    if labels in notBefore:
                        values["lifetimeUsed"] = (100 * (at - notBefore[labels]) /
                                                  (notAfter[labels] - notBefore[labels]))
                else:
                    values = {"crlThisUpdate": 1000 * thisUpdate[labels]}
                    if labels in nextUpdate:
                        values |= {"crlNextUpdate": 1000 * nextUpdate[labels],
                                   "crlTimeLeft": nextUpdate[labels] - at, "crlState": state.get(alert, 0)}
                if refId in values:
                    series[key] = values[refId]
        base = {"instance": instance, "job": "node"}
        if refId == "identity":
            for labels in family("certificate_info"):
                series[frozenset((dict(labels) | base | {"__name__": "vostrel_certificate_info"}).items())] = 1
        if refId == "freshness" and timestamp:
            (stamp,) = timestamp.values()
            series[frozenset(base.items())] = at - stamp
        elif refId == "absent" and not timestamp:
            series[frozenset((base | {"__name__": "node_textfile_scrape_error"}).items())] = 0
    if refId not in {"timeLeft", "notAfter", "lifetimeUsed", "state", "identity", "unreadable", "freshness",
                     "absent", "crlThisUpdate", "crlNextUpdate", "crlTimeLeft", "crlState"}:
        raise AssertionError(f"no expectation for the query {refId}")
    return series


def publishFuture(directory):
    """Node d's textfile: certificates with notBefore and identity, CRLs."""
    authority = Authority(os.path.join(directory, "authority"))
    now = int(time.time())
    issue = lambda name, notBefore, notAfter: reading(
        authority.issue(os.path.join(directory, name), notBefore, notAfter))
    textfiles = os.path.join(directory, "textfiles")
    os.makedirs(textfiles)
    launcher_layout.write(os.path.join(textfiles, "certificates.prom"), certificates=[
        ("short.pem", issue("short.pem", now - 120 * HOUR, now + 40 * HOUR)),
        ("site.pem", issue("site.pem", now - 10 * DAY, now + 80 * DAY)),
        ("old.pem", issue("old.pem", now - 48 * DAY, now - DAY)),
        ("missing.pem", None),
    ], crls=[
        ("ca.crl", now - DAY, now + 6 * DAY),
        ("vault.crl", now - 67 * HOUR, now + 5 * HOUR),
        ("lapsed.crl", now - 8 * DAY, now - DAY),
        ("open.crl", now - DAY, None),
        ("broken.crl", None, None),
    ])
    return textfiles


def main():
    launcher, dashboardPath, rules, fixtures = sys.argv[1:5]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    with open(dashboardPath, encoding="utf-8") as f:
        dashboard = json.load(f)
    targets = [(panel["title"], target) for panel in dashboard["panels"]
               for target in panel.get("targets", [])]
    assert targets, dashboard
    # Each state column names every state its query gives.
    for panel in dashboard["panels"]:
        for refId in {t["refId"] for t in panel.get("targets", [])} & STATES.keys():
            (column,) = [o for o in panel["fieldConfig"]["overrides"] if o["matcher"]["options"] == "State"]
            (mappings,) = [p["value"] for p in column["properties"] if p["id"] == "mappings"]
            assert mappings[0]["options"].keys() == {str(v) for v in range(len(STATES[refId]) + 1)}, panel["title"]

    with tempfile.TemporaryDirectory(prefix="dashboard_test.") as work:
        certbot = os.path.join(work, "certbot")
        for domain, days in [("example.com", 3), ("example.org", 20), ("example.net", 400)]:
            os.makedirs(os.path.join(certbot, domain))
            makeCertificate(os.path.join(certbot, domain), "cert.pem", days)
        shutil.copyfile(os.path.join(fixtures, "ec-p256.pem"), os.path.join(certbot, "server.crt"))
        # The intermediate expires before the certificate.
        fullchain = os.path.join(certbot, "example.com", "fullchain.pem")
        with open(fullchain, "wb") as f:
            for part in [os.path.join(certbot, "example.com", "cert.pem"),
                         makeCertificate(certbot, "intermediate.pem", 2)]:
                with open(part, "rb") as certificate:
                    f.write(certificate.read())
        kubeadm = os.path.join(work, "kubeadm")
        os.makedirs(os.path.join(kubeadm, "etcd"))
        shutil.copyfile(os.path.join(fixtures, "expired.pem"), os.path.join(kubeadm, "ca.crt"))
        shutil.copyfile(os.path.join(fixtures, "ec-p256.pem"), os.path.join(kubeadm, "etcd", "ca.crt"))
        shutil.copyfile(os.path.join(fixtures, "private-key-then-cert.pem"),
                        os.path.join(kubeadm, "apiserver.crt"))
        # A kubeconfig: the cluster's authority, a user's client certificate
        # expiring within the week, and a user whose data is not base64.
        data = lambda path: base64.b64encode(pathlib.Path(path).read_bytes()).decode()
        with open(os.path.join(kubeadm, "admin.conf"), "w", encoding="utf-8") as f:
            f.write(f"apiVersion: v1\nkind: Config\nclusters:\n- name: kubernetes\n  cluster:\n"
                    f"    certificate-authority-data: {data(os.path.join(fixtures, 'ec-p256.pem'))}\n"
                    f"users:\n- name: kubernetes-admin\n  user:\n"
                    f"    client-certificate-data: {data(makeCertificate(kubeadm, 'admin.pem', 5))}\n"
                    f"- name: broken\n  user:\n    client-certificate-data: '!'\n")
        nodes = {
            "a": publish(launcher, work, "a", [f"{certbot}/*/cert.pem", f"bundle {fullchain}",
                                               f"{certbot}/absent.pem"]),
            "b": publish(launcher, work, "b", [f"{kubeadm}/*.crt", f"{kubeadm}/etcd/*.crt",
                                               f"{certbot}/server.crt", f"kubeconfig {kubeadm}/admin.conf"]),
            "c": os.path.join(work, "c"),
            "d": publishFuture(os.path.join(work, "d")),
        }
        os.makedirs(nodes["c"])

        exporters = {name: LoopbackServer() for name in nodes}
        prometheus = LoopbackServer()
        with peerLog(os.path.join(work, "peers.log"), [prometheus, *exporters.values()]) as log:
            for name, exporter in exporters.items():
                exporter.start(lambda port, d=nodes[name]: nodeExporterArgv(d, port), "/metrics", log)
            instances = {name: f"127.0.0.1:{e.port}" for name, e in exporters.items()}
            truth = {instances[name]: parseExposition(e.get("/metrics"))
                     for name, e in exporters.items()}
            # A bundle's and a kubeconfig's series among them, each on its node.
            readable = lambda name: {dict(labels)["file"]: value for labels, value in
                                     truth[instances[name]]["vostrel_certificate_readable"].items()}
            assert readable("a").items() >= {"fullchain.pem:1": 1, "fullchain.pem:2": 1}.items(), readable("a")
            assert readable("b").items() >= {"admin.conf:clusters:kubernetes": 1,
                                             "admin.conf:users:kubernetes-admin": 1,
                                             "admin.conf:users:broken": 0}.items(), readable("b")
            config = os.path.join(work, "prometheus.yml")
            with open(config, "w") as f:
                json.dump({"global": {"scrape_interval": "1s", "evaluation_interval": "1s"},
                           "rule_files": [os.path.abspath(rules)],
                           "scrape_configs": [{"job_name": "node", "static_configs": [
                               {"targets": list(instances.values())}]}]}, f)
            prometheus.start(lambda port: [
                PROMETHEUS, f"--config.file={config}",
                f"--storage.tsdb.path={os.path.join(work, 'data')}",
                f"--web.listen-address=127.0.0.1:{port}"], "/-/ready", log)
            deadline = time.monotonic() + 60
            while len(query(prometheus, "up == 1", time.time())) < len(instances):
                assert time.monotonic() < deadline, "Prometheus scraped too few targets"
                time.sleep(0.5)
            # Some evaluations of the rules since.
            time.sleep(3)
            alerts = {(a["labels"]["instance"], a["labels"]["file"]): a["labels"]["alertname"]
                      for a in json.loads(prometheus.get("/api/v1/alerts"))["data"]["alerts"]
                      if a["state"] == "firing" and "file" in a["labels"]}

            # The instance variable lists every node with a textfile collector.
            (variable,) = [v for v in dashboard["templating"]["list"] if v["name"] == "instance"]
            match = re.fullmatch(r"label_values\((\w+), instance\)", variable["query"]["query"])
            values = json.loads(prometheus.get(
                f"/api/v1/label/instance/values?match[]={match.group(1)}"))["data"]
            assert set(values) == set(instances.values()), values

            # All instances (the variable's "All" value), then node a alone,
            # escaped as Grafana does: for a regular expression, then its
            # backslashes for the PromQL string.
            at = time.time()
            alone = re.escape(instances["a"]).replace("\\", "\\\\")
            for chosen, regex in [(set(instances.values()), variable["allValue"]),
                                  ({instances["a"]}, alone)]:
                for title, target in targets:
                    expr = target["expr"].replace("$instance", regex)
                    got = query(prometheus, expr, at)
                    expected = {labels: value for labels, value in
                                expectedSeries(target["refId"], truth, alerts, at).items()
                                if dict(labels)["instance"] in chosen}
                    # Each query shows something with every node chosen.
                    assert expected or len(chosen) == 1, (title, target["refId"])
                    assert got.keys() == expected.keys(), (title, expr, got, expected)
                    for labels, value in got.items():
                        assert abs(value - expected[labels]) < 1e-3, (title, labels, value)
    print(f"every dashboard query ({len(targets)}) returned the expected series")


if __name__ == "__main__":
    main()
