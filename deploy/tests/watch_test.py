#!/usr/bin/env python3
"""Runs the launcher certificate_metrics_watch under one shell over scratch
trees shaped like kubeadm's and certbot's, publishing into the directory of a
real node exporter, and checks the labels it serves, the journal lines and
what the launcher does when something is wrong.

Usage: watch_test.py SHELL LAUNCHER PROBE FIXTURE DAEMONSET [EXPLAIN]
  SHELL    dash, or busybox to run it under busybox sh with busybox's
           applets alone on PATH, as in the container image
  EXPLAIN  the real certificate_metrics_explain; a stub stands in without it
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from loopback_server import LoopbackServer, peerLog
from node_exporter_test import byFile, nodeExporterArgv, scrape, single
from probe_run import fixtureNotAfter

KUBEADM = ["etc/kubernetes/pki/ca.crt", "etc/kubernetes/pki/apiserver.crt",
           "etc/kubernetes/pki/apiserver-kubelet-client.crt",
           "etc/kubernetes/pki/front-proxy-ca.crt", "etc/kubernetes/pki/front-proxy-client.crt",
           "etc/kubernetes/pki/apiserver-etcd-client.crt",
           "etc/kubernetes/pki/etcd/ca.crt", "etc/kubernetes/pki/etcd/server.crt",
           "etc/kubernetes/pki/etcd/peer.crt", "etc/kubernetes/pki/etcd/healthcheck-client.crt",
           "var/lib/kubelet/pki/kubelet.crt", "var/lib/kubelet/pki/kubelet-client-2026-01-01.pem"]
KUBEADM_PATTERNS = ["etc/kubernetes/pki/*.crt", "optional etc/kubernetes/pki/etcd/*.crt",
                    "var/lib/kubelet/pki/kubelet.crt",
                    "var/lib/kubelet/pki/kubelet-client-current.pem"]
KUBEADM_LABELS = {
    "pki:ca.crt": "etc/kubernetes/pki/ca.crt",
    "etcd:ca.crt": "etc/kubernetes/pki/etcd/ca.crt",
    "server.crt": "etc/kubernetes/pki/etcd/server.crt",
    "peer.crt": "etc/kubernetes/pki/etcd/peer.crt",
    "healthcheck-client.crt": "etc/kubernetes/pki/etcd/healthcheck-client.crt",
    "kubelet.crt": "var/lib/kubelet/pki/kubelet.crt",
    "kubelet-client-current.pem": "var/lib/kubelet/pki/kubelet-client-current.pem",
} | {name: f"etc/kubernetes/pki/{name}" for name in [
    "apiserver.crt", "apiserver-kubelet-client.crt", "front-proxy-ca.crt",
    "front-proxy-client.crt", "apiserver-etcd-client.crt"]}

DOMAINS = ["example.com", "mail.example.com", "example.org"]
CERTBOT = [f"etc/letsencrypt/live/{d}/{f}" for d in DOMAINS for f in ["cert.pem", "fullchain.pem"]]
CERTBOT_PATTERNS = ["etc/letsencrypt/live/*/cert.pem", "etc/letsencrypt/live/*/fullchain.pem"]
CERTBOT_LABELS = {f"{d}:{f}": f"etc/letsencrypt/live/{d}/{f}"
                  for d in DOMAINS for f in ["cert.pem", "fullchain.pem"]}

STUB_EXPLAIN = """#!/bin/sh
# Stands in for certificate_metrics_explain: one line per path.
[ "$1" = -- ] && shift
for path; do
  if [ -f "$path" ]; then echo "stub $path: readable 1"; else echo "stub $path: readable 0"; exit 1; fi
done
"""


class Watch:
    """The launcher under one shell, with a scratch tree, run directory and textfile."""

    def __init__(self, shell, launcher, probe, fixture, explain, work, textfiles, exporter):
        self.work, self.fixture, self.exporter = work, fixture, exporter
        self.root = os.path.join(work, "root")
        self.run = os.path.join(work, "run")
        self.textfile = os.path.join(textfiles, "certificates.prom")
        tools = os.path.join(work, "tools")
        os.makedirs(tools)
        for binary in [probe, explain]:
            if binary:
                os.symlink(os.path.abspath(binary), os.path.join(tools, os.path.basename(binary)))
        if not explain:
            stub = os.path.join(tools, "certificate_metrics_explain")
            with open(stub, "w") as f:
                f.write(STUB_EXPLAIN)
            os.chmod(stub, 0o755)
        path = [tools]
        if shell == "busybox":
            # The container has busybox's applets and nothing else.
            applets = os.path.join(work, "busybox")
            os.makedirs(applets)
            busybox = shutil.which("busybox")
            listed = subprocess.run([busybox, "--list"], capture_output=True, text=True,
                                    check=True).stdout.split()
            for applet in listed:
                os.symlink(busybox, os.path.join(applets, applet))
            path.append(applets)
            self.argv = [busybox, "sh", launcher]
        else:
            path += ["/usr/bin", "/bin"]
            self.argv = [shutil.which(shell), launcher]
        self.env = {"PATH": ":".join(path)}

    def place(self, paths, base=None):
        for path in paths:
            full = os.path.join(os.fsencode(base or self.root), os.fsencode(path))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            shutil.copyfile(self.fixture, full)

    def config(self, lines, name="watch.conf"):
        path = os.path.join(self.work, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write("# scratch config\n\n")
            for line in lines:
                if line.startswith("optional "):
                    f.write(f"optional {self.root}/{line[len('optional '):]}\n")
                elif line.startswith("min_elements"):
                    f.write(line + "\n")
                else:
                    f.write(f"{self.root}/{line}\n")
        return path

    def launch(self, *args, run=None):
        argv = [*self.argv, "-o", self.textfile, "-d", run or self.run, *args]
        result = subprocess.run(argv, env=self.env, capture_output=True, timeout=120, cwd=self.work)
        assert not result.stdout, result
        return result.returncode, result.stderr.decode("utf-8", "surrogateescape")

    def launchOk(self, *args):
        status, stderr = self.launch(*args)
        assert status == 0, (status, stderr)
        return stderr

    def served(self):
        """{label: target relative to the scratch root} as the exporter serves them."""
        samples = scrape(self.exporter)
        assert single(samples, "node_textfile_scrape_error") == 0
        readable = byFile(samples, "vostrel_certificate_readable")
        notAfter = byFile(samples, "vostrel_certificate_not_after_seconds")
        assert readable.keys() == notAfter.keys(), samples
        links = self.links()
        assert readable.keys() == links.keys(), (readable, links)
        for label, target in links.items():
            expected = (1, fixtureNotAfter(self.fixture)) if os.path.isfile(target) else (0, 0)
            assert (readable[label], notAfter[label]) == expected, (label, target)
        return {label: os.path.relpath(target, self.root) for label, target in links.items()}

    def links(self):
        links = {}
        current = os.path.join(self.run, "current", "links")
        for number in os.listdir(current) if os.path.isdir(current) else []:
            (name,) = os.listdir(os.path.join(current, number))
            links[name] = os.readlink(os.path.join(current, number, name))
        return links


def checkLayouts(watch):
    # Each file its own series under the documented label, whatever the
    # order of the patterns; etcd's certificates included.
    watch.place(KUBEADM + CERTBOT)
    os.symlink("kubelet-client-2026-01-01.pem",
               os.path.join(watch.root, "var/lib/kubelet/pki/kubelet-client-current.pem"))
    patterns = KUBEADM_PATTERNS + CERTBOT_PATTERNS
    expected = KUBEADM_LABELS | CERTBOT_LABELS
    for order in [patterns, patterns[::-1]]:
        watch.launchOk("-c", watch.config(order))
        assert watch.served() == expected, watch.served()

    # Two elements at least: certbot's labels keep the domain even alone.
    shutil.rmtree(os.path.join(watch.root, "etc/letsencrypt/live/example.org"))
    shutil.rmtree(os.path.join(watch.root, "etc/letsencrypt/live/mail.example.com"))
    watch.launchOk("-c", watch.config(["min_elements 2", "etc/letsencrypt/live/*/cert.pem"]))
    assert watch.served() == {"example.com:cert.pem": "etc/letsencrypt/live/example.com/cert.pem"}
    watch.launchOk("-m", "3", "-c", watch.config(["min_elements 2", "etc/letsencrypt/live/*/cert.pem"]))
    assert watch.served() == {"live:example.com:cert.pem": "etc/letsencrypt/live/example.com/cert.pem"}


def checkDaemonSetConfig(watch, daemonSet):
    # The shipped ConfigMap on a control-plane node and on a worker: the
    # same label for a file on both, and nothing for the etcd a worker lacks.
    import yaml

    with open(daemonSet, encoding="utf-8") as f:
        (configMap,) = [d for d in yaml.safe_load_all(f) if d and d["kind"] == "ConfigMap"]
    config = os.path.join(watch.work, "daemonset-watch.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(configMap["data"]["watch.conf"].replace(" /host/", f" {watch.root}/")
                .replace("\n/host/", f"\n{watch.root}/"))
    watch.place(KUBEADM)
    os.symlink("kubelet-client-2026-01-01.pem",
               os.path.join(watch.root, "var/lib/kubelet/pki/kubelet-client-current.pem"))
    kubelet = {"pki:kubelet.crt": "var/lib/kubelet/pki/kubelet.crt",
               "pki:kubelet-client-current.pem": "var/lib/kubelet/pki/kubelet-client-current.pem"}
    controlPlane = {f"{os.path.basename(os.path.dirname(p))}:{os.path.basename(p)}": p
                    for p in KUBEADM if p.startswith("etc/")}
    assert watch.launchOk("-c", config) == ""
    assert watch.served() == controlPlane | kubelet, watch.served()

    shutil.rmtree(os.path.join(watch.root, "etc/kubernetes/pki/etcd"))
    for name in os.listdir(os.path.join(watch.root, "etc/kubernetes/pki")):
        if name != "ca.crt":
            os.remove(os.path.join(watch.root, "etc/kubernetes/pki", name))
    assert watch.launchOk("-c", config) == ""
    assert watch.served() == {"pki:ca.crt": "etc/kubernetes/pki/ca.crt"} | kubelet


def checkNames(watch):
    names = ["a b.pem", 'quote".pem', "café-中文.pem", "line\nfeed.pem", "-dash.pem"]
    watch.place([f"names/{name}" for name in names] + ["other/a b.pem"])
    config = watch.config(["names/*", "other/*", "names/a b.pem", "absent/*.pem"])
    watch.launchOk("-c", config)
    expected = {"names:a b.pem": "names/a b.pem", "other:a b.pem": "other/a b.pem",
                "*.pem": "absent/*.pem"} | {n: f"names/{n}" for n in names[1:]}
    assert watch.served() == expected, watch.served()

    # A removed file's series is gone after the next run, and the label of
    # the file it was told apart from goes back to the base name.
    os.remove(os.path.join(watch.root, "other/a b.pem"))
    watch.launchOk("-c", config)
    expected = {"a b.pem": "names/a b.pem", "*.pem": "absent/*.pem", "*": "other/*"} | \
        {n: f"names/{n}" for n in names[1:]}
    assert watch.served() == expected, watch.served()


def checkClashes(watch):
    # A separator inside a name can make two labels equal; each file is
    # still probed, under a numbered label, and one line names them.
    watch.place(["clash/a/b", "clash/z/b", "clash/x/a:b"])
    status, stderr = watch.launch(f"{watch.root}/clash/*/*")
    assert status == 0, stderr
    assert watch.served() == {"a:b#1": "clash/a/b", "a:b#2": "clash/x/a:b", "z:b": "clash/z/b"}
    clashLines = [line for line in stderr.splitlines() if "more than one file" in line]
    assert clashLines == [
        f'certificate_metrics_watch: the label "a:b" fits more than one file: '
        f'"{watch.root}/clash/a/b" as "a:b#1", "{watch.root}/clash/x/a:b" as "a:b#2"'], stderr

    # A label longer than a file name loses leading elements, with a line.
    deep = "/".join(["d" * 100] * 3)
    watch.place([f"long/{deep}/x.pem"])
    status, stderr = watch.launch("-m", "4", f"{watch.root}/long/{deep}/x.pem")
    assert status == 0, stderr
    shortened = ":".join(["d" * 100] * 2) + ":x.pem"
    assert watch.served() == {shortened: f"long/{deep}/x.pem"}
    assert f'is longer than 255 bytes; probed as "{shortened}"' in stderr, stderr


def checkSafety(watch):
    # Nothing under a watched name or planted in the run directory makes the
    # launcher write anywhere else.
    victim = os.path.join(watch.work, "victim")
    os.makedirs(victim)
    watch.place(["safe/x.pem"])
    os.makedirs(watch.run, exist_ok=True)
    for planted in ["next", "current"]:
        shutil.rmtree(os.path.join(watch.run, planted), ignore_errors=True)
        os.symlink(victim, os.path.join(watch.run, planted))
    watch.launchOk(f"{watch.root}/safe/../safe/x.pem", "../x", f"{watch.root}/safe/..")
    assert os.listdir(victim) == []
    assert set(watch.served()) == {"x.pem", "x", ":.."}
    assert watch.links()["x"] == os.path.join(watch.work, "../x")

    # A run directory that is a link, or not ours, is refused.
    linked = os.path.join(watch.work, "linked-run")
    os.symlink(victim, linked)
    foreign = "/"
    if os.geteuid() == 0:
        foreign = os.path.join(watch.work, "foreign-run")
        os.mkdir(foreign)
        os.chown(foreign, 65534, 65534)
    before = open(watch.textfile, "rb").read()
    for run, message in [(linked, "is a symbolic link"), (foreign, "belongs to another user")]:
        status, stderr = watch.launch(f"{watch.root}/safe/x.pem", run=run)
        assert status == 1 and stderr.count("\n") == 1 and message in stderr, (run, stderr)
    assert os.listdir(victim) == []
    assert open(watch.textfile, "rb").read() == before


def checkFailures(watch):
    # The launcher's own failures: status 1, one line, the textfile untouched.
    watch.place(["fail/x.pem"])
    watch.launchOk(f"{watch.root}/fail/x.pem")
    before = open(watch.textfile, "rb").read()
    badConfig = os.path.join(watch.work, "bad.conf")
    with open(badConfig, "w") as f:
        f.write("relative/*.pem\n")
    onlyOptional = watch.config(["optional fail/*.crt"], "optional.conf")
    for args, message in [
            (["-c", os.path.join(watch.work, "absent.conf")], "absent.conf is missing"),
            (["-c", watch.work], "cannot be read"),
            (["-c", badConfig], "bad.conf:1: expected an absolute path pattern"),
            (["-c", onlyOptional], "no certificate file to watch"),
            (["-d", watch.fixture, f"{watch.root}/fail/x.pem"], "is not a directory")]:
        status, stderr = watch.launch(*args)
        assert status == 1, (args, status, stderr)
        assert stderr.startswith("certificate_metrics_watch: ") and stderr.count("\n") == 1, stderr
        assert message in stderr, (message, stderr)
        assert open(watch.textfile, "rb").read() == before, args
    status, stderr = watch.launch("-m", "zero", "x")
    assert status == 2 and stderr.startswith("usage:"), stderr

    # The probe's own status comes through: a textfile in no directory.
    argv = [*watch.argv, "-o", os.path.join(watch.work, "absent", "c.prom"), "-d", watch.run,
            f"{watch.root}/fail/x.pem"]
    result = subprocess.run(argv, env=watch.env, capture_output=True, timeout=60)
    assert result.returncode == 1 and result.stderr.endswith(b"c.prom (status 1)\n"), result
    assert result.stderr.count(b"\n") == 1, result


def checkLoop(watch):
    # -i: a failed run is reported and the next one tried; SIGTERM ends the
    # loop with status 0, as the DaemonSet's container stops.
    watch.place(["loop/x.pem"])
    config = os.path.join(watch.work, "later.conf")
    process = subprocess.Popen([*watch.argv, "-o", watch.textfile, "-d", watch.run, "-i", "1",
                                "-c", config], env=watch.env, cwd=watch.work,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        assert process.stderr.readline().endswith(b"later.conf is missing\n")
        with open(config, "w") as f:
            f.write(f"{watch.root}/loop/*.pem\n")
        deadline = time.monotonic() + 30
        while "x.pem" not in watch.links():
            assert time.monotonic() < deadline, "the loop never ran again"
            time.sleep(0.2)
    finally:
        process.terminate()
        out, err = process.communicate(timeout=30)
    assert process.returncode == 0 and not out, (process.returncode, out, err)
    assert watch.served() == {"x.pem": "loop/x.pem"}


def checkJournal(watch):
    # One line when a file turns unreadable, one when it reads again, none
    # while its state stays; a file first seen unreadable counts as turned.
    watch.place(["journal/a.pem", "journal/b.pem"])
    a = os.path.join(watch.root, "journal/a.pem")
    config = watch.config(["journal/*.pem", "journal/absent.pem"])

    assert watch.launchOk("-c", config) == \
        explain(watch, os.path.join(watch.root, "journal/absent.pem"))
    assert watch.launchOk("-c", config) == ""
    os.rename(a, a + ".saved")
    with open(a, "w") as f:
        f.write("not a certificate\n")
    assert watch.launchOk("-c", config) == explain(watch, a)
    assert watch.launchOk("-c", config) == ""
    os.rename(a + ".saved", a)
    assert watch.launchOk("-c", config) == explain(watch, a)
    assert watch.launchOk("-c", config) == ""


def explain(watch, path):
    result = subprocess.run(["certificate_metrics_explain", "--", path], env=watch.env,
                            capture_output=True, timeout=60)
    assert result.returncode in (0, 1) and result.stdout.count(b"\n") == 1, result
    return result.stdout.decode()


def main():
    shell, launcher, probe, fixture, daemonSet = sys.argv[1:4] + [os.path.abspath(sys.argv[4]),
                                                                  sys.argv[5]]
    explainBinary = sys.argv[6] if len(sys.argv) > 6 else None
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    checks = [checkLayouts, lambda watch: checkDaemonSetConfig(watch, daemonSet), checkNames,
              checkClashes, checkSafety, checkFailures, checkLoop, checkJournal]
    with tempfile.TemporaryDirectory(prefix=f"watch_test.{shell}.") as work:
        textfiles = os.path.join(work, "textfiles")
        os.mkdir(textfiles)
        exporter = LoopbackServer()
        with peerLog(os.path.join(work, "node_exporter.log"), [exporter]) as log:
            exporter.start(lambda port: nodeExporterArgv(textfiles, port), "/metrics", log)
            for number, check in enumerate(checks):
                scratch = os.path.join(work, str(number))
                os.mkdir(scratch)
                check(Watch(shell, os.path.abspath(launcher), probe, fixture, explainBinary,
                            scratch, textfiles, exporter))
    print(f"launcher under {shell}: every check passed")


if __name__ == "__main__":
    main()
