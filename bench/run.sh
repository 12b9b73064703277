#!/usr/bin/env bash
# Builds the probe and the launcher in Release, makes the benchmark corpus
# once, measures whole runs of the probe beside the floors and its peers and
# of the launcher beside the probe alone, and counts their instructions under
# callgrind:
#   bench/run.sh [CORPUS_DIR] [measure.py options: --quick, --launcher-only,
#                --no-counts, --counts-only]
# The corpus defaults to /tmp/certificate_metrics-bench and is reused when it
# is complete. The tables are printed and kept in CORPUS_DIR/out/table.md.
# JOBS sets the build's parallel jobs (all cores by default). It runs at a low priority: the targets compare CPU time, which that leaves
# alone, and other work on the machine keeps its share.
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=/tmp/certificate_metrics-bench
if [[ $# -gt 0 && $1 != -* ]]; then
  corpus=$1
  shift
fi

packages=(cmake make g++ time openssl libssl-dev valgrind libbenchmark-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
python=python3
"$python" -c 'import cryptography' 2>/dev/null || {
  python=/usr/bin/python3
  "$python" -c 'import cryptography' 2>/dev/null || missing+=(python3 python3-cryptography)
}
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "run.sh: missing Debian packages (run as root to install them): ${missing[*]}" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCERTIFICATE_METRICS_BENCH=ON \
  -DCERTIFICATE_METRICS_TESTS=OFF >build-bench.configure.log
cmake --build build-bench --target certificate_metrics certificate_metrics_watch read_floor launcher_floor \
  openssl_peer -j"${JOBS:-$(nproc)}" >/dev/null
"$python" bench/make_corpus.py "$corpus"
exec nice -n 10 "$python" bench/measure.py --probe build-bench/certificate_metrics \
  --floor build-bench/bench/read_floor --launcher-floor build-bench/bench/launcher_floor --openssl-peer build-bench/bench/openssl_peer \
  --launcher build-bench/certificate_metrics_watch --corpus "$corpus" --python "$python" "$@"
