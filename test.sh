#!/usr/bin/env bash
# Builds and runs every test of the probe from a fresh clone: installs the
# Debian packages the tests need when they are missing (as root), then
#   build/       g++, Release: unit, end-to-end and integration tests
#   build-asan/  clang, AddressSanitizer + UndefinedBehaviorSanitizer: the same tests
#   build-fuzz/  clang, libFuzzer: a short run of every fuzz target
#   build-arm64/ g++ cross-built for aarch64 (cmake/aarch64-linux-gnu.cmake):
#                the unit and end-to-end tests under qemu-user, and the
#                programs' output compared with build/'s on the corpora
# and ends with one line that adds up every stage's CTest run.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

packages=(cmake make g++ clang libclang-rt-14-dev libgtest-dev libssl-dev openssl
          unicode-data strace prometheus-node-exporter prometheus python3 python3-yaml
          ca-certificates systemd shellcheck lintian groff-base libyaml-dev
          nettle-dev openjdk-17-jdk-headless rpm rpmlint cpio yamllint
          g++-aarch64-linux-gnu qemu-user-static libyaml-dev:arm64 nettle-dev:arm64 libgtest-dev:arm64
          libssl-dev:arm64 buildah podman crun)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "test.sh: missing Debian packages (run as root to install them): ${missing[*]}" >&2
    exit 1
  fi
  echo "== installing ${missing[*]}"
  # The cross build's libraries come from Debian's arm64 archive.
  dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1

passed=0
failed=0
runStage() {
  local name=$1 dir=$2
  shift 2
  echo "== $name"
  cmake -S . -B "$dir" "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
  if ! cmake --build "$dir" -j"$jobs"; then
    echo "== $name: build failed"
    return 1
  fi
  local log="$dir.ctest.log" status=0
  (cd "$dir" && ctest --output-on-failure -j"$jobs") 2>&1 | tee "$log" || status=1
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  else
    status=1
  fi
  return $status
}

mkdir -p build
overall=0
# Tests on explicitly: the README's run command may have made build/ with
# them off, and the cache would keep that.
runStage "g++ release" build -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
  -DCERTIFICATE_METRICS_TESTS=ON || overall=1
runStage "clang asan+ubsan" build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCERTIFICATE_METRICS_SANITIZE=ON \
  -DCERTIFICATE_METRICS_TESTS=ON || overall=1
if [[ -f fuzz/CMakeLists.txt ]]; then
  runStage "clang libfuzzer (short runs)" build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DCERTIFICATE_METRICS_FUZZ=ON -DCERTIFICATE_METRICS_TESTS=OFF || overall=1
fi

# Under qemu-user: binfmt_misc need not be set up, CTest puts the emulator
# before each test program and the end-to-end tests before each program.
runStage "g++ aarch64 cross (qemu-user)" build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release -DCERTIFICATE_METRICS_TESTS=ON -DCERTIFICATE_METRICS_NATIVE_BUILD="$PWD/build" ||
  overall=1

echo
echo "total: $passed passed, $failed failed"
exit $overall
