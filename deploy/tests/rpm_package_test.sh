#!/usr/bin/env bash
# Builds the .rpm and the .deb with CPack from one built tree and wants the
# same files with the same bytes in both; the config marked
# %config(noreplace), which a reinstall then keeps once edited and an erase
# saves as watch.conf.rpmsave; the units' reload in the scriptlets;
# and rpmlint with no error and no warning beyond the filters of
# deploy/rpm/rpmlint.toml, each justified there.
# Usage: rpm_package_test.sh BUILD_DIR RPMLINT_CONFIG [EMULATOR]
# (EMULATOR: what runs a cross build's programs, such as qemu-aarch64-static)
set -euo pipefail
build=$1 rpmlintConfig=$2
emulator=("${@:3}")
work=$(mktemp -d /tmp/rpm_package_test.XXXXXX)
trap 'rm -rf "$work"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -G "DEB;RPM" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
rpms=("$work"/out/*.rpm) debs=("$work"/out/*.deb)
[[ ${#rpms[@]} -eq 1 && -f ${rpms[0]} && -f ${debs[0]} ]] || { echo "expected one .rpm and one .deb" >&2; exit 1; }
rpm=${rpms[0]}

[[ $(rpm -qp --qf '%{NAME} %{VERSION}' "$rpm") == "certificate-metrics $(dpkg-deb -f "${debs[0]}" Version)" ]]

# The same tree of files, byte for byte.
mkdir "$work/from-rpm" "$work/from-deb"
(cd "$work/from-rpm" && rpm2cpio "$rpm" | cpio -idm --quiet)
dpkg-deb -x "${debs[0]}" "$work/from-deb"
diff -r "$work/from-rpm" "$work/from-deb"
files=$(cd "$work/from-rpm" && find . -type f | wc -l)

# The config is the one %config file, noreplace; the programs are not docs.
configs=$(rpm -qp --qf '[%{FILEFLAGS:fflags}|%{FILENAMES}\n]' "$rpm" | grep '^[^|]*c')
[[ $configs == "cn|/etc/certificate_metrics/watch.conf" ]] || { echo "config files: $configs" >&2; exit 1; }
rpm -qp --scripts "$rpm" | grep -q 'systemctl daemon-reload'

# Installed into a scratch root (Debian's rpm warns that it is not the
# system's package manager; a cross build's package is of another
# architecture), edited, installed again: the edit stays; erased: the edited
# config is kept aside.
root=$work/root
rpm --root "$root" --initdb 2>"$work/rpm.log"
rpm --root "$root" -i --nodeps --noscripts --ignorearch "$rpm" 2>>"$work/rpm.log"
"${emulator[@]}" "$root/usr/bin/certificate_metrics_watch" --version | grep -qx "certificate_metrics_watch $(rpm -qp --qf '%{VERSION}' "$rpm")"
echo '/srv/tls/*.pem' >>"$root/etc/certificate_metrics/watch.conf"
rpm --root "$root" -U --replacepkgs --nodeps --noscripts --ignorearch "$rpm" 2>>"$work/rpm.log"
grep -qx '/srv/tls/\*.pem' "$root/etc/certificate_metrics/watch.conf"
rpm --root "$root" -e --nodeps --noscripts certificate-metrics 2>>"$work/rpm.log"
grep -qx '/srv/tls/\*.pem' "$root/etc/certificate_metrics/watch.conf.rpmsave"
[[ ! -e $root/usr/bin/certificate_metrics_watch ]]

rpmlint -c "$rpmlintConfig" "$rpm" >"$work/rpmlint.log" 2>&1 || { cat "$work/rpmlint.log" >&2; exit 1; }
grep -q ' 0 errors, 0 warnings' "$work/rpmlint.log" || { cat "$work/rpmlint.log" >&2; exit 1; }
echo "rpm $(basename "$rpm") holds the .deb's $files files; rpmlint finds nothing"
