#!/usr/bin/env python3
"""Checks the deploy files.

  deploy_files_test.py systemd UNIT_DIR LAUNCHER FIXTURE README
      systemd-analyze verify (when installed) of the units, alone and with
      each drop-in that the service's comments and the README give; the
      service writes where its sandbox lets it, its command line runs the
      launcher as intended in the run directory that RuntimeDirectory=
      makes, and its system call filter allows every call the launcher
      makes, in one run and in a -i loop.
  deploy_files_test.py kubernetes DEPLOY_DIR
      every YAML file parses; the DaemonSet manifest, and the pod that the
      Helm values make of the node exporter chart's, wire the launcher,
      alone in an image built from scratch, to the node exporter and to the
      host's certificate directories, each mounted at its own path.
  deploy_files_test.py kustomize DEPLOY_DIR
      kubectl kustomize applies the component to a node exporter DaemonSet
      like kube-prometheus's: the same wiring, and nothing of the DaemonSet
      lost. Exits 77 (skipped) without a kubectl whose kustomize takes
      components.
"""

import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from probe_run import fixtureNotAfter, launcherFamilies, placeCertificates, skip, under


def readUnit(path):
    # Repeated keys (Environment=, SystemCallFilter=) add up in systemd.
    values = {}
    section = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith(("#", ";")):
                continue
            if line.startswith("["):
                section = line.strip("[]")
                continue
            key, _, value = line.partition("=")
            values.setdefault((section, key), []).append(value)
    return values


def syscallGroups(analyze):
    """{"@group": [its entries]} as this systemd knows them."""
    groups, group = {}, None
    listing = subprocess.run([analyze, "syscall-filter"], capture_output=True, text=True,
                             check=True, timeout=60).stdout
    for line in listing.splitlines():
        entry = line.strip()
        if entry.startswith("@") and not line.startswith(" "):
            group = groups.setdefault(entry, [])
        elif entry and not entry.startswith("#") and group is not None:
            group.append(entry)
        elif not entry:
            group = None
    return groups


def syscallSet(groups, names):
    """The system calls that these names and @groups stand for."""
    calls = set()
    for name in names:
        calls |= syscallSet(groups, groups[name]) if name.startswith("@") else {name}
    return calls


def syscallsUsed(argv, env, cwd, during=lambda pid: None):
    """Runs argv under strace, calls during(pid of argv) while it runs, and
    returns the names of the system calls it made."""
    with tempfile.NamedTemporaryFile(prefix="strace.") as summary:
        with subprocess.Popen(["strace", "-f", "-qq", "-c", "-o", summary.name, *argv], env=env, cwd=cwd,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) as strace:
            deadline = time.monotonic() + 30
            while (traced := tracee(strace.pid)) is None and strace.poll() is None:
                assert time.monotonic() < deadline, "strace started nothing"
                time.sleep(0.05)
            if traced is not None:
                during(traced)
            _, stderr = strace.communicate(timeout=60)
        assert strace.returncode == 0, (strace.returncode, stderr)
        rows = summary.read().decode().splitlines()[2:]
    return {row.split()[-1] for row in rows if row.strip() and not row.startswith("-")} - {"total"}


def tracee(parent):
    """The child of parent, once it has run its program, or None."""
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if entry.isdigit() and int(fields[1]) == parent and \
                    os.readlink(f"/proc/{entry}/exe") != os.path.realpath(shutil.which("strace")):
                return int(entry)
        except (OSError, IndexError):
            continue
    return None


def documentedDropIns(service, readme):
    """The drop-ins that the service's comments and the README give operators."""
    dropIns = []
    with open(service, encoding="utf-8") as f:
        block = None
        for line in f:
            if line.startswith("#   ") and (block is not None or line[4:].startswith("[Service]")):
                block = (block or "") + line[4:]
            elif block is not None:
                dropIns.append(block)
                block = None
    with open(readme, encoding="utf-8") as f:
        dropIns += re.findall(r"^```ini\n(\[Service\]\n.*?)^```$", f.read(), re.M | re.S)
    assert any("ProtectHome=tmpfs" in d for d in dropIns), dropIns
    return dropIns


def documentedConfigs(config, readme):
    """The packaged config with its examples uncommented, and the configs of
    the README's shell examples."""
    with open(config, encoding="utf-8") as f:
        # An example is a "#" right before its entry, a comment's text has a blank after it.
        examples = [re.sub(r"^#(?=\S)", "", f.read(), flags=re.M)]
    with open(readme, encoding="utf-8") as f:
        examples += re.findall(r"watch\.conf <<'END'\n(.*?)^END$", f.read(), re.M | re.S)
    kinds = {words.split()[-2] for example in examples for words in example.splitlines()
             if len(words.split()) > 1 and words.split()[-1].startswith("/")}
    assert kinds >= {"bundle", "kubeconfig", "optional"}, (kinds, examples)
    return examples


def verifyUnits(analyze, directory, units, launcher, dropIn):
    """systemd-analyze verify over the units, the service with the drop-in."""
    # systemd finds the launcher on its own search path once installed;
    # verify wants it there already, so it is given the built one.
    absolute = lambda text: text.replace("ExecStart=certificate_metrics_watch ",
                                         f"ExecStart={os.path.abspath(launcher)} ")
    os.makedirs(directory)
    copies = []
    for unit in units:
        with open(unit, encoding="utf-8") as f:
            text = f.read()
        copies.append(os.path.join(directory, os.path.basename(unit)))
        with open(copies[-1], "w", encoding="utf-8") as f:
            f.write(absolute(text))
    if dropIn is not None:
        dropInDirectory = copies[0] + ".d"
        os.makedirs(dropInDirectory)
        with open(os.path.join(dropInDirectory, "override.conf"), "w", encoding="utf-8") as f:
            f.write(absolute(dropIn))
    run = subprocess.run([analyze, "verify", "--man=no", *copies],
                         capture_output=True, text=True, timeout=60)
    # It exits 0 on unknown keys and only warns, so any output fails.
    assert run.returncode == 0 and not run.stderr.strip() and not run.stdout.strip(), (dropIn, run)


def checkSystemd(unitDir, launcher, fixture, readme):
    service = os.path.join(unitDir, "certificate-metrics.service")
    timer = os.path.join(unitDir, "certificate-metrics.timer")
    units = readUnit(service)
    (execStart,) = units[("Service", "ExecStart")]
    command, *args = shlex.split(execStart)
    assert command == "certificate_metrics_watch", execStart
    output = args[args.index("-o") + 1]
    assert units[("Service", "Type")] == ["oneshot"]
    assert units[("Service", "ProtectSystem")] == ["strict"]
    assert units[("Service", "ProtectHome")] == ["yes"]
    assert units[("Service", "ReadWritePaths")] == [os.path.dirname(output)]
    assert units[("Service", "RuntimeDirectoryPreserve")] == ["yes"]
    assert units[("Service", "MemoryMax")] == ["32M"]
    timerUnit = readUnit(timer)
    assert ("Timer", "RandomizedDelaySec") in timerUnit
    assert timerUnit[("Install", "WantedBy")] == ["timers.target"]

    with tempfile.TemporaryDirectory(prefix="systemd_units_test.") as work:
        analyze = shutil.which("systemd-analyze")
        if analyze:
            # Each drop-in the docs give, alone over the units, and the units alone.
            for index, dropIn in enumerate([None, *documentedDropIns(service, readme)]):
                verifyUnits(analyze, os.path.join(work, f"verify{index}"), [service, timer],
                            launcher, dropIn)
        else:
            print("systemd-analyze not installed: verify skipped")

        # The service's command line, pointed at scratch paths (later options
        # win), in the run directory that RuntimeDirectory= makes with its
        # mode and passes in $RUNTIME_DIRECTORY, kept between runs.
        certs = os.path.join(work, "certs")
        placeCertificates(fixture, certs, ["a b.pem", "-dash.pem"])
        config = os.path.join(work, "watch.conf")
        with open(config, "w") as f:
            f.write(f"{certs}/*.pem\n{certs}/absent.crt\n")
        textfile = os.path.join(work, "certificates.prom")
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime)
        (mode,) = units[("Service", "RuntimeDirectoryMode")]
        os.chmod(runtime, int(mode, 8))
        argv = [os.path.abspath(launcher), *args, "-o", textfile, "-c", config]
        env = {"PATH": "/usr/bin:/bin", "RUNTIME_DIRECTORY": runtime}
        run = subprocess.run(argv, env=env, capture_output=True, timeout=60)
        # The one line: the absent file, first seen unreadable.
        assert run.returncode == 0 and not run.stdout, run
        assert run.stderr.count(b"\n") == 1 and b"absent.crt" in run.stderr, run
        with open(textfile, encoding="utf-8") as f:
            families = launcherFamilies(f.read())
        notAfter = fixtureNotAfter(fixture)
        assert families["vostrel_certificate_readable"] == [
            'vostrel_certificate_readable{file="-dash.pem"} 1',
            'vostrel_certificate_readable{file="a b.pem"} 1',
            'vostrel_certificate_readable{file="absent.crt"} 0',
        ], families
        assert families["vostrel_certificate_not_after_seconds"] == [
            f'vostrel_certificate_not_after_seconds{{file="-dash.pem"}} {notAfter}',
            f'vostrel_certificate_not_after_seconds{{file="a b.pem"}} {notAfter}',
            'vostrel_certificate_not_after_seconds{file="absent.crt"} 0',
        ], families
        assert sorted(os.listdir(runtime)) == ["lock", "states"] and os.stat(runtime).st_mode & 0o777 == int(mode, 8)
        run = subprocess.run(argv, env=env, capture_output=True, timeout=60)
        assert run.returncode == 0 and not run.stdout and not run.stderr, run

        # The configs that the packaged config's comments and the README
        # give are understood (a line it does not would end with status 1).
        for index, example in enumerate(documentedConfigs(os.path.join(unitDir, "..", "watch.conf"), readme)):
            path = os.path.join(work, f"example{index}.conf")
            with open(path, "w", encoding="utf-8") as f:
                f.write(example)
            example = subprocess.run([os.path.abspath(launcher), "-c", path, "-o", os.path.join(work, "example.prom"),
                                      "-d", os.path.join(work, "example-run")], capture_output=True, timeout=60)
            assert example.returncode == 0 and not example.stdout, (example, open(path).read())

        # The seccomp filter must let the launcher make every call it makes
        # (a filtered call would fail with EPERM): the service's run, with
        # the states gone so that it explains the absent file again, and a
        # -i loop that makes its run directory, expands a relative pattern,
        # waits on a FIFO whose writer never writes, sleeps between runs and
        # ends on SIGTERM.
        if analyze and shutil.which("strace"):
            groups = syscallGroups(analyze)
            allowed, denied = set(), set()
            for value in units[("Service", "SystemCallFilter")]:
                if value.startswith("~"):
                    denied |= syscallSet(groups, value[1:].split())
                else:
                    allowed |= syscallSet(groups, value.split())
            os.remove(os.path.join(runtime, "states"))
            used = syscallsUsed(argv, env, work)
            idle = os.path.join(certs, "idle.pem")
            os.mkfifo(idle)
            writer = os.open(idle, os.O_RDWR)
            os.remove(textfile)
            try:
                loop = [os.path.abspath(launcher), *args, "-o", textfile, "-d", os.path.join(work, "made"),
                        "-i", "1", "certs/*.pem"]
                used |= syscallsUsed(loop, {}, work, lambda pid: endAfterTwoRuns(pid, textfile))
            finally:
                os.close(writer)
            for calls in [{"flock"}, {"getcwd"}, {"mkdir", "mkdirat"}, {"openat"}, {"renameat", "renameat2"},
                          {"unlinkat"}, {"poll", "ppoll"}, {"rt_sigaction"}, {"clock_nanosleep", "nanosleep"}]:
                assert used & calls, (calls, sorted(used))
            # clock_gettime goes through the vDSO, unseen by strace, but may
            # fall back to the system call.
            used |= {"clock_gettime"}
            assert used <= allowed - denied, sorted(used - (allowed - denied))
        else:
            print("systemd-analyze or strace not installed: system call filter not checked")


def endAfterTwoRuns(pid, textfile):
    """SIGTERM to pid once the textfile's timestamp has changed, so that a
    whole pause between runs has passed."""
    stamps = set()
    deadline = time.monotonic() + 30
    while len(stamps) < 2:
        assert time.monotonic() < deadline, stamps
        try:
            with open(textfile, encoding="utf-8") as f:
                stamps |= {line for line in f if line.startswith("vostrel_certificate_probe_timestamp_seconds ")}
        except FileNotFoundError:
            pass
        time.sleep(0.1)
    os.kill(pid, signal.SIGTERM)


def configEntries(text):
    """The watch entries of a launcher config as (optional, kind, pattern),
    and its min_elements values."""
    entries, minElements = [], []
    for line in text.splitlines():
        # A comment starts at a "#" that begins the line or follows a blank.
        words = re.split(r"(?:^|[ \t])#", line, maxsplit=1)[0].split()
        if words[:1] == ["min_elements"]:
            minElements.append(words[1])
        elif words:
            optional = words[0] == "optional"
            kind = words[-2] if len(words) - optional == 2 else "file"
            entries.append((optional, kind, words[-1]))
    return entries, minElements


def dockerfileInstructions(path):
    with open(path, encoding="utf-8") as f:
        lines = [line for line in f if line.strip() and not line.lstrip().startswith("#")]
    lines = "".join(lines).replace("\\\n", " ").splitlines()
    return [(words[0].upper(), words[1:]) for words in map(str.split, lines)]


def checkYamlFiles(deployDir):
    """Every YAML file under deployDir parses, every document of it, and so
    do the manifests that the Helm values carry as text."""
    import yaml

    count = 0
    for directory, _, names in os.walk(deployDir):
        for name in sorted(n for n in names if n.endswith((".yaml", ".yml"))):
            with open(os.path.join(directory, name), encoding="utf-8") as f:
                documents = list(yaml.safe_load_all(f))
            assert documents and all(d is not None for d in documents), name
            for manifest in documents[0].get("extraManifests", []) if isinstance(documents[0], dict) else []:
                assert isinstance(yaml.safe_load(manifest), dict), (name, manifest)
            count += 1
    return count


def imageDirectory(dockerfile):
    """Where the image, the static binaries and the config on an empty base
    with nothing to run a shell with, puts the binaries; its user is not
    root."""
    instructions = dockerfileInstructions(dockerfile)
    assert {i for i, _ in instructions} <= {"FROM", "COPY", "ENV", "USER", "ENTRYPOINT", "CMD", "LABEL"}, instructions
    assert [a for i, a in instructions if i == "FROM"] == [["scratch"]], instructions
    copies = [a for i, a in instructions if i == "COPY"]
    binaries = {"certificate_metrics_watch", "certificate_metrics", "certificate_metrics_explain"}
    assert len(copies) == 2 and set(copies[0][:-1]) == binaries, copies
    assert copies[1] == ["watch.conf", "/etc/certificate_metrics/"], copies
    (user,) = [a for i, a in instructions if i == "USER"]
    assert user[0].split(":")[0] not in ("0", "root"), user
    return copies[0][-1].rstrip("/")


def checkPod(pod, configMap, imageBin, chartEmptyDir=False):
    """The launcher's container in a node exporter's pod: wired to the node
    exporter through a shared textfile directory (a folder of the node's
    that only root may write, but where the chart makes it an emptyDir), to
    its ConfigMap, and to the host's certificate directories, each at its
    own path; hardened, and not ready while it cannot publish."""
    volumes = {v["name"]: v for v in pod["volumes"]}
    assert len(volumes) == len(pod["volumes"]), pod["volumes"]
    containers = {c["name"]: c for c in pod["containers"]}
    exporter, probe = containers["node-exporter"], containers["certificate-metrics"]
    assert not any("busybox" in c["image"] for c in containers.values()), containers

    def mounts(container):
        for mount in container["volumeMounts"]:
            assert mount["name"] in volumes, mount
        return {m["mountPath"]: m for m in container["volumeMounts"]}

    textfileFlag = "--collector.textfile.directory="
    (directory,) = [a[len(textfileFlag):] for a in exporter["args"] if a.startswith(textfileFlag)]
    exporterMount = mounts(exporter)[directory]
    probeMounts = mounts(probe)
    probeMount = probeMounts[directory]
    assert probeMount["name"] == exporterMount["name"], (probeMount, exporterMount)
    shared = volumes[probeMount["name"]]
    if chartEmptyDir:
        assert "emptyDir" in shared, shared
    else:
        assert shared["hostPath"]["type"] == "DirectoryOrCreate", shared
    assert not probeMount.get("readOnly"), probeMount

    # The launcher itself, looping, with its textfile in the shared directory,
    # its private run directory made inside an emptyDir (which is writable by
    # all, so never the run directory itself) and its config from the ConfigMap.
    command = probe["command"] + probe.get("args", [])
    assert command[0] == imageBin + "/certificate_metrics_watch", command
    option = lambda flag: command[command.index(flag) + 1]
    output = option("-o")
    assert os.path.dirname(output) == directory and output.endswith(".prom"), output
    assert int(option("-i")) == 300
    run = option("-d")
    runMount = probeMounts[os.path.dirname(run)]
    assert "emptyDir" in volumes[runMount["name"]] and not runMount.get("readOnly"), runMount
    assert not any(under(path, run) for path in probeMounts), run
    assert "-c" not in command, command
    configVolume = volumes[probeMounts["/etc/certificate_metrics"]["name"]]
    assert configVolume["configMap"]["name"] == configMap["metadata"]["name"]

    # Everything else the probe sees of the host is read-only and at the
    # host's own path, so that absolute links resolve, and every pattern it
    # watches lies in such a mount.
    hostMounts = [m for m in probeMounts.values() if "hostPath" in volumes[m["name"]] and m is not probeMount]
    assert hostMounts and all(m.get("readOnly") for m in hostMounts), hostMounts
    for mount in hostMounts:
        assert mount["mountPath"] == volumes[mount["name"]]["hostPath"]["path"], mount
    entries, minElements = configEntries(configMap["data"]["watch.conf"])
    assert minElements == ["2"], minElements
    patterns = [pattern for _, _, pattern in entries]
    assert any("/etcd/" in p for p in patterns), patterns
    assert (False, "file", "/var/lib/kubelet/pki/kubelet-client-current.pem") in entries, entries
    # kubeadm's kubeconfigs: the kubelet's on every node, the others on
    # control-plane nodes only.
    kubeconfigs = {pattern: optional for optional, kind, pattern in entries if kind == "kubeconfig"}
    assert kubeconfigs == {"/etc/kubernetes/kubelet.conf": False} | {
        f"/etc/kubernetes/{name}.conf": True
        for name in ["admin", "super-admin", "controller-manager", "scheduler"]}, kubeconfigs
    for pattern in patterns:
        assert any(under(pattern, m["mountPath"]) and pattern != m["mountPath"] for m in hostMounts), pattern

    security = probe["securityContext"]
    assert security["readOnlyRootFilesystem"] and not security["allowPrivilegeEscalation"]
    assert security["capabilities"]["drop"] == ["ALL"], security
    assert security["capabilities"].get("add", []) in ([], ["DAC_READ_SEARCH"]), security
    assert security["seccompProfile"] == {"type": "RuntimeDefault"}, security
    # From a registry: a first path element with a dot or a port.
    registry = probe["image"].split("/")[0]
    assert "/" in probe["image"] and ("." in registry or ":" in registry), probe["image"]
    # Ready only while the probe can publish beside the textfile, into a
    # file that the collector passes over.
    readiness = probe["readinessProbe"]["exec"]["command"]
    assert readiness[:2] == [imageBin + "/certificate_metrics", "-output"] and readiness[3:] == ["/dev/null"], readiness
    assert os.path.dirname(readiness[2]) == directory and not readiness[2].endswith(".prom"), readiness
    assert probe["resources"]["limits"]["memory"] == "32Mi"


class Standalone:
    """The DaemonSet manifest with its ConfigMap."""

    def __init__(self, manifest):
        import yaml

        with open(manifest, encoding="utf-8") as f:
            documents = [d for d in yaml.safe_load_all(f) if d is not None]
        for document in documents:
            assert isinstance(document, dict) and document.keys() >= {"apiVersion", "kind", "metadata"}, document
            assert document["metadata"]["name"], document
        kinds = sorted(d["kind"] for d in documents)
        assert kinds == ["ConfigMap", "DaemonSet"], kinds
        self.daemonSet, self.configMap = (next(d for d in documents if d["kind"] == k)
                                          for k in ["DaemonSet", "ConfigMap"])
        self.pod = self.daemonSet["spec"]["template"]["spec"]
        (self.container,) = [c for c in self.pod["containers"] if c["name"] == "certificate-metrics"]


def sameContainer(container, standalone, runDirectory=None):
    """The launcher's container as the standalone DaemonSet has it, but for
    its mounts and, where given, its run directory."""
    expected = {k: v for k, v in standalone.container.items() if k != "volumeMounts"}
    if runDirectory:
        expected["command"] = [runDirectory if previous == "-d" else word
                               for previous, word in zip([None, *expected["command"]], expected["command"])]
    assert {k: v for k, v in container.items() if k != "volumeMounts"} == expected, (container, expected)


def checkHelmPrometheusRule(path, valuesPath, rulePath):
    """The build's Helm values with the PrometheusRule: the extraManifests of
    the values it completes, then the rule, which the chart's tpl turns
    back into the build's PrometheusRule."""
    import yaml

    with open(path, encoding="utf-8") as f:
        values = yaml.safe_load(f)
    with open(valuesPath, encoding="utf-8") as f:
        completed = yaml.safe_load(f)
    with open(rulePath, encoding="utf-8") as f:
        rule = yaml.safe_load(f)
    assert values.keys() == {"extraManifests"}, values.keys()
    *manifests, ruleText = values["extraManifests"]
    assert manifests == completed["extraManifests"], manifests
    # What tpl makes of it: each {{ "{{" }} prints {{, and no other template is left.
    rendered = ruleText.replace('{{ "{{" }}', "{{")
    assert rendered.count("{{") == ruleText.count('{{ "{{" }}') > 0, ruleText
    assert yaml.safe_load(rendered) == rule


def checkKubernetes(deployDir, generated, version):
    import yaml

    manifest = os.path.join(deployDir, "kubernetes", "daemonset.yaml")
    imageBin = imageDirectory(os.path.join(deployDir, "kubernetes", "Dockerfile"))
    files = checkYamlFiles(deployDir)

    standalone = Standalone(manifest)
    daemonSet, configMap = standalone.daemonSet, standalone.configMap
    assert daemonSet["apiVersion"] == "apps/v1"
    template = daemonSet["spec"]["template"]
    selector = daemonSet["spec"]["selector"]["matchLabels"]
    assert selector.items() <= template["metadata"]["labels"].items(), selector
    checkPod(standalone.pod, configMap, imageBin)
    # The image of this version, as the build tags it and the changelog names it.
    assert standalone.container["image"].rsplit(":", 1)[1] == version, standalone.container["image"]
    with open(os.path.join(deployDir, "debian", "changelog"), encoding="utf-8") as f:
        assert f.readline().startswith(f"certificate-metrics ({version}) "), version
    assert configMap["metadata"]["namespace"] == daemonSet["metadata"]["namespace"]
    checkHelmValues(os.path.join(deployDir, "kubernetes", "helm-node-exporter-values.yaml"), standalone, imageBin)
    rule = os.path.join(generated, "kustomize", "prometheus-rule.yaml")
    with open(rule, encoding="utf-8") as f:
        checkPrometheusRule(yaml.safe_load(f), os.path.join(deployDir, "alerts.yml"))
    checkHelmPrometheusRule(os.path.join(generated, "helm-node-exporter-prometheus-rule.yaml"),
                            os.path.join(deployDir, "kubernetes", "helm-node-exporter-values.yaml"), rule)
    print(f"{files} YAML files parse")


def chartPod(values):
    """The pod that the prometheus-node-exporter chart makes of these values,
    as far as they shape it, by the chart's templates of the version the
    values name: the node exporter's own mounts, then the textfile mounts,
    read-only, and the ConfigMaps'; each sidecar with, before its own
    mounts, sidecarVolumeMount's and sidecarHostVolumeMounts'."""
    exporter = {
        "name": "node-exporter",
        "image": "quay.io/prometheus/node-exporter",
        "args": ["--path.procfs=/host/proc", "--path.sysfs=/host/sys", "--path.rootfs=/host/root",
                 "--path.udev.data=/host/root/run/udev/data", "--web.listen-address=[$(HOST_IP)]:9100",
                 *values.get("extraArgs", [])],
        "volumeMounts": [{"name": "proc", "mountPath": "/host/proc", "readOnly": True},
                         {"name": "sys", "mountPath": "/host/sys", "readOnly": True},
                         {"name": "root", "mountPath": "/host/root", "readOnly": True}]
        + [{"name": m["name"], "mountPath": m["mountPath"], "readOnly": True}
           for m in values.get("sidecarVolumeMount", [])]
        + [{"name": m["name"], "mountPath": m["mountPath"]} for m in values.get("configmaps", [])],
    }
    sidecarMounts = [{"name": m["name"], "mountPath": m["mountPath"], "readOnly": m["readOnly"]}
                     for m in values.get("sidecarVolumeMount", []) + values.get("sidecarHostVolumeMounts", [])]
    sidecars = [sidecar | {"volumeMounts": sidecarMounts + sidecar.get("volumeMounts", [])}
                for sidecar in values.get("sidecars", [])]
    volumes = [{"name": "proc", "hostPath": {"path": "/proc"}}, {"name": "sys", "hostPath": {"path": "/sys"}},
               {"name": "root", "hostPath": {"path": "/"}}]
    volumes += [{"name": m["name"], "emptyDir": {"medium": "Memory"}} for m in values.get("sidecarVolumeMount", [])]
    volumes += [{"name": m["name"], "hostPath": {"path": m["hostPath"]}}
                for m in values.get("sidecarHostVolumeMounts", [])]
    volumes += [{"name": m["name"], "configMap": {"name": m["name"]}} for m in values.get("configmaps", [])]
    return {"containers": [exporter, *sidecars], "volumes": volumes}


def checkHelmValues(path, standalone, imageBin):
    """What can be checked without the chart: the values' names and shapes,
    the pod they make wired as the standalone DaemonSet's, the same
    container and config."""
    import yaml

    with open(path, encoding="utf-8") as f:
        values = yaml.safe_load(f)
    with open(path, encoding="utf-8") as f:
        assert re.search(r"^# Written for the values of chart version \d+\.\d+\.\d+ ", f.read(), re.M)
    known = {"extraArgs", "sidecars", "sidecarVolumeMount", "sidecarHostVolumeMounts", "configmaps", "extraManifests"}
    assert values.keys() <= known, values.keys() - known
    assert all(m.keys() == {"name", "mountPath", "readOnly"} for m in values["sidecarVolumeMount"])
    assert all(m.keys() >= {"name", "hostPath", "mountPath", "readOnly"} for m in values["sidecarHostVolumeMounts"])
    assert all(m.keys() == {"name", "mountPath"} for m in values["configmaps"])
    # The chart puts every manifest through tpl.
    assert not any("{{" in manifest for manifest in values["extraManifests"])
    (configMap,) = [m for m in map(yaml.safe_load, values["extraManifests"]) if m["kind"] == "ConfigMap"]
    # In the release's namespace.
    assert "namespace" not in configMap["metadata"], configMap
    assert configMap["data"] == standalone.configMap["data"], configMap
    assert [m["name"] for m in values["configmaps"]] == [configMap["metadata"]["name"]]

    pod = chartPod(values)
    checkPod(pod, configMap, imageBin, chartEmptyDir=True)
    (sidecar,) = values["sidecars"]
    command = sidecar["command"]
    sameContainer(sidecar, standalone, command[command.index("-d") + 1])
    # The sidecar's run directory is mounted in the node exporter too, where
    # it must hide nothing of the exporter's own.
    runMount = os.path.dirname(command[command.index("-d") + 1])
    assert not under("/run", runMount) and not under(runMount, "/run"), runMount


def checkPrometheusRule(rule, alerts):
    """The build's PrometheusRule: the groups of alerts.yml as they are."""
    import yaml

    with open(alerts, encoding="utf-8") as f:
        groups = yaml.safe_load(f)
    assert rule["apiVersion"] == "monitoring.coreos.com/v1" and rule["kind"] == "PrometheusRule", rule
    assert rule["spec"] == groups, (rule["spec"], groups)


# The component's one setting, the node exporter DaemonSet's name and namespace.
SETTING = re.compile(r"^  - target: &nodeExporter \{group: apps, version: v1, kind: DaemonSet, "
                     r"name: (?P<name>[^,]+), namespace: (?P<namespace>[^}]+)\}$", re.M)


def checkKustomize(deployDir, componentDir, kubectl):
    """kubectl kustomize of the build's component over a node exporter like
    kube-prometheus's, and over one as the community chart renders it with
    the component's one setting changed to the chart's names: the
    launcher's container as in the standalone DaemonSet, wired as there, the
    ConfigMap and the PrometheusRule in the DaemonSet's namespace, and the
    node exporter's DaemonSet otherwise as it was. With the setting naming
    no DaemonSet there, kustomize stops and says so."""
    import yaml

    fixture = os.path.join(deployDir, "tests", "kustomize")
    standalone = Standalone(os.path.join(deployDir, "kubernetes", "daemonset.yaml"))
    with open(os.path.join(componentDir, "kustomization.yaml"), encoding="utf-8") as f:
        component = f.read()
    (setting,) = SETTING.finditer(component)
    assert (setting["name"], setting["namespace"]) == ("node-exporter", "monitoring"), setting

    def build(base, name, namespace):
        with tempfile.TemporaryDirectory(prefix="kustomize_test.") as work:
            shutil.copytree(os.path.join(fixture, base), os.path.join(work, "base"))
            shutil.copytree(os.path.join(fixture, "overlay"), os.path.join(work, "overlay"))
            shutil.copytree(componentDir, os.path.join(work, "component"))
            with open(os.path.join(work, "component", "kustomization.yaml"), "w", encoding="utf-8") as f:
                f.write(component[:setting.start("name")] + name + ", namespace: " + namespace +
                        component[setting.end("namespace"):])
            runs = [subprocess.run([kubectl, "kustomize", os.path.join(work, d)], capture_output=True, text=True,
                                   timeout=120) for d in ["base", "overlay"]]
        assert runs[0].returncode == 0, runs[0]
        parse = lambda run: {(d["kind"], d["metadata"]["name"]): d for d in yaml.safe_load_all(run.stdout)}
        return parse(runs[0]), runs[1], parse

    for base, name, namespace in [("base", "node-exporter", "monitoring"),
                                  ("chart", "prometheus-node-exporter", "observability")]:
        before, run, parse = build(base, name, namespace)
        assert run.returncode == 0, run
        patched = parse(run)
        configMap = patched.pop(("ConfigMap", standalone.configMap["metadata"]["name"]))
        assert configMap["data"] == standalone.configMap["data"], configMap
        rule = patched.pop(("PrometheusRule", "certificate-metrics"))
        checkPrometheusRule(rule, os.path.join(deployDir, "alerts.yml"))
        assert patched.keys() == before.keys(), (patched.keys(), before.keys())
        daemonSet = patched[("DaemonSet", name)]
        assert configMap["metadata"]["namespace"] == rule["metadata"]["namespace"] == namespace, (configMap, rule)
        assert daemonSet["metadata"]["namespace"] == namespace
        pod = daemonSet["spec"]["template"]["spec"]
        checkPod(pod, configMap, imageDirectory(os.path.join(deployDir, "kubernetes", "Dockerfile")))
        (container,) = [c for c in pod["containers"] if c["name"] == "certificate-metrics"]
        sameContainer(container, standalone)

        # Take away what the component adds: the base is left, all of it.
        pod["containers"].remove(container)
        added = {m["name"] for m in container["volumeMounts"]}
        pod["volumes"] = [v for v in pod["volumes"] if v["name"] not in added]
        exporter = pod["containers"][0]
        exporter["args"] = [a for a in exporter["args"] if not a.startswith("--collector.textfile.directory=")]
        exporter["volumeMounts"] = [m for m in exporter["volumeMounts"] if m["name"] not in added]
        assert patched == before, (patched, before)

    # The chart's DaemonSet under the default setting: not silently left as it was.
    _, run, _ = build("chart", "node-exporter", "monitoring")
    assert run.returncode != 0 and "nothing selected by DaemonSet.v1.apps/node-exporter.monitoring" in run.stderr, run


def kustomizeWithComponents(kubectl):
    """None, or why kubectl's kustomize cannot apply a component."""
    with tempfile.TemporaryDirectory(prefix="kustomize_probe.") as work:
        os.makedirs(os.path.join(work, "component"))
        with open(os.path.join(work, "component", "kustomization.yaml"), "w") as f:
            f.write("apiVersion: kustomize.config.k8s.io/v1alpha1\nkind: Component\n"
                    "commonLabels: {probe: component}\n")
        with open(os.path.join(work, "kustomization.yaml"), "w") as f:
            f.write("resources: [configmap.yaml]\ncomponents: [component]\n")
        with open(os.path.join(work, "configmap.yaml"), "w") as f:
            f.write("apiVersion: v1\nkind: ConfigMap\nmetadata: {name: probe}\n")
        run = subprocess.run([kubectl, "kustomize", work], capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        return f"{kubectl} kustomize cannot apply a component (the one shipped needs kustomize 4.5, kubectl 1.24 or later): " + \
            run.stderr.strip()
    return None


def main():
    if sys.argv[1] == "systemd":
        checkSystemd(*sys.argv[2:6])
    elif sys.argv[1] == "kubernetes":
        checkKubernetes(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "kustomize":
        kubectl = shutil.which("kubectl")
        why = "no kubectl on PATH" if kubectl is None else kustomizeWithComponents(kubectl)
        if why:
            skip(why)
        checkKustomize(sys.argv[2], sys.argv[3], kubectl)
    else:
        raise SystemExit(__doc__)
    print(f"{sys.argv[1]}: deploy files check out")


if __name__ == "__main__":
    main()
