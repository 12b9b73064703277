#!/usr/bin/env bash
# Runs the probe, the launcher and the companion of a cross build under its
# emulator and those of the native build on every corpus the tests hold (the
# certificate fixtures, the fuzzers' seeds), and wants the same bytes from
# both: the textfiles but for their timestamp line, the launcher's journal
# lines, the companion's lines and every exit status. The launcher reads each
# corpus as plain files, as bundles and as kubeconfigs.
# Usage: cross_textfiles_test.sh NATIVE_BUILD CROSS_BUILD EMULATOR SOURCE_DIR
set -euo pipefail
native=$1 cross=$2 emulator=$3 source=$4
work=$(mktemp -d /tmp/cross_textfiles_test.XXXXXX)
trap 'rm -rf "$work"' EXIT
for program in certificate_metrics certificate_metrics_watch certificate_metrics_explain; do
  [[ -x $native/$program ]] || { echo "skipped: no native $program in $native"; exit 77; }
done

# run ARCH NAME COMMAND...: its exit status, standard output and error, and
# the textfile it leaves, without its timestamp line, in $work/ARCH/NAME.* (its
# copy not named *.prom, which the launcher would take for another textfile)
run() {
  local arch=$1 name=$2 status=0
  shift 2
  "$@" >"$work/$arch/$name.out" 2>"$work/$arch/$name.err" || status=$?
  echo "$status" >"$work/$arch/$name.status"
  if [[ -f $work/$arch/textfile.prom ]]; then
    # The probe writes the timestamp first, the launcher after its HELP and TYPE lines.
    grep -v '^vostrel_certificate_probe_timestamp_seconds ' "$work/$arch/textfile.prom" >"$work/$arch/$name.text" ||
      true
    rm "$work/$arch/textfile.prom"
  fi
}

corpora=("$source/inspection/testdata" "$source"/fuzz/corpus/*/)
cases=0
for arch in native cross; do
  mkdir -p "$work/$arch"
  if [[ $arch == native ]]; then build=$native prefix=(); else build=$cross prefix=("$emulator"); fi
  for corpus in "${corpora[@]}"; do
    corpus=${corpus%/}
    name=$(basename "$corpus")
    files=("$corpus"/*)
    run "$arch" "$name.probe" "${prefix[@]}" "$build/certificate_metrics" -output "$work/$arch/textfile.prom" \
      -- "${files[@]}"
    run "$arch" "$name.explain" "${prefix[@]}" "$build/certificate_metrics_explain" -- "${files[@]}"
    for kind in plain bundle kubeconfig; do
      config=$work/$arch/$name.$kind.conf
      if [[ $kind == plain ]]; then echo "$corpus/*" >"$config"; else echo "$kind $corpus/*" >"$config"; fi
      run "$arch" "$name.$kind" "${prefix[@]}" "$build/certificate_metrics_watch" -c "$config" \
        -o "$work/$arch/textfile.prom" -d "$work/$arch/run-$name-$kind"
    done
  done
done
for file in "$work"/native/*.status; do
  base=$(basename "$file" .status)
  for suffix in status out err text; do
    [[ -e $work/native/$base.$suffix ]] || continue
    cmp "$work/native/$base.$suffix" "$work/cross/$base.$suffix" ||
      { diff "$work/native/$base.$suffix" "$work/cross/$base.$suffix" | head -20 >&2; exit 1; }
  done
  cases=$((cases + 1))
done
# The fixtures read: a corpus of only zeros would compare equal for nothing.
grep -q ' 1$' "$work/native/testdata.probe.text"
echo "the cross build's programs wrote what the native ones did in $cases runs over ${#corpora[@]} corpora"
