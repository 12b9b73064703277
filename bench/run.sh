#!/usr/bin/env bash
# Builds the probe in Release, makes the benchmark corpus once and measures
# whole runs of the probe beside the read floor and its peers:
#   bench/run.sh [CORPUS_DIR] [measure.py options, e.g. --quick]
# The corpus defaults to /tmp/certificate_metrics-bench and is reused when it
# is complete. The table is printed and kept in CORPUS_DIR/out/table.md.
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=/tmp/certificate_metrics-bench
if [[ $# -gt 0 && $1 != -* ]]; then
  corpus=$1
  shift
fi

packages=(cmake make g++ hyperfine time openssl libbenchmark-dev)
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
cmake --build build-bench --target certificate_metrics read_floor -j"$(nproc)" >/dev/null
"$python" bench/make_corpus.py "$corpus"
exec "$python" bench/measure.py --probe build-bench/certificate_metrics \
  --floor build-bench/bench/read_floor --corpus "$corpus" --python "$python" "$@"
