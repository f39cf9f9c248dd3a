#!/usr/bin/env bash
# Short libFuzzer run: fuzz/run-smoke.sh <target> <seconds> [seed folders...]
# New inputs go to a scratch folder so the seed folders in the tree are never changed.
set -euo pipefail
target=$1 seconds=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
exec "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$scratch/" "$scratch" "$@"
