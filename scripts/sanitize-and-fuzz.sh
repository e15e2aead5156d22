#!/usr/bin/env bash
# The engine under AddressSanitizer and UndefinedBehaviorSanitizer, then a bounded libFuzzer run
# of every fuzz target. Called at the end of test.sh; fails on any sanitizer report or crash.
#   VFP_FUZZ_SECONDS  time per fuzz target (default 60)
#   VFP_SANITIZE_DIR  build folder (default build-sanitize)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${VFP_SANITIZE_DIR:-build-sanitize}
seconds=${VFP_FUZZ_SECONDS:-60}
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVFP_BUILD_TESTS=ON -DVFP_SANITIZE=ON -DVFP_FUZZ=ON >/dev/null

# The engine's test programs and the fuzz targets that this checkout has.
mapfile -t targets < <(ninja -C "$build" -t targets all 2>/dev/null |
  sed -n 's/^\(movie_[a-z0-9_]*_tests\|swfgen_tests\|fuzz_[a-z0-9_]*\): .*/\1/p' |
  grep -v '_autogen' | sort -u)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "sanitize-and-fuzz: no engine tests or fuzz targets found" >&2
  exit 1
fi
echo "sanitize-and-fuzz: building ${targets[*]}"
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
tests=()
for t in "${targets[@]}"; do
  case $t in fuzz_*) ;; *) tests+=("$t") ;; esac
done
if [ "${#tests[@]}" -gt 0 ]; then
  regex="^($(IFS='|'; echo "${tests[*]}"))\$"
  (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 900 -R "$regex")
fi

# Each target fuzzes a scratch copy of its committed corpus, so the run never changes the
# checkout. A crash leaves its input in $build/fuzz-artifacts; commit it to the corpus folder
# once fixed.
mkdir -p "$build/fuzz-artifacts"
status=0
for t in "${targets[@]}"; do
  case $t in fuzz_*) ;; *) continue ;; esac
  name=${t#fuzz_}
  exe=$(find "$build/tests" -type f -name "$t" -perm -u+x | head -n1)
  [ -n "$exe" ] || { echo "sanitize-and-fuzz: $t was not built" >&2; status=1; continue; }
  seeds="$root/tests/fuzz/corpus/$name"
  work="$build/fuzz-work/$name"
  rm -rf "$work"
  mkdir -p "$work"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
  dict=()
  [ -f "$root/tests/fuzz/$name.dict" ] && dict=(-dict="$root/tests/fuzz/$name.dict")
  echo "sanitize-and-fuzz: fuzzing $name for ${seconds}s"
  if ! "$exe" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$name-" \
      "$work" >"$build/fuzz-$name.log" 2>&1; then
    echo "sanitize-and-fuzz: $name FAILED; see $build/fuzz-$name.log and $build/fuzz-artifacts" >&2
    grep -m5 -E 'runtime error|ERROR: |SUMMARY' "$build/fuzz-$name.log" >&2 || true
    grep -E '^ +#[0-9]+ ' "$build/fuzz-$name.log" | grep -v -E 'fuzzer::|__sanitizer|__ubsan|libc' | head -n 12 >&2 || true
    status=1
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/fuzz-$name.log" | tail -n 2 || true
  fi
done
exit $status
