#!/usr/bin/env bash
# Builds the Debian package with CPack from an already built tree, unpacks it
# into a scratch root and checks that the expected files are there, that the
# three programs are ELF executables and that the packaged probe and launcher
# run.
# Usage: package_test.sh BUILD_DIR FIXTURE
set -euo pipefail
build=$1 fixture=$2
work=$(mktemp -d /tmp/package_test.XXXXXX)
trap 'rm -rf "$work"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
debs=("$work"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "expected one .deb: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}

[[ $(dpkg-deb -f "$deb" Package) == certificate-metrics ]]
[[ $(dpkg-deb -f "$deb" Architecture) == "$(dpkg --print-architecture)" ]]

dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
  [[ -x $work/control/$script ]] || { echo "no executable $script" >&2; exit 1; }
  sh -n "$work/control/$script"
done

dpkg -x "$deb" "$work/root"
programs=(usr/bin/certificate_metrics usr/bin/certificate_metrics_watch usr/bin/certificate_metrics_explain)
expected=(
  "${programs[@]}"
  etc/certificate_metrics/watch.conf
  usr/share/man/man1/certificate_metrics.1.gz
  usr/share/man/man1/certificate_metrics_watch.1.gz
  usr/share/man/man1/certificate_metrics_explain.1.gz
  usr/lib/systemd/system/certificate-metrics.service
  usr/lib/systemd/system/certificate-metrics.timer
  usr/share/certificate_metrics/alerts.yml
  usr/share/certificate_metrics/grafana/certificate_metrics.json
  usr/share/certificate_metrics/kubernetes/daemonset.yaml
  usr/share/certificate_metrics/kubernetes/Dockerfile
  usr/share/certificate_metrics/kubernetes/helm-node-exporter-values.yaml
  usr/share/certificate_metrics/kubernetes/helm-node-exporter-prometheus-rule.yaml
  usr/share/certificate_metrics/kubernetes/kustomize/kustomization.yaml
  usr/share/certificate_metrics/kubernetes/kustomize/certificate-metrics.yaml
  usr/share/certificate_metrics/kubernetes/kustomize/textfile-directory.yaml
  usr/share/certificate_metrics/kubernetes/kustomize/watch-configmap.yaml
  usr/share/certificate_metrics/kubernetes/kustomize/prometheus-rule.yaml
  usr/share/doc/certificate-metrics/README.md
  usr/share/doc/certificate-metrics/copyright
  usr/share/doc/certificate-metrics/changelog.gz
  usr/share/lintian/overrides/certificate-metrics
)
for path in "${expected[@]}"; do
  [[ -f $work/root/$path ]] || { echo "missing from the package: /$path" >&2; dpkg-deb -c "$deb" >&2; exit 1; }
done
# Nothing unexpected; the config is the one conffile.
[[ $(cat "$work/control/conffiles") == /etc/certificate_metrics/watch.conf ]]
unexpected=$(cd "$work/root" && find . -type f | sed 's|^\./||' | sort |
  comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[[ -z $unexpected ]] || { echo "unexpected in the package: $unexpected" >&2; exit 1; }
# Each program an ELF executable (type 2, or 3 when position-independent),
# not a script.
for program in "${programs[@]}"; do
  path=$work/root/$program
  header=$(od -An -tx1 -N18 "$path" | tr -d ' \n')
  [[ -x $path && $header == 7f454c46* && ${header:32:4} =~ ^0[23]00$ ]] ||
    { echo "not an ELF executable: /$program ($header)" >&2; exit 1; }
done

"$work/root/usr/bin/certificate_metrics" -output "$work/certificates.prom" "$fixture"
grep -qx 'vostrel_certificate_readable{file="ec-p256.pem"} 1' "$work/certificates.prom"
"$work/root/usr/bin/certificate_metrics_watch" -o "$work/watched.prom" -d "$work/run" "$fixture"
grep -qx 'vostrel_certificate_readable{file="ec-p256.pem"} 1' "$work/watched.prom"

for page in "$work"/root/usr/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
  [[ -z $warnings ]] || { echo "man page $page: $warnings" >&2; exit 1; }
done

# No error and no warning; the one override is justified where it is made.
lintian --fail-on error,warning "$deb"
echo "package $(basename "$deb") holds ${#expected[@]} expected files"
