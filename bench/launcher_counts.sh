#!/usr/bin/env bash
# Counts under callgrind the instructions the launcher spends on one watched
# file (inspectClaims: the read, the kind's reader and every certificate's
# strict parse) for 150 certificates as a PEM bundle, a JKS truststore with
# and without its passphrase, and a PKCS#12 file plain and as OpenSSL 3
# writes it by default, whose two key derivations are the rest.
#   bench/launcher_counts.sh [BUILD_DIR]    (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCERTIFICATE_METRICS_TESTS=OFF >"$build.configure.log"
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target certificate_metrics_watch >/dev/null
launcher=$build/certificate_metrics_watch
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for i in $(seq 1 150); do
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout /dev/null -out "$work/$i.pem" \
    -days $((30 + i)) -subj "/CN=certificate $i" 2>/dev/null
  cat "$work/$i.pem" >>"$work/bundle.pem"
done
printf 'changeit\n' >"$work/passphrase"
chmod 0400 "$work/passphrase"
java bench/MakeTruststore.java JKS "$work/truststore.jks" "$work/bundle.pem" changeit
openssl pkcs12 -export -nokeys -in "$work/bundle.pem" -nomac -certpbe NONE -passout pass: -out "$work/plain.p12"
openssl pkcs12 -export -nokeys -in "$work/bundle.pem" -passout file:"$work/passphrase" -out "$work/default.p12"

count() {
  printf '%s\n' "$1" >"$work/watch.conf"
  rm -rf "$work/run"
  valgrind --tool=callgrind --callgrind-out-file="$work/out" --toggle-collect='watch::inspectClaims*' \
    "$launcher" -c "$work/watch.conf" -o "$work/out.prom" -d "$work/run" >/dev/null 2>"$work/log"
  [ "$(grep -c '^vostrel_certificate_readable.* 1$' "$work/out.prom")" = 150 ]
  callgrind_annotate "$work/out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }'
}
pem=$(count "bundle $work/bundle.pem")
row() {
  printf '| %s | %s | %s |\n' "$1" "$2" "$(awk -v a="$2" -v b="$pem" 'BEGIN { printf "%.2f", a / b }')"
}
printf '| 150 certificates, one watched file | Ir | vs PEM |\n|---|---:|---:|\n'
row "bundle (PEM)" "$pem"
row "jks, no passphrase" "$(count "jks $work/truststore.jks")"
row "jks, passphrase-file (digest checked)" "$(count "jks passphrase-file=$work/passphrase $work/truststore.jks")"
row "pkcs12, -nomac -certpbe NONE" "$(count "pkcs12 $work/plain.p12")"
row "pkcs12, OpenSSL 3's default (2 x 2048 iterations)" \
  "$(count "pkcs12 passphrase-file=$work/passphrase $work/default.p12")"
