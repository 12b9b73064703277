#!/usr/bin/env python3
"""The launcher alone inside a real memory cgroup with the shipped limit
(MemoryMax=32M, the DaemonSet's 32Mi): thirty certificates beside a file just
under the read cap and /dev/zero. The run must publish the right values with
status 0 and no OOM kill. Needs root and a memory controller; exits 77
(skipped) saying which it lacks.

Usage: launcher_memory_test.py LAUNCHER FIXTURE
"""

import os
import shutil
import subprocess
import sys
import tempfile

from probe_run import fixtureNotAfter, launcherFamilies, skip

LIMIT = 32 << 20
READ_CAP = 16 << 20


def ownGroup(version):
    with open("/proc/self/cgroup") as f:
        for line in f:
            _, controllers, path = line.rstrip("\n").split(":", 2)
            if (version == 1 and "memory" in controllers.split(",")) or \
                    (version == 2 and controllers == ""):
                return path
    return None


def makeGroup(name):
    """(path, version) of a fresh memory cgroup limited to LIMIT."""
    v1 = ownGroup(1)
    if v1 is not None and os.path.isdir("/sys/fs/cgroup/memory"):
        for parent in [f"/sys/fs/cgroup/memory{v1}", "/sys/fs/cgroup/memory"]:
            path = os.path.join(parent, name)
            try:
                os.mkdir(path)
                with open(os.path.join(path, "memory.limit_in_bytes"), "w") as f:
                    f.write(str(LIMIT))
                return path, 1
            except OSError:
                continue
    v2 = ownGroup(2)
    if v2 is not None and os.path.exists("/sys/fs/cgroup/cgroup.controllers"):
        for parent in [f"/sys/fs/cgroup{v2}", "/sys/fs/cgroup"]:
            path = os.path.join(parent, name)
            try:
                with open(os.path.join(parent, "cgroup.subtree_control"), "r+") as f:
                    if "memory" not in f.read().split():
                        f.write("+memory")
                os.mkdir(path)
                with open(os.path.join(path, "memory.max"), "w") as f:
                    f.write(str(LIMIT))
                return path, 2
            except OSError:
                continue
    skip("no memory cgroup could be made (cgroup v1 memory or cgroup v2 with memory)")


def oomKills(path, version):
    name = "memory.oom_control" if version == 1 else "memory.events"
    with open(os.path.join(path, name)) as f:
        for line in f:
            key, value = line.split()
            if key == "oom_kill":
                return int(value)
    return 0


def peak(path, version):
    name = "memory.max_usage_in_bytes" if version == 1 else "memory.peak"
    with open(os.path.join(path, name)) as f:
        return int(f.read())


def main():
    launcher, fixture = sys.argv[1:3]
    if os.geteuid() != 0:
        skip("not root: making a memory cgroup needs root")
    with tempfile.TemporaryDirectory(prefix="launcher_memory_test.") as work:
        certs = os.path.join(work, "certs")
        os.mkdir(certs)
        for number in range(30):
            shutil.copyfile(fixture, os.path.join(certs, f"c{number:02}.pem"))
        with open(os.path.join(certs, "big.pem"), "wb") as f:
            f.write(os.urandom(READ_CAP - 1))
        path, version = makeGroup(f"certificate_metrics_watch.{os.getpid()}")
        try:
            textfile = os.path.join(work, "certificates.prom")

            def join():
                with open(os.path.join(path, "cgroup.procs"), "w") as f:
                    f.write(str(os.getpid()))

            run = subprocess.run([launcher, "-o", textfile, "-d", os.path.join(work, "run"),
                                  f"{certs}/*.pem", "/dev/zero"],
                                 env={}, capture_output=True, timeout=120, preexec_fn=join)
            assert run.returncode == 0 and not run.stdout, run
            assert oomKills(path, version) == 0
            print(f"peak {peak(path, version) / 2**20:.1f} MiB of {LIMIT >> 20} MiB "
                  f"(cgroup v{version}, page cache included)")
        finally:
            os.rmdir(path)
        with open(textfile) as f:
            families = launcherFamilies(f.read())
        notAfter = fixtureNotAfter(fixture)
        expected = [("big.pem", 0, 0)] + [(f"c{number:02}.pem", 1, notAfter) for number in range(30)] + \
            [("zero", 0, 0)]
        for family, value in [("readable", lambda good, expires: good),
                              ("not_after_seconds", lambda good, expires: expires)]:
            name = f"vostrel_certificate_{family}"
            assert families[name] == [f'{name}{{file="{file}"}} {value(good, expires)}'
                                      for file, good, expires in expected], families
        # Both unread files said why, first seen unreadable.
        lines = run.stderr.decode().splitlines()
        assert len(lines) == 2 and '/big.pem": readable 0: ' in lines[0] and \
            lines[1].startswith('"/dev/zero": readable 0: '), lines
    print("the launcher's run fits the shipped memory limit")


if __name__ == "__main__":
    main()
