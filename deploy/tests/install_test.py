#!/usr/bin/env python3
"""Installs the build with cmake --install and checks where every file lands.

  install_test.py CMAKE BUILD_DIR

- --prefix P: every file of install_manifest.txt is under P, the config in
  P/etc/certificate_metrics; a second install keeps an edited config.
- DESTDIR with --prefix /usr, as the package is made: the config in /etc,
  everything else under /usr, all of it below DESTDIR.
The build's own install_manifest.txt, from an operator's install, is put back.
"""

import contextlib
import os
import subprocess
import sys
import tempfile

from probe_run import under

CONFIG = os.path.join("certificate_metrics", "watch.conf")


def install(cmake, build, prefix, destdir=None):
    """Runs cmake --install and returns the installed paths it lists."""
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    run = subprocess.run([cmake, "--install", build, "--prefix", prefix], env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run
    with open(os.path.join(build, "install_manifest.txt"), encoding="utf-8") as f:
        return f.read().splitlines()


@contextlib.contextmanager
def manifestKept(build):
    manifest = os.path.join(build, "install_manifest.txt")
    try:
        with open(manifest, "rb") as f:
            saved = f.read()
    except FileNotFoundError:
        saved = None
    try:
        yield
    finally:
        if saved is None:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(manifest)
        else:
            with open(manifest, "wb") as f:
                f.write(saved)


def main():
    cmake, build = sys.argv[1], os.path.abspath(sys.argv[2])
    with manifestKept(build), tempfile.TemporaryDirectory(prefix="install_test.") as work:
        prefix = os.path.join(work, "prefix")
        installed = install(cmake, build, prefix)
        outside = [p for p in installed if not under(p, prefix)]
        assert not outside, outside
        config = os.path.join(prefix, "etc", CONFIG)
        for path in [os.path.join(prefix, "bin", "certificate_metrics"),
                     os.path.join(prefix, "bin", "certificate_metrics_watch"), config]:
            assert path in installed and os.path.isfile(path), path

        # The operator's config survives a reinstall, and is not claimed by it.
        with open(config, "a", encoding="utf-8") as f:
            f.write("/srv/tls/*.crt\n")
        installed = install(cmake, build, prefix)
        assert config not in installed, installed
        with open(config, encoding="utf-8") as f:
            assert f.read().endswith("\n/srv/tls/*.crt\n")

        # The manifest leaves DESTDIR out.
        destdir = os.path.join(work, "destdir")
        installed = install(cmake, build, "/usr", destdir)
        config = os.path.join("/etc", CONFIG)
        assert config in installed, installed
        stray = [p for p in installed if p != config and not under(p, "/usr")]
        assert not stray, stray
        assert all(os.path.isfile(destdir + p) for p in installed), installed
    print(f"install: {len(installed)} files, each under its prefix")


if __name__ == "__main__":
    main()
