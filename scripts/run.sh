#!/usr/bin/env bash
# One entry point for a fresh Debian machine:
#   scripts/run.sh demo   set up, build, run the demo
#   scripts/run.sh test   set up, build, run every test
#   scripts/run.sh fuzz [SECONDS]
#                         set up clang, build the fuzz targets with libFuzzer
#                         and the sanitizers (build-fuzz/), run each for
#                         SECONDS (default 60); exit status 1 on a finding
# Set-up installs what the build and the tests need (only what is missing),
# configures and builds. Running it again is quick. dpkg-dev and file are
# what CPack's Debian package needs; man-db shows the installed manual pages
# in the install test. The Slurm packages are for the test that runs
# deploy/'s job array on a cluster of its own; the services they bring, if
# the machine starts them, are not used. EGL, OpenGL ES 2 and Mesa's EGL and
# software drivers are for the frame benchmark's llvmpipe peer.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(cmake g++ make pkg-config libjpeg62-turbo-dev libjpeg-turbo-progs libpng-dev
          libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
          libopenimageio-dev dpkg-dev file man-db
          libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
          libassimp-dev
          libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
          munge slurmctld slurmd slurm-client)
JOBS=${JOBS:-$(nproc)}

install_missing() {  # install_missing PACKAGE...: those not installed yet
  local missing=()
  for p in "$@"; do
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

setup() {
  install_missing "${PACKAGES[@]}"
}

build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

# ---- Fuzzing

FUZZ_BUILD=build-fuzz
FUZZ_TARGETS=(ovl_format ovl_plugin jpeg_bridge ovl_inspect scene_load ini rescomp
              scene_script scene_render figure_settings content_catalog)
# Targets fuzzed at once; each may take up to the memory limit below.
FUZZ_JOBS=${FUZZ_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}
# A target is restarted after a finding until its time is up, at most this
# many times.
FUZZ_MAX_FINDINGS=${FUZZ_MAX_FINDINGS:-5}
# Per input: a run above 2 GiB resident or a single allocation above 2 GiB is
# a finding (out-of-memory), as is an input that takes more than 20 s.
FUZZ_LIMITS=(-rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=20)
# The codec's warnings about damaged datastreams, one per decode, and the
# lines minihost's commands print for every scene (what a render did, what it
# could not show): left out of the logs, which would otherwise grow by the
# million lines.
FUZZ_NOISE='^(minihost: |rendered [0-9]+ frames? in |Corrupt JPEG data|Premature end of JPEG file|Invalid SOS parameters|Warning: |Inconsistent progression sequence|JFIF extension marker|Unsupported marker type|Not a JPEG file|Bogus |Invalid JPEG file structure|Huffman table 0x|Quantization table 0x|Unknown APP|Miscellaneous marker|Start of |End Of Image|Define |Smoothing not supported)'

# clang, with the runtime libraries libFuzzer and the sanitizers need.
fuzz_setup() {
  command -v clang >/dev/null && command -v clang++ >/dev/null || install_missing clang
  local probe; probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$probe/p.cpp"
  if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
    local major; major=$(clang -dumpversion | cut -d. -f1)
    install_missing "libclang-rt-$major-dev"
  fi
  rm -rf "$probe"
}

fuzz_build() {
  CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVL_FUZZ=ON \
    -DOVL_BUILD_BENCH=OFF >/dev/null
  cmake --build "$FUZZ_BUILD" -j "$JOBS" --target ovl_fuzz_targets
}

# fuzz_target NAME SECONDS: fuzzes one target into $FUZZ_BUILD/runs/NAME/
# (new inputs in corpus/, the inputs of findings in findings/, one log per
# start) and writes "executions findings" to its file result; what each
# finding was, its input and its log go to its file findings.txt.
fuzz_target() {
  local name=$1 seconds=$2
  local dir=$FUZZ_BUILD/runs/$name
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/findings"
  # The files a target writes for the readers to open, thousands a second:
  # on the memory file system where there is one, else in the run folder;
  # removed here, since a finding ends the target before it can.
  local scratch=$dir/scratch
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    scratch=$(mktemp -d /dev/shm/ovl_fuzz_run.XXXXXX)
  else
    mkdir -p "$scratch"
    scratch=$PWD/$scratch
  fi
  trap 'rm -rf "$scratch"' EXIT  # each target runs in a subshell of its own
  : > "$dir/findings.txt"
  local args=("$dir/corpus" "fuzz/corpus/$name")
  [ -d "fuzz/fixtures/$name" ] && args+=("fuzz/fixtures/$name")
  local dict
  case $name in
    ovl_format|ovl_plugin|ovl_inspect|content_catalog) dict=fuzz/ovl.dict ;;
    jpeg_bridge) dict=fuzz/jpeg.dict ;;
    figure_settings) dict=fuzz/ini.dict ;;
    *) dict=fuzz/$name.dict ;;
  esac
  [ -f "$dict" ] && args+=("-dict=$dict")
  local end=$((SECONDS + seconds)) executions=0 findings=0 start=0 rc
  while [ $((end - SECONDS)) -ge 1 ] && [ "$findings" -lt "$FUZZ_MAX_FINDINGS" ]; do
    start=$((start + 1))
    local log=$dir/run$start.log
    set +e
    TMPDIR=$scratch "$FUZZ_BUILD/fuzz/fuzz_$name" "${args[@]}" "${FUZZ_LIMITS[@]}" -max_total_time=$((end - SECONDS)) \
      -print_final_stats=1 -artifact_prefix="$dir/findings/" < /dev/null 2>&1 |
      grep -a -v -E "$FUZZ_NOISE" > "$log"
    rc=${PIPESTATUS[0]}
    set -e
    local n; n=$(grep -a -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')
    executions=$((executions + ${n:-0}))
    [ "$rc" -eq 0 ] && break
    findings=$((findings + 1))
    # What it was: a broken check of the target, an undefined behaviour, the
    # sanitizer's or libFuzzer's error line, or its summary; and the input it
    # wrote.
    local what="" pattern
    for pattern in 'check failed:' 'runtime error:' 'ERROR: ' '^SUMMARY: '; do
      [ -n "$what" ] || what=$(grep -a -m1 -E "$pattern" "$log" | sed -E 's/^==[0-9]+== ?//' || true)
    done
    [ -n "$what" ] || what="exit status $rc"
    local input; input=$(grep -a -o 'Test unit written to .*' "$log" | tail -1 | sed 's/Test unit written to //')
    printf '%s\n    input %s, log %s\n' "$what" "${input:-none}" "$log" >> "$dir/findings.txt"
  done
  rm -rf "$scratch"
  echo "$executions $findings" > "$dir/result"
}

fuzz_run() {
  local seconds=$1
  echo "fuzzing ${#FUZZ_TARGETS[@]} targets for $seconds s each, $FUZZ_JOBS at a time"
  local running=0
  for t in "${FUZZ_TARGETS[@]}"; do
    if [ "$running" -ge "$FUZZ_JOBS" ]; then
      wait -n
      running=$((running - 1))
    fi
    fuzz_target "$t" "$seconds" &
    running=$((running + 1))
  done
  wait
  local status=0
  printf '\n%-16s %14s %9s\n' target executions findings
  for t in "${FUZZ_TARGETS[@]}"; do
    local executions findings
    read -r executions findings < "$FUZZ_BUILD/runs/$t/result"
    printf '%-16s %14s %9s\n' "$t" "$executions" "$findings"
    [ "$findings" -eq 0 ] || status=1
  done
  for t in "${FUZZ_TARGETS[@]}"; do
    if [ -s "$FUZZ_BUILD/runs/$t/findings.txt" ]; then
      echo
      echo "$t:"
      sed 's/^/  /' "$FUZZ_BUILD/runs/$t/findings.txt"
    fi
  done
  return $status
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
  fuzz)
    case ${2:-60} in
      ''|*[!0-9]*) echo "usage: scripts/run.sh fuzz [SECONDS], not '${2:-}'" >&2; exit 2 ;;
    esac
    setup
    fuzz_setup
    fuzz_build
    fuzz_run "${2:-60}"
    ;;
  *)
    echo "usage: scripts/run.sh demo|test|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
