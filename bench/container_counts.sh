#!/usr/bin/env bash
# Counts under callgrind the instructions of reading a 150-certificate JKS
# truststore, without and with its passphrase (the integrity digest), beside
# the same certificates as a PEM bundle; the certificates' own strict parse,
# which every container shares, is counted apart, and each reading's share of
# a whole read (reading + parse) is shown beside it.
#   bench/container_counts.sh [BUILD_DIR]    (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCERTIFICATE_METRICS_TESTS=OFF -DCERTIFICATE_METRICS_BENCH=ON \
  >"$build.configure.log"
cmake --build "$build" -j"$(nproc)" --target container_read >/dev/null
reader=$build/bench/container_read
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for i in $(seq 1 150); do
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout /dev/null -out "$work/$i.pem" \
    -days $((30 + i)) -subj "/CN=certificate $i" 2>/dev/null
  cat "$work/$i.pem" >>"$work/bundle.pem"
done
printf 'changeit\n' >"$work/passphrase"
java bench/MakeTruststore.java JKS "$work/truststore.jks" "$work/bundle.pem" changeit

count() {
  local function=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$work/out" --toggle-collect="$function" "$reader" "$@" \
    >/dev/null 2>"$work/log"
  callgrind_annotate "$work/out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }'
}
pem=$(count '*readPemBundle*' pem "$work/bundle.pem")
jks=$(count '*readJks*' jks "$work/truststore.jks")
digest=$(count '*readJks*' jks "$work/truststore.jks" "$work/passphrase")
parse=$(count '*parseAll*' parse "$work/bundle.pem")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() {
  printf '| %s | %s | %s | %s | %s |\n' "$1" "$(stat -c %s "$2")" "$3" "$(ratio "$3" "$pem")" \
    "$(ratio $(($3 + parse)) $((pem + parse)))"
}
printf '| 150 certificates | bytes | reading (Ir) | vs PEM | with the parse (%s Ir), vs PEM |\n' "$parse"
printf '|---|---:|---:|---:|---:|\n'
row "PEM bundle: blocks found and decoded" "$work/bundle.pem" "$pem"
row "JKS truststore, no passphrase" "$work/truststore.jks" "$jks"
row "JKS truststore, integrity digest checked" "$work/truststore.jks" "$digest"
