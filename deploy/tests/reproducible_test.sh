#!/usr/bin/env bash
# Builds the programs, the .deb and the .rpm twice from copies of the source
# tree in two folders of different names and depths, with the same
# SOURCE_DATE_EPOCH, and wants the same bytes from both: no path, host name
# or time of the build may reach a binary or a package.
# Usage: reproducible_test.sh SOURCE_DIR [CMAKE_ARGUMENT...]
set -euo pipefail
source=$1
shift
git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || { echo "skipped: $source is not a git work tree"; exit 77; }
work=$(mktemp -d /tmp/reproducible_test.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The commit's time, as a release build takes it.
SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct)
export SOURCE_DATE_EPOCH

build() {
  local tree=$1
  mkdir -p "$tree"
  # The files git knows of, as a clone has them.
  (cd "$source" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 tar -cf - --no-recursion 2>/dev/null) | tar -xf - -C "$tree"
  if ! { cmake -S "$tree" -B "$tree/build" -DCMAKE_BUILD_TYPE=Release -DCERTIFICATE_METRICS_TESTS=OFF "$@" &&
          cmake --build "$tree/build" -j4 &&
          (cd "$tree/build" && cpack -G "DEB;RPM" -B "$tree/packages"); } >"$tree.log" 2>&1; then
    cat "$tree.log" >&2
    return 1
  fi
}

build "$work/one/source" "$@"
build "$work/second/deeper/tree" "$@"
compared=0
for name in certificate_metrics certificate_metrics_watch certificate_metrics_explain; do
  cmp "$work/one/source/build/$name" "$work/second/deeper/tree/build/$name"
  compared=$((compared + 1))
done
for package in "$work"/one/source/packages/*.deb "$work"/one/source/packages/*.rpm; do
  [[ -f $package ]] || { echo "no package: $package" >&2; exit 1; }
  other=$work/second/deeper/tree/packages/$(basename "$package")
  if ! cmp "$package" "$other"; then
    case $package in
      *.deb) diff <(dpkg-deb -c "$package") <(dpkg-deb -c "$other") >&2 || true ;;
      *.rpm) diff <(rpm -qp --dump "$package") <(rpm -qp --dump "$other") >&2 || true ;;
    esac
    exit 1
  fi
  compared=$((compared + 1))
done
[[ $compared -eq 5 ]] || { echo "compared $compared files, not 5" >&2; exit 1; }
echo "two builds from different folders gave the same $compared files"
