#!/usr/bin/env bash
# Renders a saved scene as a Slurm job array: task K of N renders the K-th of
# N interleaved parts of the scene's frames, under the names the whole render
# gives them, so the tasks together write what one process would.
#
#   sbatch --array=1-N deploy/slurm/render-array.sbatch SCENE.json OUT.png
#
# The nodes share the folders of the scene, its content (the map paths of
# the host directory's 3dsmax.ini) and the output. Settings, from the
# environment when set:
#   MINIHOST          the minihost program            (default: minihost on PATH)
#   MINIHOST_PLUGINS  the folder of the plug-in modules (default: the plug-ins
#                     folder of minihost's install)
#   MINIHOST_HOME     the host directory with 3dsmax.ini (default: minihost's own)
#SBATCH --job-name=ovl-render
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: sbatch --array=1-N $0 SCENE.json OUT.png" >&2
  exit 2
fi
scene=$1
output=$2
: "${SLURM_ARRAY_TASK_ID:?run this script as a job array: sbatch --array=1-N}"
: "${SLURM_ARRAY_TASK_COUNT:?run this script as a job array: sbatch --array=1-N}"
# Task K of N renders shard K/N: the indexes must be exactly 1 to N. Slurm
# numbers the tasks of --array=1-N from 1, as --shard counts; an array with
# a step (1-7:2) or gaps (1,2,5) would leave shards unrendered, so every task
# refuses it before rendering anything.
if [ "${SLURM_ARRAY_TASK_MIN:-1}" != 1 ]; then
  echo "the array must start at 1 (sbatch --array=1-N)" >&2
  exit 2
fi
if [ "${SLURM_ARRAY_TASK_STEP:-1}" != 1 ]; then
  echo "the array must not have a step (sbatch --array=1-N, not --array=1-N:${SLURM_ARRAY_TASK_STEP})" >&2
  exit 2
fi
if [ "${SLURM_ARRAY_TASK_MAX:-$SLURM_ARRAY_TASK_COUNT}" != "$SLURM_ARRAY_TASK_COUNT" ]; then
  echo "the array must have no gaps: its $SLURM_ARRAY_TASK_COUNT tasks are numbered up to" \
       "${SLURM_ARRAY_TASK_MAX} (sbatch --array=1-N)" >&2
  exit 2
fi

args=()
[ -n "${MINIHOST_HOME:-}" ] && args+=(--home "$MINIHOST_HOME")
[ -n "${MINIHOST_PLUGINS:-}" ] && args+=(--plugins "$MINIHOST_PLUGINS")
exec "${MINIHOST:-minihost}" "${args[@]}" render "$scene" \
  --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" -o "$output"
