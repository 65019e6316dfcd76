#!/usr/bin/env bash
# Runs every test binary of a build whole, all its tests in one process, in a shuffled order:
# a test that leans on what an earlier one left behind (files, settings, an installed service)
# fails here, though it passes when CTest runs it alone. The binaries run side by side; each
# one's output goes to a log, and the logs of the binaries that failed are printed.
#
#   scripts/run-tests-whole.sh BUILD_DIR [SEED]
#
# SEED (1 to 99999) fixes the order; by default it changes once a day, so that every run of a
# day sees the same order. A failure names its seed: run the same again with that seed (or one
# binary by hand with --gtest_shuffle --gtest_random_seed=SEED) to see it again.
set -uo pipefail

build=${1:?usage: $0 BUILD_DIR [SEED]}
seed=${2:-$(($(date -u +%s) / 86400 % 99999 + 1))}
# A binary hung on a wait that never ends is stopped after this long.
limit=${KEYVALE_WHOLE_RUN_TIMEOUT:-1500}

shopt -s nullglob
binaries=("$build"/tests/keyvale_*_tests)
if ((${#binaries[@]} == 0)); then
  echo "$0: no test binaries in $build/tests" >&2
  exit 1
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
echo "Running ${#binaries[@]} test binaries whole, shuffled with seed $seed"
start=$SECONDS
pids=()
for binary in "${binaries[@]}"; do
  timeout --kill-after=30 "$limit" "$binary" --gtest_shuffle --gtest_random_seed="$seed" \
    --gtest_brief=1 >"$logs/$(basename "$binary").log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!binaries[@]}"; do
  name=$(basename "${binaries[$i]}")
  if wait "${pids[$i]}"; then
    echo "  $name: passed"
  else
    status=$?
    failed=1
    echo "  $name: FAILED (exit status $status; seed $seed)"
    sed 's/^/    /' "$logs/$name.log"
  fi
done
echo "Whole shuffled runs took $((SECONDS - start)) s"
if ((failed)); then
  echo "Replay: scripts/run-tests-whole.sh $build $seed"
fi
exit $failed
