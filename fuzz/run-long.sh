#!/usr/bin/env bash
# Longer libFuzzer runs than the test command's smoke runs:
#   fuzz/run-long.sh [seconds-per-target] [target...]     (default 300 s, every target)
# Each target starts from its seeds in the tree and its earlier findings (fuzz/regressions/<target>).
# A crash, leak or timeout is copied into fuzz/regressions/<target>/, which the test command's
# smoke run replays from then on: commit it with its fix. Grown corpora stay in a scratch folder.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
shift || true

cmake --preset fuzz >/dev/null && cmake --build --preset fuzz >/dev/null || exit 1
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(ctest --test-dir build/fuzz -N | sed -n 's/.*Test *#[0-9]*: fuzz_//p')
fi

seeds_of() {  # the seed folders of a target, as the smoke run finds them
  local t=$1
  for d in "fuzz/${t}_corpus" "fuzz/relay_corpus/$t" "fuzz/regressions/$t"; do [ -d "$d" ] && echo "$d"; done
  case $t in bridge_*) echo fuzz/bridge_corpus ;; esac
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for t in "${targets[@]}"; do
  exe=build/fuzz/fuzz/$t
  [ -x "$exe" ] || exe=$(find build/fuzz -name "$t" -type f -perm -u+x | head -n 1)
  [ -x "$exe" ] || { echo "fuzz: no program for $t" >&2; failed=1; continue; }
  mkdir -p "$scratch/$t/corpus" "$scratch/$t/found"
  mapfile -t seeds < <(seeds_of "$t")
  echo "== $t: ${seconds} s"
  "$exe" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
         -artifact_prefix="$scratch/$t/found/" "$scratch/$t/corpus" "${seeds[@]}" \
         >"$scratch/$t/log" 2>&1
  code=$?
  grep -E '^(stat::number_of_executed_units|stat::new_units_added|stat::peak_rss_mb|#[0-9]+ *DONE)' "$scratch/$t/log" | sed 's/^/   /'
  if [ -n "$(ls -A "$scratch/$t/found")" ]; then
    mkdir -p "fuzz/regressions/$t"
    cp "$scratch/$t/found/"* "fuzz/regressions/$t/"
    echo "   FOUND: $(ls "$scratch/$t/found" | tr '\n' ' ')-> fuzz/regressions/$t/"
    grep -m 5 -E 'ERROR|SUMMARY' "$scratch/$t/log" | sed 's/^/   /'
    failed=1
  elif [ "$code" -ne 0 ]; then
    echo "   exit $code"; tail -n 20 "$scratch/$t/log"; failed=1
  fi
done
exit $failed
