#!/usr/bin/env python3
"""Builds the container image with buildah (no daemon, storage of its own
in a scratch folder, removed afterwards), for each architecture whose build
context is given, as one multi-arch manifest, from the build's Dockerfile and
contexts that hold the three static programs and the config alone. Checks
each image's config (the launcher as entrypoint, a non-root user, the OCI
labels from the project's version, source and license) and its files, the
context's bytes and nothing more, and prints each image's size.

Then runs the image of this machine's architecture against a folder of
certificates and checks the textfile it publishes; and started without the
textfile folder mounted, or with it read-only, that it exits with status 1
and the launcher's one line naming the folder. It runs it with podman, or,
where podman cannot start a container here, says why and runs the image's
entrypoint, command and user with buildah run --isolation chroot.

Exits 77 (skipped) saying why when buildah is missing or cannot build here.

Usage: image_test.py DOCKERFILE VERSION FIXTURE ARCH=CONTEXT...
"""

import json
import os
import platform
import shlex
import shutil
import subprocess
import sys
import tempfile

from probe_run import fixtureNotAfter, launcherFamilies, skip

PROGRAMS = ["certificate_metrics", "certificate_metrics_watch", "certificate_metrics_explain"]
CONFIG = "/etc/certificate_metrics/watch.conf"
TEXTFILE_FOLDER = "/var/lib/node-exporter/textfile"
NOBODY = 65534
LABELS = ["org.opencontainers.image.source", "org.opencontainers.image.version", "org.opencontainers.image.licenses"]


class Tools:
    def __init__(self, work):
        storage = ["--root", os.path.join(work, "storage"), "--runroot", os.path.join(work, "runroot"),
                   "--storage-driver", "vfs"]
        self.buildah = ["buildah", *storage]
        self.podman = ["podman", *storage] if shutil.which("podman") else None

    def run(self, tool, *args, check=True):
        run = subprocess.run([*tool, *args], capture_output=True, text=True, timeout=300)
        assert run.returncode == 0 or not check, run
        return run


def hostArchitecture():
    return {"x86_64": "amd64", "aarch64": "arm64"}[platform.machine()]


def imageFiles(tools, image):
    """{path: bytes} of every regular file in the image, and its other paths."""
    container = tools.run(tools.buildah, "from", image).stdout.strip()
    try:
        root = tools.run(tools.buildah, "mount", container).stdout.strip()
        files, others = {}, []
        for directory, names, fileNames in os.walk(root):
            for name in names:
                others.append(os.path.relpath(os.path.join(directory, name), root))
            for name in fileNames:
                path = os.path.join(directory, name)
                with open(path, "rb") as f:
                    files["/" + os.path.relpath(path, root)] = (f.read(), os.stat(path).st_mode & 0o7777)
        return files, sorted(others)
    finally:
        tools.run(tools.buildah, "rm", container)


def checkImage(tools, image, arch, context, version, dockerfileLabels):
    inspected = json.loads(tools.run(tools.buildah, "inspect", "--type", "image", image).stdout)
    config = inspected["OCIv1"]
    assert config["architecture"] == arch and config["os"] == "linux", config
    settings = config["config"]
    assert settings["User"] == f"{NOBODY}:{NOBODY}", settings
    assert settings["Entrypoint"] == ["/usr/local/bin/certificate_metrics_watch"], settings
    output = settings["Cmd"][settings["Cmd"].index("-o") + 1]
    assert os.path.dirname(output) == TEXTFILE_FOLDER, settings
    labels = settings["Labels"]
    assert labels["org.opencontainers.image.version"] == version, labels
    assert {name: labels[name] for name in LABELS} == dockerfileLabels, labels
    files, others = imageFiles(tools, image)
    expected = {f"/usr/local/bin/{p}": os.path.join(context, p) for p in PROGRAMS} | {
        CONFIG: os.path.join(context, "watch.conf")}
    assert files.keys() == expected.keys(), files.keys()
    for path, source in expected.items():
        with open(source, "rb") as f:
            assert files[path][0] == f.read(), path
    assert all(mode & 0o022 == 0 for _, mode in files.values()), {p: oct(m) for p, (_, m) in files.items()}
    size = sum(len(data) for data, _ in files.values())
    print(f"image linux/{arch}: {size / 2**20:.1f} MiB in {len(files)} files ({', '.join(sorted(files))})")
    return settings


def contextFiles(context):
    names = sorted(os.listdir(context))
    assert names == sorted(PROGRAMS + ["watch.conf"]), names


def dockerfileLabels(dockerfile):
    labels = {}
    with open(dockerfile, encoding="utf-8") as f:
        text = f.read().replace("\\\n", " ")
    for line in text.splitlines():
        if line.startswith("LABEL "):
            for word in shlex.split(line[len("LABEL "):]):
                name, _, value = word.partition("=")
                labels[name] = value
    return {name: labels[name] for name in LABELS}


class Runner:
    """Runs the image as a container would: podman where it can here, else
    the image's own entrypoint, command and user under buildah's chroot."""

    def __init__(self, tools, image, settings):
        self.tools, self.image, self.settings = tools, image, settings
        self.podman = tools.podman
        if self.podman:
            probe = tools.run(self.podman, "run", "--rm", "--network", "none", image, "--version", check=False)
            if probe.returncode != 0:
                lines = (probe.stderr.strip() or "no output").splitlines()
                print(f"podman cannot start a container on this machine ({lines[-1]}): running the image's "
                      "entrypoint, command and user with buildah run --isolation chroot instead")
                self.podman = None
        else:
            print("podman is not installed: running the image's entrypoint, command and user with buildah run "
                  "--isolation chroot instead")

    def run(self, volumes):
        """(status, stderr) of the image's default command with these
        volumes (source, target, read-only); /run is a tmpfs, as the
        DaemonSet's emptyDir."""
        mounts = [a for s, t, ro in volumes for a in ["-v", f"{s}:{t}:{'ro' if ro else 'rw'}"]]
        if self.podman:
            run = self.tools.run(self.podman, "run", "--rm", "--network", "none", "--read-only",
                                 "--tmpfs", "/run:mode=1777", *mounts, self.image, check=False)
        else:
            container = self.tools.run(self.tools.buildah, "from", self.image).stdout.strip()
            try:
                run = self.tools.run(self.tools.buildah, "run", "--isolation", "chroot", "--user",
                                     self.settings["User"], "--mount", "type=tmpfs,destination=/run,tmpfs-mode=1777",
                                     *mounts, container, "--", *self.settings["Entrypoint"], *self.settings["Cmd"],
                                     check=False)
            finally:
                self.tools.run(self.tools.buildah, "rm", container)
            # buildah adds its own lines about the status.
            run.stderr = "".join(line for line in run.stderr.splitlines(True)
                                 if not line.startswith(("subprocess exited", "Error: exit status")))
        return run.returncode, run.stderr


def checkRuns(tools, image, settings, fixture, work):
    runner = Runner(tools, image, settings)
    certificates = os.path.join(work, "certificates")
    os.makedirs(certificates)
    shutil.copy(fixture, os.path.join(certificates, "cert.pem"))
    textfiles = os.path.join(work, "textfiles")
    os.mkdir(textfiles)
    os.chown(textfiles, NOBODY, NOBODY)
    live = "/etc/letsencrypt/live/example.com"
    status, stderr = runner.run([(certificates, live, True), (textfiles, TEXTFILE_FOLDER, False)])
    assert status == 0 and stderr == "", (status, stderr)
    with open(os.path.join(textfiles, "certificates.prom"), encoding="utf-8") as f:
        families = launcherFamilies(f.read())
    assert families["vostrel_certificate_readable"] == ['vostrel_certificate_readable{file="example.com:cert.pem"} 1'], \
        families
    assert families["vostrel_certificate_not_after_seconds"] == [
        f'vostrel_certificate_not_after_seconds{{file="example.com:cert.pem"}} {fixtureNotAfter(fixture)}'], families

    prefix = f'certificate_metrics_watch: cannot publish "{TEXTFILE_FOLDER}/certificates.prom": ' \
             f'the folder "{TEXTFILE_FOLDER}": '
    for volumes, why in [([(certificates, live, True)], "No such file or directory"),
                         ([(certificates, live, True), (textfiles, TEXTFILE_FOLDER, True)], "Read-only file system")]:
        status, stderr = runner.run(volumes)
        assert status == 1 and stderr == prefix + why + "\n", (status, stderr)
    print("the image published the folder's certificate, and named the textfile folder when it was missing or "
          "read-only")


def main():
    dockerfile, version, fixture, *contexts = sys.argv[1:]
    contexts = dict(c.split("=", 1) for c in contexts)
    if not shutil.which("buildah"):
        skip("buildah is not installed (Debian: buildah)")
    with tempfile.TemporaryDirectory(prefix="image_test.") as work:
        tools = Tools(work)
        probe = tools.run(tools.buildah, "from", "scratch", check=False)
        if probe.returncode != 0:
            skip(f"buildah cannot make a container here: {probe.stderr.strip()}")
        tools.run(tools.buildah, "rm", probe.stdout.strip())
        manifest = f"certificate-metrics:{version}"
        labels = dockerfileLabels(dockerfile)
        settings = {}
        for arch, context in contexts.items():
            contextFiles(context)
            tools.run(tools.buildah, "build", "--quiet", "--platform", f"linux/{arch}", "--manifest", manifest,
                      "-t", f"{manifest}-{arch}", "-f", dockerfile, context)
            settings[arch] = checkImage(tools, f"{manifest}-{arch}", arch, context, version, labels)
        listed = json.loads(tools.run(tools.buildah, "manifest", "inspect", manifest).stdout)
        platforms = sorted(m["platform"]["architecture"] for m in listed["manifests"])
        assert platforms == sorted(contexts), platforms
        print(f"manifest {manifest}: linux/{', linux/'.join(platforms)}")
        host = hostArchitecture()
        if host in contexts:
            checkRuns(tools, f"{manifest}-{host}", settings[host], fixture, work)
        else:
            print(f"no image of this machine's architecture ({host}) to run")


if __name__ == "__main__":
    main()
