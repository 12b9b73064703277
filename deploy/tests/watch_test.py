#!/usr/bin/env python3
"""Runs the launcher certificate_metrics_watch over scratch trees shaped like
kubeadm's and certbot's, publishing into the directory of a real node
exporter, and checks that the exporter serves one series per placed file,
and per certificate of a bundle or a kubeconfig, under the documented label,
with the value that certificate must read as; and that the lines the
launcher writes for a file that turns unreadable are the companion's own.
Every placed certificate has a notAfter of its own, so a label served with
the value of another certificate shows. Every textfile passes promtool check
metrics, and every readable series has its notBefore and an info series,
an unreadable one neither.

Usage: watch_test.py LAUNCHER EXPLAIN DAEMONSET WATCH_CONF
"""

import base64
import calendar
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from loopback_server import LoopbackServer, peerLog
from node_exporter_test import ESCAPED_NAMES, SERVED_NAMES, byFile, nodeExporterArgv, scrape, single

KUBELET_CLIENT = "var/lib/kubelet/pki/kubelet-client-2026-01-01.pem"
KUBELET_CURRENT = "var/lib/kubelet/pki/kubelet-client-current.pem"
KUBEADM = ["etc/kubernetes/pki/ca.crt", "etc/kubernetes/pki/apiserver.crt",
           "etc/kubernetes/pki/apiserver-kubelet-client.crt",
           "etc/kubernetes/pki/front-proxy-ca.crt", "etc/kubernetes/pki/front-proxy-client.crt",
           "etc/kubernetes/pki/apiserver-etcd-client.crt",
           "etc/kubernetes/pki/etcd/ca.crt", "etc/kubernetes/pki/etcd/server.crt",
           "etc/kubernetes/pki/etcd/peer.crt", "etc/kubernetes/pki/etcd/healthcheck-client.crt",
           "var/lib/kubelet/pki/kubelet.crt", KUBELET_CLIENT]
KUBEADM_PATTERNS = ["etc/kubernetes/pki/*.crt", "optional etc/kubernetes/pki/etcd/*.crt",
                    "var/lib/kubelet/pki/kubelet.crt", KUBELET_CURRENT]
KUBEADM_LABELS = {
    "pki:ca.crt": "etc/kubernetes/pki/ca.crt",
    "etcd:ca.crt": "etc/kubernetes/pki/etcd/ca.crt",
    "server.crt": "etc/kubernetes/pki/etcd/server.crt",
    "peer.crt": "etc/kubernetes/pki/etcd/peer.crt",
    "healthcheck-client.crt": "etc/kubernetes/pki/etcd/healthcheck-client.crt",
    "kubelet.crt": "var/lib/kubelet/pki/kubelet.crt",
    "kubelet-client-current.pem": KUBELET_CURRENT,
} | {name: f"etc/kubernetes/pki/{name}" for name in [
    "apiserver.crt", "apiserver-kubelet-client.crt", "front-proxy-ca.crt",
    "front-proxy-client.crt", "apiserver-etcd-client.crt"]}

# kubeadm's kubeconfigs of a control-plane node and their users, beside the
# kubelet's; each certificate embedded but the kubelet's client certificate,
# which kubelet.conf names by the absolute path of the kubelet's link.
CONTROL_PLANE_KUBECONFIGS = {"admin.conf": "kubernetes-admin", "super-admin.conf": "kubernetes-super-admin",
                             "controller-manager.conf": "system:kube-controller-manager",
                             "scheduler.conf": "system:kube-scheduler"}

DOMAINS = ["example.com", "mail.example.com", "example.org"]
CERTBOT = [f"etc/letsencrypt/live/{d}/{f}" for d in DOMAINS for f in ["cert.pem", "chain.pem"]]
# fullchain.pem as a bundle: the certificate, then the intermediate.
CERTBOT_PATTERNS = ["etc/letsencrypt/live/*/cert.pem", "bundle etc/letsencrypt/live/*/fullchain.pem"]
CERTBOT_LABELS = {f"{d}:{label}": f"etc/letsencrypt/live/{d}/{f}" for d in DOMAINS
                  for label, f in [("cert.pem", "cert.pem"), ("fullchain.pem:1", "cert.pem"),
                                   ("fullchain.pem:2", "chain.pem")]}

PREFIX = "certificate_metrics_watch: "


PROMTOOL = "/usr/bin/promtool"
INFO_LABELS = {"file", "subject", "issuer", "serial"}


def stamp(openssl, option):
    """notBefore or notAfter as `openssl x509 -startdate` or -enddate prints it."""
    line = openssl.decode().strip()
    return calendar.timegm(time.strptime(line, f"{option}=%b %d %H:%M:%S %Y GMT"))


class Certificates:
    """Self-signed certificates, each with a notAfter one day after the last's."""

    def __init__(self, work):
        self.work = work
        self.key = os.path.join(work, "key.pem")
        self.openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", self.key)
        self.notAfter = {}
        self.notBefore = {}  # by notAfter, which tells the certificates apart

    def openssl(self, *args):
        return subprocess.run(["openssl", *args], check=True, capture_output=True, timeout=60).stdout

    def make(self, path, subject=None):
        days = 1000 + len(self.notAfter)
        self.openssl("req", "-x509", "-key", self.key, "-days", str(days), "-subj", subject or f"/CN=c{days}",
                     "-out", path)
        notAfter = stamp(self.openssl("x509", "-in", path, "-noout", "-enddate"), "notAfter")
        self.notBefore[notAfter] = stamp(self.openssl("x509", "-in", path, "-noout", "-startdate"), "notBefore")
        with open(path, "rb") as f:
            self.notAfter[f.read()] = notAfter

    def pem(self):
        """A new certificate's PEM text, and its notAfter."""
        path = os.path.join(self.work, "made.pem")
        self.make(path)
        with open(path, "rb") as f:
            text = f.read()
        os.remove(path)
        return text, self.notAfter[text]


def kubeconfigText(cluster, clusterFields, user, userFields):
    """A kubeconfig as kubeadm writes one, with one cluster, context and user."""
    indent = lambda fields: "".join(f"    {key}: {value}\n" for key, value in fields.items())
    return (f"apiVersion: v1\nclusters:\n- cluster:\n{indent(clusterFields)}"
            f"    server: https://192.0.2.1:6443\n  name: {cluster}\ncontexts:\n- context:\n"
            f"    cluster: {cluster}\n    user: {user}\n  name: {user}@{cluster}\n"
            f"current-context: {user}@{cluster}\nkind: Config\npreferences: {{}}\n"
            f"users:\n- name: {user}\n  user:\n{indent(userFields)}")


def placeKubeconfigs(certificates, write, root, controlPlane):
    """Writes kubeadm's kubeconfigs with write(relative path, text); root is
    where the launcher sees the tree. A control-plane node has all five, as
    kubeadm init writes them; a worker the kubelet's alone, as its TLS
    bootstrap writes it. Returns {(kubeconfig, series suffix): what the series
    reads}: an embedded certificate's notAfter, or the relative path of the
    file named."""
    series = {}
    key = base64.b64encode(b"-----BEGIN EC PRIVATE KEY-----\nFAKE\n-----END EC PRIVATE KEY-----\n").decode()

    def embedded(name, cluster, user):
        (ca, caNotAfter), (client, clientNotAfter) = certificates.pem(), certificates.pem()
        series[(name, f":clusters:{cluster}")] = caNotAfter
        series[(name, f":users:{user}")] = clientNotAfter
        return {"certificate-authority-data": base64.b64encode(ca).decode()}, \
            {"client-certificate-data": base64.b64encode(client).decode(), "client-key-data": key}

    kubeconfigs = {"kubelet.conf": ("kubernetes", "system:node:cp-1") if controlPlane
                   else ("default-cluster", "default-auth")}
    if controlPlane:
        kubeconfigs |= {name: ("kubernetes", user) for name, user in CONTROL_PLANE_KUBECONFIGS.items()}
    for name, (cluster, user) in kubeconfigs.items():
        clusterFields, userFields = embedded(name, cluster, user)
        if name == "kubelet.conf":
            current = f"{root}/{KUBELET_CURRENT}"
            userFields = {"client-certificate": current, "client-key": current}
            series[(name, f":users:{user}")] = KUBELET_CURRENT
        write(f"etc/kubernetes/{name}", kubeconfigText(cluster, clusterFields, user, userFields))
    return series


class Watch:
    """The launcher with a scratch tree, run directory and textfile."""

    def __init__(self, launcher, explain, certificates, work, textfiles, exporter):
        self.launcher, self.explainer, self.certificates = launcher, explain, certificates
        self.work, self.exporter = work, exporter
        self.root = os.path.join(work, "root")
        self.run = os.path.join(work, "run")
        self.textfile = os.path.join(textfiles, "certificates.prom")

    def path(self, relative):
        return os.path.join(os.fsencode(self.root), os.fsencode(relative))

    def place(self, paths):
        for path in paths:
            os.makedirs(os.path.dirname(self.path(path)), exist_ok=True)
            self.certificates.make(self.path(path))

    def placeKubeadm(self):
        # The kubelet links its current client certificate by absolute path.
        self.place(KUBEADM)
        os.symlink(self.path(KUBELET_CLIENT), self.path(KUBELET_CURRENT))

    def placeCertbot(self):
        self.place(CERTBOT)
        for domain in DOMAINS:
            with open(self.path(f"etc/letsencrypt/live/{domain}/fullchain.pem"), "wb") as fullchain:
                for name in ["cert.pem", "chain.pem"]:
                    with open(self.path(f"etc/letsencrypt/live/{domain}/{name}"), "rb") as f:
                        fullchain.write(f.read())

    def placeKubeconfigs(self, controlPlane):
        """The kubeconfigs' series, labelled as the shipped config labels them."""
        def write(relative, text):
            with open(self.path(relative), "w", encoding="utf-8") as f:
                f.write(text)

        series = placeKubeconfigs(self.certificates, write, self.root, controlPlane)
        return {f"kubernetes:{name}{suffix}": value for (name, suffix), value in series.items()}

    def config(self, lines):
        path = os.path.join(self.work, "watch.conf")
        with open(path, "w", encoding="utf-8") as f:
            f.write("# scratch config\n\n")
            for line in lines:
                if not line.startswith("min_elements"):
                    line = re.sub(r"^((?:optional )?(?:bundle |kubeconfig )?)", rf"\g<1>{self.root}/", line)
                f.write(line + "\n")
        return path

    def argv(self, *args):
        return [self.launcher, "-o", self.textfile, "-d", self.run, *args]

    def launch(self, *args, fileSizeLimit=None):
        def limit():
            if fileSizeLimit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (fileSizeLimit, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
        result = subprocess.run(self.argv(*args), env={}, capture_output=True, timeout=60, cwd=self.work,
                                preexec_fn=limit)
        assert not result.stdout, result
        return result.returncode, result.stderr.decode("utf-8", "surrogateescape")

    def launchOk(self, *args):
        status, stderr = self.launch(*args)
        assert status == 0, (status, stderr)
        return stderr

    def lint(self):
        if not os.path.exists(self.textfile):
            return
        with open(self.textfile, "rb") as f:
            run = subprocess.run([PROMTOOL, "check", "metrics"], stdin=f, capture_output=True, timeout=60)
        assert run.returncode == 0 and not run.stdout and not run.stderr, run

    def served(self, notBefore=None):
        """{label: (readable, notAfter)} as the exporter serves them; the
        notBefore of each into `notBefore` when given."""
        self.lint()
        samples = scrape(self.exporter)
        assert single(samples, "node_textfile_scrape_error") == 0
        readable = byFile(samples, "vostrel_certificate_readable")
        notAfter = byFile(samples, "vostrel_certificate_not_after_seconds")
        starts = byFile(samples, "vostrel_certificate_not_before_seconds")
        assert readable.keys() == notAfter.keys() == starts.keys(), samples
        assert all(starts[label] == 0 for label, value in readable.items() if value == 0), samples
        info = {}
        for labels, value in samples.get("vostrel_certificate_info", {}).items():
            labels = dict(labels)
            # Self-signed: the issuer is the subject.
            assert value == 1 and labels.keys() == INFO_LABELS and labels["subject"] == labels["issuer"] != "" \
                and labels["serial"] != "", labels
            info[labels["file"]] = labels
        assert info.keys() == {label for label, value in readable.items() if value == 1}, samples
        if notBefore is not None:
            notBefore.update(starts)
        return {label: (readable[label], notAfter[label]) for label in readable}

    def value(self, relative):
        """What the file at relative must read as: a placed certificate its
        notAfter; an embedded certificate is given by its notAfter."""
        if isinstance(relative, int):
            return 1, relative
        try:
            with open(self.path(relative), "rb") as f:
                notAfter = self.certificates.notAfter.get(f.read())
        except OSError:
            notAfter = None
        return (0, 0) if notAfter is None else (1, notAfter)

    def expect(self, labels):
        """The exporter serves exactly these labels, each with its certificate's value."""
        starts = {}
        served = self.served(starts)
        expected = {label: self.value(path) for label, path in labels.items()}
        assert served == expected, (served, expected)
        expectedStarts = {label: self.certificates.notBefore[notAfter] if readable else 0
                          for label, (readable, notAfter) in expected.items()}
        assert starts == expectedStarts, (starts, expectedStarts)

    def explain(self, relative):
        """The companion's line for a file, which the launcher's journal repeats;
        the indented lines of a readable file's certificates follow it."""
        result = subprocess.run([self.explainer, "--", self.path(relative)], env={},
                                capture_output=True, timeout=60)
        lines = result.stdout.splitlines(True)
        assert result.returncode in (0, 1) and lines, result
        assert all(line.startswith(b"  ") for line in lines[1:]), result
        return lines[0].decode("utf-8", "surrogateescape")


def checkLayouts(watch):
    # Each file its own series under the documented label, whatever the
    # order of the patterns; etcd's certificates included, the kubelet's
    # through its absolute link.
    watch.placeKubeadm()
    watch.placeCertbot()
    patterns = KUBEADM_PATTERNS + CERTBOT_PATTERNS
    for order in [patterns, patterns[::-1]]:
        assert watch.launchOk("-c", watch.config(order)) == ""
        watch.expect(KUBEADM_LABELS | CERTBOT_LABELS)

    # Two elements at least: certbot's labels keep the domain even alone.
    shutil.rmtree(watch.path("etc/letsencrypt/live/example.org"))
    shutil.rmtree(watch.path("etc/letsencrypt/live/mail.example.com"))
    config = watch.config(["min_elements 2", "etc/letsencrypt/live/*/cert.pem"])
    watch.launchOk("-c", config)
    watch.expect({"example.com:cert.pem": "etc/letsencrypt/live/example.com/cert.pem"})
    watch.launchOk("-m", "3", "-c", config)
    watch.expect({"live:example.com:cert.pem": "etc/letsencrypt/live/example.com/cert.pem"})


def checkDaemonSetConfig(watch, daemonSet):
    # The shipped ConfigMap, its host paths mapped onto the scratch tree, on
    # a control-plane node and on a worker: the same label for a file on
    # both, nothing for the etcd and the kubeconfigs a worker lacks.
    import yaml

    with open(daemonSet, encoding="utf-8") as f:
        (configMap,) = [d for d in yaml.safe_load_all(f) if d and d["kind"] == "ConfigMap"]
    text = configMap["data"]["watch.conf"]
    entry = r"^( *(?:optional +)?(?:kubeconfig +)?)/"
    assert re.search(entry, text, re.M), text
    config = os.path.join(watch.work, "daemonset-watch.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(re.sub(entry, rf"\g<1>{watch.root}/", text, flags=re.M))
    watch.placeKubeadm()
    kubelet = {"pki:kubelet.crt": "var/lib/kubelet/pki/kubelet.crt",
               "pki:kubelet-client-current.pem": KUBELET_CURRENT}
    controlPlane = {f"{os.path.basename(os.path.dirname(p))}:{os.path.basename(p)}": p
                    for p in KUBEADM if p.startswith("etc/")}
    kubeconfigs = watch.placeKubeconfigs(controlPlane=True)
    assert watch.launchOk("-c", config) == ""
    watch.expect(controlPlane | kubelet | kubeconfigs)

    shutil.rmtree(watch.path("etc/kubernetes/pki/etcd"))
    for name in os.listdir(watch.path("etc/kubernetes/pki")):
        if name != b"ca.crt":
            os.remove(os.path.join(watch.path("etc/kubernetes/pki"), name))
    for name in CONTROL_PLANE_KUBECONFIGS:
        os.remove(watch.path(f"etc/kubernetes/{name}"))
    worker = {"pki:ca.crt": "etc/kubernetes/pki/ca.crt"} | kubelet | watch.placeKubeconfigs(controlPlane=False)
    assert watch.launchOk("-c", config) == ""
    watch.expect(worker)

    # The kubelet removes the certificate its link points to: the series
    # read 0, the link's and kubelet.conf's user's, and the journal gets the
    # companion's line for the link, which names its target, and that line's
    # reason for the user; once the link points to a new one, the lines that
    # they read again.
    def lines():
        explained = watch.explain(KUBELET_CURRENT)
        link = f'"{watch.root}/{KUBELET_CURRENT}"'
        user = f'"{watch.root}/etc/kubernetes/kubelet.conf" (user "default-auth")'
        if ": readable 0: " in explained:
            explainedUser = explained.replace(f"{link}: readable 0: ", f"{user}: readable 0: client-certificate {link}: ")
        else:
            explainedUser = explained.replace(link, user)
        return explained, explainedUser

    os.remove(watch.path(KUBELET_CLIENT))
    stderr = watch.launchOk("-c", config)
    assert sorted(stderr.splitlines(True)) == sorted(lines()) and "dangling symbolic link" in stderr, stderr
    watch.expect(worker)
    renewed = "var/lib/kubelet/pki/kubelet-client-2026-03-01.pem"
    watch.place([renewed])
    os.remove(watch.path(KUBELET_CURRENT))
    os.symlink(watch.path(renewed), watch.path(KUBELET_CURRENT))
    stderr = watch.launchOk("-c", config)
    assert sorted(stderr.splitlines(True)) == sorted(lines()) and "readable 1" in stderr, stderr
    watch.expect(worker)


def checkPackagedConfig(watch, packaged):
    # The packaged config, its host paths mapped onto the scratch tree: every
    # entry optional, so that a node with none of the places publishes the
    # timestamp alone, and one with some publishes them at once.
    with open(packaged, encoding="utf-8") as f:
        text = f.read()
    entry = r"^((?:optional +)?(?:bundle +|kubeconfig +)?)/"
    entries = re.findall(entry, text, re.M)
    assert entries and all(e.startswith("optional") for e in entries), entries
    config = os.path.join(watch.work, "packaged-watch.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(re.sub(entry, rf"\g<1>{watch.root}/", text, flags=re.M))
    os.makedirs(watch.root)
    assert watch.launchOk("-c", config) == ""
    watch.expect({})

    watch.placeKubeadm()
    watch.placeCertbot()
    kubeadm = {f"{os.path.basename(os.path.dirname(p))}:{os.path.basename(p)}": p
               for p in KUBEADM if p.startswith("etc/")}
    certbot = {f"{domain}:cert.pem": f"etc/letsencrypt/live/{domain}/cert.pem" for domain in DOMAINS}
    kubeconfigs = watch.placeKubeconfigs(controlPlane=True)
    assert watch.launchOk("-c", config) == ""
    watch.expect(kubeadm | certbot | {"pki:kubelet-client-current.pem": KUBELET_CURRENT} | kubeconfigs)


def checkNames(watch):
    # Names with odd bytes, labelled by their base names and served as the
    # probe's own labels are; a twin in another directory is told apart by
    # its directory, and a pattern that matches nothing reads 0.
    served = {name: name for name in SERVED_NAMES} | {name: label for name, _, label in ESCAPED_NAMES}
    twins = ['quote".pem', "tab\there.pem"]
    watch.place([os.path.join(b"names", os.fsencode(name)) for name in served])
    watch.place([f"other/{name}" for name in twins])
    config = watch.config(["names/*", "other/*", "absent/*.pem"])
    labels = {label: os.path.join(b"names", os.fsencode(name))
              for name, label in served.items() if name not in twins}
    for name in twins:
        labels |= {f"names:{served[name]}": f"names/{name}", f"other:{served[name]}": f"other/{name}"}
    watch.launchOk("-c", config)
    watch.expect(labels | {"*.pem": "absent/*.pem"})

    # A removed file's series is gone after the next run, and the file it
    # was told apart from goes back to its base name.
    for name in twins:
        os.remove(watch.path(f"other/{name}"))
        del labels[f"names:{served[name]}"], labels[f"other:{served[name]}"]
        labels[served[name]] = f"names/{name}"
    watch.launchOk("-c", config)
    watch.expect(labels | {"*.pem": "absent/*.pem", "*": "other/*"})


def checkLabels(watch):
    # A separator inside a name can make two labels equal; each file is
    # still served, under a numbered label.
    watch.place(["clash/a/b", "clash/z/b", "clash/x/a:b"])
    watch.launchOk(f"{watch.root}/clash/*/*")
    watch.expect({"a:b#1": "clash/a/b", "a:b#2": "clash/x/a:b", "z:b": "clash/z/b"})

    # Paths are not resolved: ".." is kept, a relative operand is taken
    # from the current directory, and a label ".." gets a ":" in front.
    watch.place(["safe/x.pem"])
    watch.launchOk(f"{watch.root}/safe/../safe/x.pem", "../x", f"{watch.root}/safe/..")
    watch.expect({"x.pem": "safe/x.pem", "x": "../../x", ":..": "safe/.."})

    # A label longer than a file name loses leading elements, with a line.
    deep = "/".join(["d" * 100] * 3)
    watch.place([f"long/{deep}/x.pem"])
    stderr = watch.launchOk("-m", "4", f"{watch.root}/long/{deep}/x.pem")
    shortened = ":".join(["d" * 100] * 2) + ":x.pem"
    watch.expect({shortened: f"long/{deep}/x.pem"})
    assert stderr == f'{PREFIX}the label of "{watch.root}/long/{deep}/x.pem" is longer than 255 bytes; ' \
                     f'published as "{shortened}"\n', stderr


# A name's last RDN, the first that RFC 4514 writes, stands in for bytes
# that openssl req does not write: (string type, bytes), the same length.
PLACEHOLDER = b"PLACEHOLDER-0123456789"
UTF8_STRING, TELETEX_STRING = 0x0C, 0x14
HOSTILE_VALUES = [
    (UTF8_STRING, b'q"u\\o\nte\\n"\\\\ \x01\x7f'),
    # Bytes that are no UTF-8, in a string type that does not promise any.
    (TELETEX_STRING, b'caf\xe9\xff\xfe\xed\xa0\x80"\n\\\x00\x1b'),
]
# About 64 KiB of name before the hostile value.
LONG_NAME = "".join(f"/OU={index:04}" + "x" * 56 for index in range(1100))


def hostileCertificate(certificates, path, stringType, value, prefix=""):
    """A certificate whose subject and issuer end in an RDN holding `value`."""
    certificates.make(path, f"{prefix}/CN={PLACEHOLDER.decode()}")
    with open(path, "rb") as f:
        made = f.read()
    der = base64.b64decode(b"".join(made.splitlines()[1:-1]))
    stand = bytes([UTF8_STRING, len(PLACEHOLDER)]) + PLACEHOLDER
    assert der.count(stand) == 2 and len(value) <= len(PLACEHOLDER), der
    der = der.replace(stand, bytes([stringType, len(PLACEHOLDER)]) + value.ljust(len(PLACEHOLDER), b"Z"))
    body = base64.encodebytes(der).replace(b"\n", b"")
    pem = b"-----BEGIN CERTIFICATE-----\n" + b"".join(body[i:i + 64] + b"\n" for i in range(0, len(body), 64)) + \
        b"-----END CERTIFICATE-----\n"
    with open(path, "wb") as f:
        f.write(pem)
    certificates.notAfter[pem] = certificates.notAfter.pop(made)


def checkHostileNames(watch):
    # Quotes, line feeds, backslashes, controls and bytes that are no UTF-8
    # in a certificate's names, alone and after 64 KiB of name: each file
    # reads 1 with its info series, and the textfile stays valid and small.
    os.makedirs(watch.path("hostile"))
    labels = {}
    for number, (stringType, value) in enumerate(HOSTILE_VALUES):
        for prefix, name in [("", f"short{number}.pem"), (LONG_NAME, f"long{number}.pem")]:
            hostileCertificate(watch.certificates, watch.path(f"hostile/{name}"), stringType, value, prefix)
            labels[name] = f"hostile/{name}"
    watch.launchOk(f"{watch.root}/hostile/*.pem")
    watch.expect(labels)
    with open(watch.textfile, "rb") as f:
        text = f.read()
    assert max(len(line) for line in text.splitlines()) < 4096 and len(text) < 32768, text


def published(samples):
    return {name: series for name, series in samples.items() if name.startswith(("vostrel_", "node_textfile_"))}


def checkFailures(watch):
    # A run that cannot publish leaves the exporter serving the last run's
    # series; the next good run publishes again.
    watch.place(["fail/x.pem"])
    watch.launchOk(f"{watch.root}/fail/x.pem")
    before = published(scrape(watch.exporter))
    watch.expect({"x.pem": "fail/x.pem"})
    badConfig = os.path.join(watch.work, "bad.conf")
    with open(badConfig, "w") as f:
        f.write("relative/*.pem\n")
    for args, fileSizeLimit, message in [
            (["-c", badConfig], None, f"{badConfig}:1: "),
            ([f"{watch.root}/fail/x.pem"], 16, f'cannot publish "{watch.textfile}": File too large')]:
        status, stderr = watch.launch(*args, fileSizeLimit=fileSizeLimit)
        assert status == 1 and stderr.startswith(PREFIX + message) and stderr.count("\n") == 1, stderr
        assert published(scrape(watch.exporter)) == before, args
    watch.launchOk(f"{watch.root}/fail/x.pem")
    watch.expect({"x.pem": "fail/x.pem"})


def checkLoop(watch):
    # -i: the loop reports a failed run and tries again, rereads the config
    # and the files every run, and SIGTERM ends it with status 0, as the
    # DaemonSet's container stops.
    watch.place(["loop/x.pem"])
    os.remove(watch.textfile)
    config = os.path.join(watch.work, "later.conf")
    log = os.path.join(watch.work, "loop.log")

    def logged():
        with open(log, "rb") as f:
            return f.read().decode("utf-8", "surrogateescape")

    def waitFor(condition, what):
        deadline = time.monotonic() + 30
        while not condition():
            assert time.monotonic() < deadline, (what, logged())
            time.sleep(0.2)

    with open(log, "wb") as stderr:
        process = subprocess.Popen(watch.argv("-i", "1", "-c", config), env={}, cwd=watch.work,
                                   stdout=subprocess.PIPE, stderr=stderr)
    try:
        missing = f'{PREFIX}config "{config}" is missing\n'
        waitFor(lambda: logged().startswith(missing), "no line for the missing config")
        with open(config + ".new", "w") as f:
            f.write(f"{watch.root}/loop/*.pem\n")
        os.rename(config + ".new", config)
        waitFor(lambda: "x.pem" in watch.served(), "the loop never published")
        watch.expect({"x.pem": "loop/x.pem"})
        with open(watch.path("loop/x.pem"), "w") as f:
            f.write("not a certificate\n")
        waitFor(lambda: watch.served()["x.pem"] == (0, 0), "the loop never read the file again")
        line = watch.explain("loop/x.pem")
        waitFor(lambda: logged().endswith(line), "no line for the unreadable file")
    finally:
        process.terminate()
        out, _ = process.communicate(timeout=30)
    assert process.returncode == 0 and not out, (process.returncode, out)
    # The missing config's line every run until it came, then the file's.
    assert logged().replace(missing, "") == line, logged()


def main():
    launcher, explain = map(os.path.abspath, sys.argv[1:3])
    daemonSet, packaged = sys.argv[3:5]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    checks = [checkLayouts, lambda watch: checkDaemonSetConfig(watch, daemonSet),
              lambda watch: checkPackagedConfig(watch, packaged), checkNames,
              checkLabels, checkHostileNames, checkFailures, checkLoop]
    with tempfile.TemporaryDirectory(prefix="watch_test.") as work:
        textfiles = os.path.join(work, "textfiles")
        os.mkdir(textfiles)
        certificates = Certificates(work)
        exporter = LoopbackServer()
        with peerLog(os.path.join(work, "node_exporter.log"), [exporter]) as log:
            exporter.start(lambda port: nodeExporterArgv(textfiles, port), "/metrics", log)
            for number, check in enumerate(checks):
                scratch = os.path.join(work, str(number))
                os.mkdir(scratch)
                check(Watch(launcher, explain, certificates, scratch, textfiles, exporter))
    print("the node exporter served what the launcher published")


if __name__ == "__main__":
    main()
