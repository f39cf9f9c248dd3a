#!/usr/bin/env bash
# The long reliability runs, with their figures (the test command runs short versions):
#   scripts/reliability.sh [--minutes N] [--fuzz-seconds S]
#   1. soak: N minutes (default 20) of zapping between four streams under Xvfb, with two
#      downloads removed and restarted and a page-relay request every 100 ms; RSS, threads and
#      descriptors of the shell and its web processes every 10 s;
#   2. kill -9 during downloads, 50 rounds;
#   3. a noisy page: 100,000 random bridge messages;
#   4. hostile streams (damaged files, garbage, a dripping provider, an endless head), 5 times;
#   5. every fuzz target for S seconds (default 300), findings kept as regression inputs.
# Figures go to artifacts/reliability/; the exit status is 1 when a goal was missed.
set -uo pipefail
cd "$(dirname "$0")/.."
minutes=20 fuzz_seconds=300
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --fuzz-seconds) fuzz_seconds=$2; shift 2 ;;
    *) echo "usage: $0 [--minutes N] [--fuzz-seconds S]" >&2; exit 2 ;;
  esac
done

cmake --preset linux >/dev/null && cmake --build --preset linux >/dev/null || exit 1
out=artifacts/reliability
mkdir -p "$out"
shell=build/linux/src/platform/linux/ixotv
failed=0
step() { echo "== $1"; shift; "$@" || failed=1; }

step "soak, $minutes minutes" python3 tests/reliability/reliability.py soak --shell "$shell" \
  --seconds $((minutes * 60)) --json "$out/soak.json"
step "kill -9 during downloads, 50 rounds" env IXO_KILL_ROUNDS=50 \
  build/linux/tests/downloads/downloads_kill_test --gtest_brief=1
step "noisy page, 100000 messages" python3 tests/reliability/reliability.py noise --shell "$shell" \
  --messages 100000 --json "$out/noise.json"
alsa=$(mktemp)
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$alsa"
step "hostile streams, 5 rounds" sh -c "ALSA_CONFIG_PATH=$alsa PULSE_SERVER=127.0.0.1:1 \
  build/linux/tests/player/player_vlc_test --gtest_filter='PlayerHostileTest.*' --gtest_repeat=5 \
  | grep -a -E '^\[hostile\]|^\[  (PASSED|FAILED)'"
rm -f "$alsa"
step "fuzzing, $fuzz_seconds s per target" fuzz/run-long.sh "$fuzz_seconds"
[ $failed = 0 ] && echo "reliability: every goal met" || echo "reliability: a goal was missed (see above)"
exit $failed
