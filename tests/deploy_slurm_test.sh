#!/usr/bin/env bash
# deploy/slurm/render-array.sbatch run for real: a one-node Slurm cluster of
# the test's own (munged, slurmctld and slurmd with a private key, socket,
# ports, configuration and state, all under one temporary folder) runs the
# job array for a small scene, and its frames must be, byte for byte, the
# frames one minihost process renders; an array with a step must be refused
# by its tasks without a frame written. The daemons the test starts are
# stopped by their process ids and the folder removed, whatever happens; the
# machine's own munge or Slurm services, if any, are not touched.
#
#   deploy_slurm_test.sh MINIHOST PLUGIN_DIR SOURCE_DIR
#
# Exit status: 0 passed, 1 failed, 77 skipped (not root, or the Slurm
# programs are not installed).
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 MINIHOST PLUGIN_DIR SOURCE_DIR" >&2
  exit 2
fi
export PATH=$PATH:/usr/sbin:/sbin
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "the daemons of the test's Slurm cluster run as root"
for program in munged slurmctld slurmd sbatch sinfo squeue scancel; do
  command -v "$program" >/dev/null ||
    skip "$program is not installed (Debian packages munge, slurmctld, slurmd, slurm-client; scripts/run.sh installs them)"
done
for f in "$1" "$2/ovl.bmi" "$3/deploy/slurm/render-array.sbatch"; do
  [ -e "$f" ] || { echo "missing: $f" >&2; exit 2; }
done
# The job's tasks start in a folder of their own: every path given to them
# is absolute.
minihost=$(realpath "$1")
plugins=$(realpath "$2")
sbatch_script=$(realpath "$3/deploy/slurm/render-array.sbatch")

# Settings of an outer Slurm job (when the tests run inside one) must not
# reach the test cluster's commands.
while read -r name; do unset "$name"; done < <(compgen -e | grep -E '^(SLURM|SBATCH|SRUN|SALLOC)_' || true)

work=$(mktemp -d "${TMPDIR:-/tmp}/ovl-slurm-test.XXXXXX")
pids=()  # the daemons started, in order
ctld_pid=""
submitted=""

fail() {
  echo "FAILED: $*" >&2
  # What the daemons wrote (their output holds their logs and any start-up
  # error), then what the commands and tasks wrote.
  for log in "$work"/*.out "$work"/logs/*; do
    [ -f "$log" ] || continue
    echo "--- $log (last lines)" >&2
    tail -n 20 "$log" >&2
  done
  exit 1
}

# Stops what this test started: a job array that has not ended (so that no
# job step outlives its slurmd), then each daemon by its id, newest first,
# each given 5 s to end before it is killed; then removes the folder.
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [ -n "$submitted" ] && alive "$ctld_pid"; then
    timeout 5 scancel --user=root >/dev/null 2>&1 || true
    wait_for 10 no_jobs || true
  fi
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

alive() { kill -0 "$1" 2>/dev/null; }
no_jobs() { [ -z "$(timeout 5 squeue -h -o %i 2>/dev/null)" ]; }

# A TCP port of the loopback interface that nothing listens on, chosen at
# random below the range the system hands out to outgoing connections, so
# that two runs of the test at once pick different ports.
free_port() {
  local port low=32768
  read -r low _ < /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  [ "$low" -gt 11000 ] || low=32768
  for _ in $(seq 100); do
    port=$((10000 + RANDOM % (low - 10000)))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return 0; }
  done
  return 1
}

# munged with its own key, socket, pid, log and seed files. --force because
# it runs as root and its files live under /tmp.
mkdir -m 0755 "$work/munge"
head -c 1024 /dev/urandom > "$work/munge/munge.key"
chmod 0400 "$work/munge/munge.key"
socket=$work/munge/munge.socket
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munged.log" \
  --seed-file="$work/munge/munged.seed" > "$work/munged.out" 2>&1 &
pids+=($!)
wait_for 10 test -S "$socket" || fail "munged did not open its socket"

# One node, this machine under its short host name, reached on the loopback
# address; every file of the cluster under the folder.
host=$(hostname -s 2>/dev/null || uname -n)
host=${host%%.*}
ctld_port=$(free_port) || fail "no free port for slurmctld"
slurmd_port=$(free_port) || fail "no free port for slurmd"
[ "$ctld_port" != "$slurmd_port" ] || slurmd_port=$((ctld_port + 1))
mkdir "$work/state" "$work/spool" "$work/logs" "$work/run" "$work/whole" "$work/shards"
export SLURM_CONF=$work/slurm.conf
cat > "$SLURM_CONF" <<EOF
ClusterName=ovltest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
ReturnToService=2
# sbatch --wait polls every 2 s while MinJobAge is under 8 s, and ever more
# slowly otherwise; 4 s keeps finished jobs long enough for it to see them.
MinJobAge=4
MailProg=/bin/true
PlugStackConfig=$work/plugstack.conf
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
# A node of 3 CPUs whatever the machine has, so that the 3 tasks run at once.
SlurmdParameters=config_overrides
NodeName=$host NodeAddr=127.0.0.1 CPUs=3 State=UNKNOWN
PartitionName=render Nodes=$host Default=YES MaxTime=5 State=UP
EOF

slurmctld -D -i > "$work/slurmctld.out" 2>&1 &
ctld_pid=$!
pids+=("$ctld_pid")
slurmd -D > "$work/slurmd.out" 2>&1 &
slurmd_pid=$!
pids+=("$slurmd_pid")
node_idle() {
  alive "$ctld_pid" || fail "slurmctld ended"
  alive "$slurmd_pid" || fail "slurmd ended"
  [ "$(timeout 5 sinfo -h -N -n "$host" -o %t 2>/dev/null)" = idle ]
}
wait_for 20 node_idle || fail "the node did not become idle"

# The scene: a box on a plane, a camera turning around it over 6 frames,
# saved by minihost run and rendered by one minihost render.
cat > "$work/script.json" <<EOF
{"objects": [{"type": "plane", "name": "Ground", "size": [400, 400], "color": [0, 1, 0]},
             {"type": "box", "name": "Crate", "size": [20, 20, 20], "color": [1, 0, 0]}],
 "cameras": [{"name": "Cam", "position": [0, -100, 10], "target": [0, 0, 10], "fov": 40,
              "keys": [{"frame": 0, "position": [0, -100, 10], "target": [0, 0, 10]},
                       {"frame": 5, "position": [100, 0, 10], "target": [0, 0, 10]}]}],
 "render": {"camera": "Cam", "size": [48, 32], "frames": [0, 5], "output": "$work/run/f.png",
            "background": [0, 0, 1]}}
EOF
home=$work/home
timeout 15 "$minihost" --home "$home" --plugins "$plugins" run "$work/script.json" --save "$work/scene.json" \
  > "$work/logs/run.out" 2>&1 || fail "minihost run failed"
timeout 15 "$minihost" --home "$home" --plugins "$plugins" render "$work/scene.json" -o "$work/whole/f.png" \
  > "$work/logs/render.out" 2>&1 || fail "minihost render failed"

export MINIHOST=$minihost MINIHOST_PLUGINS=$plugins MINIHOST_HOME=$home
submitted=1
timeout 45 sbatch --wait --array=1-3 --chdir="$work" --output="$work/logs/slurm-%A_%a.out" \
  "$sbatch_script" "$work/scene.json" "$work/shards/f.png" > "$work/logs/sbatch.out" 2>&1 ||
  fail "the job array failed or did not end in time: $(cat "$work/logs/sbatch.out")"
submitted=""

# The same frames under the same names, byte for byte.
shopt -s nullglob
whole=("$work"/whole/*)
whole=("${whole[@]##*/}")
shards=("$work"/shards/*)
shards=("${shards[@]##*/}")
[ "${#whole[@]}" -eq 6 ] || fail "one process wrote ${#whole[@]} frames, not 6: ${whole[*]}"
[ "${shards[*]}" = "${whole[*]}" ] || fail "the job array wrote [${shards[*]}], one process [${whole[*]}]"
for frame in "${whole[@]}"; do
  cmp "$work/whole/$frame" "$work/shards/$frame" || fail "$frame differs"
done
# An array with a step is refused by each of its tasks before it renders:
# the job fails, with the reason in the tasks' logs, and writes no frame.
# This also checks that Slurm sets the array's step where the script reads
# it.
mkdir "$work/stepped"
submitted=1
if timeout 45 sbatch --wait --array=1-3:2 --chdir="$work" --output="$work/logs/stepped-%A_%a.out" \
  "$sbatch_script" "$work/scene.json" "$work/stepped/f.png" > "$work/logs/sbatch-stepped.out" 2>&1; then
  fail "the job array --array=1-3:2 succeeded: $(cat "$work/logs/sbatch-stepped.out")"
fi
submitted=""
stepped=("$work"/stepped/*)
[ "${#stepped[@]}" -eq 0 ] || fail "the refused array wrote ${stepped[*]}"
refusals=$(cat "$work"/logs/stepped-*.out 2>/dev/null | grep -c "must not have a step" || true)
[ "$refusals" -eq 2 ] || fail "the 2 tasks of --array=1-3:2 did not both refuse the step ($refusals did)"

echo "the job array's 3 tasks wrote the 6 frames of one process, byte for byte;" \
     "the 2 tasks of an array with a step refused it"
