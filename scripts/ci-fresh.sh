#!/usr/bin/env bash
# Runs CI as it runs after a submission: a fresh clone of the branch (main unless named) in a
# temporary folder, `.ci/run` in it, pinned to a few cores with taskset (2 unless --cores
# says otherwise: a CI machine may have no more). Prints each group's time and the total, and
# keeps the whole output in the clone's ci.log. What this machine has installed stays (a
# really fresh machine also installs the packages: about 2 minutes more).
#
# Usage: scripts/ci-fresh.sh [--cores 0,1] [--keep] [branch]
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cores=0,1
keep=
branch=main
while [ $# -gt 0 ]; do
  case $1 in
    --cores) cores=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) branch=$1; shift ;;
  esac
done

work=$(mktemp -d -t ixo-ci-XXXXXX)
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT
git clone -q --branch "$branch" "$repo" "$work/clone"
echo "ci-fresh: $(git -C "$work/clone" log -1 --format='%h %s') on cores $cores, in $work/clone"

started=$SECONDS
status=0
(cd "$work/clone" && taskset -c "$cores" bash .ci/run) > "$work/clone/ci.log" 2>&1 || status=$?
grep -E '^== .*: [0-9]+ s$' "$work/clone/ci.log" || true
echo "ci-fresh: $([ $status -eq 0 ] && echo green || echo "red (exit $status)") in $((SECONDS - started)) s"
if [ $status -ne 0 ]; then
  tail -n 40 "$work/clone/ci.log"
  if [ -z "$keep" ]; then
    mkdir -p "$repo/build" && cp "$work/clone/ci.log" "$repo/build/ci-fresh-failed.log"
    echo "ci-fresh: the whole output is in build/ci-fresh-failed.log"
  fi
fi
exit $status
