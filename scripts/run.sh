#!/usr/bin/env bash
# One entry point for a fresh Debian machine:
#   scripts/run.sh demo   set up, build, run the demo
#   scripts/run.sh test   set up, build, run every test
# Set-up installs what the build and the tests need (only what is missing),
# configures and builds. Running it again is quick. The Slurm packages are for
# the test that runs deploy/'s job array on a cluster of its own; the
# services they bring, if the machine starts them, are not used.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(cmake g++ make pkg-config libjpeg62-turbo-dev libjpeg-turbo-progs libpng-dev
          libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
          munge slurmctld slurmd slurm-client)
JOBS=${JOBS:-$(nproc)}

setup() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

case "${1:-}" in
  demo)
    setup
    build build
    # The host's own directory for the demo (its ini file, the sample
    # subjects it makes on first use) stays in the build folder.
    exec build/bin/minihost --home build/demo-home demo -o demo-out
    ;;
  test)
    setup
    build build
    (cd build && ctest --output-on-failure -j "$JOBS" --timeout 300)
    # The same tests again under AddressSanitizer, LeakSanitizer and
    # UndefinedBehaviorSanitizer: leaks and bad accesses fail here.
    build build-asan -DOVL_SANITIZE=ON -DOVL_BUILD_BENCH=OFF
    (cd build-asan && ctest --output-on-failure -j "$JOBS" --timeout 600)
    ;;
  *)
    echo "usage: scripts/run.sh demo|test" >&2
    exit 2
    ;;
esac
