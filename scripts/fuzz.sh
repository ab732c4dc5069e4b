#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan + UBSan) into build/fuzz and runs each
# for a bounded time on a copy of its seed corpus, so the repository stays untouched.
# Exits non-zero when a target cannot be built or finds a crash, leak, hang or sanitizer report.
#
#   scripts/fuzz.sh [TARGET...]     e.g. scripts/fuzz.sh email_address row_codec
#   FUZZ_SECONDS=60 scripts/fuzz.sh row_codec     longer run of one target (default 8 s each)
#
# Findings land in build/fuzz/findings/TARGET/; turn each into a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/fuzz
seconds=${FUZZ_SECONDS:-8}
cxx=${FUZZ_CXX:-clang++-14}

if ! command -v "$cxx" >/dev/null; then
  echo "fuzz: $cxx not found (Debian packages clang-14 and libclang-rt-14-dev)" >&2
  exit 1
fi
cmake -S . -B "$out" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTABULO_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$out" -j "$(nproc)"

if [ $# -eq 0 ]; then
  set -- $(cd fuzz && ls -1 *_fuzz.cpp | sed 's/_fuzz\.cpp$//')
fi

failed=()
for target in "$@"; do
  corpus=$out/corpus/$target
  findings=$out/findings/$target
  rm -rf "$corpus"
  mkdir -p "$corpus" "$findings"
  if [ -d "fuzz/corpus/$target" ]; then cp -R "fuzz/corpus/$target/." "$corpus/"; fi
  echo "== $target: ${seconds}s"
  if ! (cd "$out" && "./fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
          -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" \
          >"$out/$target.log" 2>&1); then
    tail -n 60 "$out/$target.log"
    failed+=("$target")
  else
    grep -E '^(stat::number_of_executed_units|Done )' "$out/$target.log" || true
  fi
done

echo "fuzz: $(($# - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (inputs in $out/findings/)" >&2
  exit 1
fi
