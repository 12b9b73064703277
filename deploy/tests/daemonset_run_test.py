#!/usr/bin/env python3
"""Runs the DaemonSet's certificate-metrics command once as its container
would: in a mount namespace, chrooted into a root that holds only what the
Dockerfile copies from the build directory (its build context), read-only,
with the container's volumes mounted where the manifest mounts them (the
ConfigMap, empty directories for the textfile and /run, and a scratch kubeadm
control-plane tree at the host paths, whose kubelet links are absolute as the
kubelet makes them, with kubeadm's kubeconfigs beside the PKI), and with the
container's one capability. Every certificate must be published under its
label with its own notAfter, the kubelet's through their links (kubelet.conf's
client certificate too), each kubeconfig's certificates as series of their
own, and one readable by its owner alone through that capability.

Needs root and mounts; exits 77 (skipped) saying which it lacks.

Usage: daemonset_run_test.py DAEMONSET DOCKERFILE BUILD_DIR
"""

import ctypes
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from deploy_files_test import Standalone, dockerfileInstructions
from probe_run import launcherFamilies, skip, under
from watch_test import KUBEADM, KUBELET_CLIENT, KUBELET_CURRENT, Certificates, placeKubeconfigs

CLONE_NEWNS = 0x00020000
MS_RDONLY, MS_REMOUNT, MS_BIND, MS_REC, MS_PRIVATE = 1, 32, 4096, 16384, 1 << 18
PR_CAPBSET_DROP, PR_SET_NO_NEW_PRIVS = 24, 38
CAPABILITIES = {"DAC_READ_SEARCH": 2}

KUBELET_SERVER = "var/lib/kubelet/pki/kubelet-server-2026-01-01.pem"
KUBELET_SERVER_CURRENT = "var/lib/kubelet/pki/kubelet-server-current.pem"
OWNER_ONLY = "etc/kubernetes/pki/front-proxy-client.crt"
NOBODY = 65534

libc = ctypes.CDLL(None, use_errno=True)


def check(result, what):
    if result != 0:
        error = ctypes.get_errno()
        raise OSError(error, f"{what}: {os.strerror(error)}")


def mount(source, target, flags):
    check(libc.mount(source and os.fsencode(source), os.fsencode(target), None, flags, None),
          f"mount {target}")


def privateNamespace():
    check(libc.unshare(CLONE_NEWNS), "unshare")
    mount(None, "/", MS_REC | MS_PRIVATE)


def bind(source, target, readOnly):
    mount(source, target, MS_BIND)
    if readOnly:
        mount(None, target, MS_BIND | MS_REMOUNT | MS_RDONLY)


def mountsPermitted(work):
    """None, or why this process cannot make a mount namespace with binds."""
    target = os.path.join(work, "probe")
    os.mkdir(target)
    pid = os.fork()
    if pid == 0:
        try:
            privateNamespace()
            bind(target, target, True)
            os._exit(0)
        except OSError as error:
            os._exit(error.errno or 1)
    _, status = os.waitpid(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    return None if code == 0 else f"a mount namespace with a read-only bind fails: {os.strerror(code)}"


def isStatic(path):
    """True when the ELF file names no program interpreter."""
    with open(path, "rb") as f:
        header = f.read(64)
        assert header[:4] == b"\x7fELF" and header[4] == 2, path
        (offset,) = struct.unpack_from("<Q", header, 32)
        size, count = struct.unpack_from("<HH", header, 54)
        f.seek(offset)
        table = f.read(size * count)
    return all(struct.unpack_from("<I", table, i * size)[0] != 3 for i in range(count))


class Container:
    """The certificate-metrics container of the manifest, its image from the Dockerfile."""

    def __init__(self, manifest, dockerfile, context, work):
        standalone = Standalone(manifest)
        self.configMap = standalone.configMap
        self.spec = standalone.container
        self.volumes = {v["name"]: v for v in standalone.pod["volumes"]}
        self.work = work
        self.root = os.path.join(work, "root")
        self.host = os.path.join(work, "host")
        self.env = {}
        for instruction, words in dockerfileInstructions(dockerfile):
            if instruction == "COPY":
                *sources, destination = words
                os.makedirs(self.inside(destination), exist_ok=True)
                for source in sources:
                    # The build context holds the binaries and the config at its top.
                    path = os.path.join(context, source)
                    assert os.path.isfile(path) and (source == "watch.conf" or isStatic(path)), path
                    shutil.copy(path, os.path.join(self.inside(destination), source))
            elif instruction == "ENV":
                for word in words:
                    name, _, value = word.partition("=")
                    self.env[name] = value

    def inside(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def source(self, mount):
        volume = self.volumes[mount["name"]]
        if "hostPath" in volume:
            return os.path.join(self.host, volume["hostPath"]["path"].lstrip("/"))
        return os.path.join(self.work, "volumes", mount["name"])

    def outside(self, path):
        """Where a path in one of the container's volumes is in the scratch tree."""
        for mount in self.spec["volumeMounts"]:
            if under(path, mount["mountPath"]):
                return os.path.join(self.source(mount), os.path.relpath(path, mount["mountPath"]))
        raise AssertionError(f"{path} is in no volume")

    def mounts(self, readOnly=()):
        """(source, target inside the root, read-only) for every volume
        mount, those named in readOnly made read-only."""
        mounts = []
        for mount in self.spec["volumeMounts"]:
            volume = self.volumes[mount["name"]]
            source = self.source(mount)
            if "hostPath" in volume:
                # As the kubelet makes a DirectoryOrCreate one: root's, 0755.
                os.makedirs(source, exist_ok=True)
            elif os.path.isdir(source):
                mounts.append((source, self.inside(mount["mountPath"]), bool(mount.get("readOnly"))))
                continue
            else:
                os.makedirs(source)
                if "configMap" in volume:
                    assert volume["configMap"]["name"] == self.configMap["metadata"]["name"], volume
                    for key, text in self.configMap["data"].items():
                        with open(os.path.join(source, key), "w", encoding="utf-8") as f:
                            f.write(text)
                else:
                    assert "emptyDir" in volume, volume
                    os.chmod(source, 0o777)  # as the kubelet makes an emptyDir
            os.makedirs(self.inside(mount["mountPath"]), exist_ok=True)
            mounts.append((source, self.inside(mount["mountPath"]),
                           bool(mount.get("readOnly")) or mount["name"] in readOnly))
        return mounts

    def run(self, command, readOnly=()):
        mounts = self.mounts(readOnly)
        security = self.spec["securityContext"]
        assert security["runAsUser"] == 0 and security["capabilities"]["drop"] == ["ALL"], security
        keep = {CAPABILITIES[name] for name in security["capabilities"].get("add", [])}
        with open("/proc/sys/kernel/cap_last_cap") as f:
            lastCapability = int(f.read())

        def enter():
            privateNamespace()
            bind(self.root, self.root, False)
            for source, target, readOnly in mounts:
                bind(source, target, readOnly)
            if security["readOnlyRootFilesystem"]:
                mount(None, self.root, MS_BIND | MS_REMOUNT | MS_RDONLY)
            os.chroot(self.root)
            os.chdir("/")
            # Root keeps, across exec, only the capabilities left in its
            # bounding set.
            for capability in range(lastCapability + 1):
                if capability not in keep:
                    check(libc.prctl(PR_CAPBSET_DROP, capability, 0, 0, 0), "drop a capability")
            if not security["allowPrivilegeEscalation"]:
                check(libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), "no new privileges")

        return subprocess.run(command, env=self.env, capture_output=True, timeout=60, preexec_fn=enter)


def placeHostTree(container, certificates):
    def host(path):
        return os.path.join(container.host, path)

    for path in KUBEADM + [KUBELET_SERVER]:
        os.makedirs(os.path.dirname(host(path)), exist_ok=True)
        certificates.make(host(path))
    # Links by absolute host path, which resolve only where the host's
    # directories are at their own paths.
    os.symlink(f"/{KUBELET_CLIENT}", host(KUBELET_CURRENT))
    os.symlink(f"/{KUBELET_SERVER}", host(KUBELET_SERVER_CURRENT))
    os.chown(host(OWNER_ONLY), NOBODY, NOBODY)
    os.chmod(host(OWNER_ONLY), 0o400)

    def notAfter(path):
        with open(host(path), "rb") as f:
            return certificates.notAfter[f.read()]

    def write(path, text):
        with open(host(path), "w", encoding="utf-8") as f:
            f.write(text)

    # Named by their host paths, as the container sees them.
    kubeconfigs = placeKubeconfigs(certificates, write, "", controlPlane=True)

    label = lambda path: ":".join(path.split("/")[-2:])
    expected = {label(p): notAfter(p) for p in KUBEADM if p != KUBELET_CLIENT}
    expected[label(KUBELET_CURRENT)] = notAfter(KUBELET_CLIENT)
    expected[label(KUBELET_SERVER_CURRENT)] = notAfter(KUBELET_SERVER)
    for (name, suffix), value in kubeconfigs.items():
        expected[label(f"etc/kubernetes/{name}") + suffix] = notAfter(KUBELET_CLIENT) if value == KUBELET_CURRENT else value
    return expected


def main():
    manifest, dockerfile, context = sys.argv[1:4]
    if os.geteuid() != 0:
        skip("not root: mounts and chroot need root")
    with tempfile.TemporaryDirectory(prefix="daemonset_run_test.") as work:
        why = mountsPermitted(work)
        if why:
            skip(why)
        container = Container(manifest, dockerfile, context, work)
        expected = placeHostTree(container, Certificates(work))
        command = container.spec["command"] + container.spec.get("args", [])
        # One run instead of the loop.
        interval = command.index("-i")
        del command[interval:interval + 2]
        run = container.run(command)
        assert run.returncode == 0 and not run.stdout and not run.stderr, run

        with open(container.outside(command[command.index("-o") + 1]), encoding="utf-8") as f:
            families = launcherFamilies(f.read())
        assert len(families["vostrel_certificate_probe_timestamp_seconds"]) == 1, families
        served = {}
        for name in ["vostrel_certificate_readable", "vostrel_certificate_not_after_seconds"]:
            for line in families[name]:
                sample, _, value = line.partition(" ")
                served.setdefault(name, {})[sample.split('"')[1]] = int(value)
        assert served["vostrel_certificate_readable"] == {label: 1 for label in expected}, served
        assert served["vostrel_certificate_not_after_seconds"] == expected, (served, expected)
        # The run directory, made private inside the emptyDir.
        runDirectory = container.outside(command[command.index("-d") + 1])
        assert sorted(os.listdir(runDirectory)) == ["lock", "states"] and os.stat(runDirectory).st_mode & 0o777 == 0o700

        # Ready while it can publish; with the textfile folder read-only, not
        # ready, and the launcher's run says why, naming the folder.
        readiness = container.spec["readinessProbe"]["exec"]["command"]
        assert container.run(readiness).returncode == 0
        textfileMount = next(m for m in container.spec["volumeMounts"] if under(command[command.index("-o") + 1],
                                                                             m["mountPath"]))
        assert container.run(readiness, readOnly={textfileMount["name"]}).returncode == 1
        failed = container.run(command, readOnly={textfileMount["name"]})
        folder = textfileMount["mountPath"]
        assert failed.returncode == 1 and failed.stderr.decode() == (
            f'certificate_metrics_watch: cannot publish "{command[command.index("-o") + 1]}": '
            f'the folder "{folder}": Read-only file system\n'), failed
    print(f"the DaemonSet's command published {len(expected)} certificates from its image")


if __name__ == "__main__":
    main()
