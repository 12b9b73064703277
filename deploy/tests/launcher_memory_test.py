#!/usr/bin/env python3
"""The launcher, its shell, its tools, the probe and the companion inside a
real memory cgroup with the shipped limit (MemoryMax=32M, the DaemonSet's
32Mi): thirty certificates beside a file just under the read cap and
/dev/zero. The run must publish with status 0 and no OOM kill, under dash
and under busybox sh. Needs root and a memory controller; exits 77 (skipped)
saying which it lacks.

Usage: launcher_memory_test.py LAUNCHER PROBE FIXTURE
"""

import os
import shutil
import subprocess
import sys
import tempfile

LIMIT = 32 << 20
READ_CAP = 16 << 20


def skip(why):
    print(f"skipped: {why}")
    sys.exit(77)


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
    launcher, probe, fixture = sys.argv[1:4]
    if os.geteuid() != 0:
        skip("not root: making a memory cgroup needs root")
    with tempfile.TemporaryDirectory(prefix="launcher_memory_test.") as work:
        certs = os.path.join(work, "certs")
        os.mkdir(certs)
        for number in range(30):
            shutil.copyfile(fixture, os.path.join(certs, f"c{number:02}.pem"))
        with open(os.path.join(certs, "big.pem"), "wb") as f:
            f.write(os.urandom(READ_CAP - 1))
        env = {"PATH": f"{os.path.dirname(os.path.abspath(probe))}:/usr/bin:/bin"}
        for shell in [["dash"], ["busybox", "sh"]]:
            path, version = makeGroup(f"certificate_metrics_watch.{os.getpid()}.{shell[0]}")
            try:
                textfile = os.path.join(work, "certificates.prom")
                procs = os.path.join(path, "cgroup.procs")

                def join():
                    with open(procs, "w") as f:
                        f.write(str(os.getpid()))

                run = subprocess.run([*shell, launcher, "-o", textfile, "-d", os.path.join(work, "run"),
                                      f"{certs}/*.pem", "/dev/zero"],
                                     env=env, capture_output=True, timeout=120, preexec_fn=join)
                assert run.returncode == 0, run
                with open(textfile) as f:
                    readable = [line for line in f if line.startswith("vostrel_certificate_readable")]
                assert sum(line.endswith(" 1\n") for line in readable) == 30, readable
                assert len(readable) == 32, readable
                assert oomKills(path, version) == 0
                print(f"{shell[0]}: peak {peak(path, version) / 2**20:.1f} MiB of {LIMIT >> 20} MiB "
                      f"(cgroup v{version}, page cache included)")
            finally:
                os.rmdir(path)
    print("the launcher's runs fit the shipped memory limit")


if __name__ == "__main__":
    main()
