#!/bin/sh
# One document per key, as a Slurm array job: each array task is one shard
# of the batch (brevia burst --shard I/N) and does only the keys that hash
# to it, so the tasks together do every key once, on as many nodes as Slurm
# gives them.
#
#   sbatch --array=0-7 deploy/slurm/burst.sbatch
#   sbatch --array=0-7 --export=ALL,TEMPLATE=/srv/reports/statement.dfm,OUT='/srv/out/2026-12/{ID}.pdf' \
#          deploy/slurm/burst.sbatch
#
# The output folder must be shared by the nodes (NFS, Lustre ...): each task
# appends to its own manifest-I-of-N.jsonl there. --resume makes a requeued
# task (scontrol requeue, a node lost, preemption) carry on where it was;
# give every batch a folder of its own so that an old manifest is not taken
# for this batch's. Each task runs JOBS worker processes on its CPUs.
#
#SBATCH --job-name=brevia-burst
#SBATCH --array=0-7
#SBATCH --cpus-per-task=2
#SBATCH --requeue
#SBATCH --output=brevia-burst-%A_%a.log

: "${BREVIA:=brevia}"
: "${TEMPLATE:=/srv/reports/statement.dfm}"
: "${KEYS:=select ID from customers order by ID}"
: "${PARAM:=CUSTOMER=ID}"
: "${OUT:=/srv/statements/{ID}.pdf}"
: "${JOBS:=${SLURM_CPUS_PER_TASK:-1}}"

if [ -z "$SLURM_ARRAY_TASK_ID" ] || [ -z "$SLURM_ARRAY_TASK_COUNT" ]; then
  echo "brevia-burst: submit as an array job: sbatch --array=0-N $0" >&2
  exit 2
fi

# PARAM may hold several NAME=COLUMN pairs separated by spaces.
set --
for p in $PARAM; do set -- "$@" --param "$p"; done

exec "$BREVIA" burst "$TEMPLATE" --keys "$KEYS" "$@" -o "$OUT" --jobs "$JOBS" \
  --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" --resume
