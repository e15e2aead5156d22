#!/usr/bin/env bash
# Builds everything and runs every test: unit, in-process GUI, end-to-end under Xvfb,
# then the engine's sanitizer build with a bounded fuzz run.
#   ./test.sh          the whole run (what CI runs)
#   ./test.sh --quick  build and CTest only, without the sanitizer build and fuzzing
# Under CI=true a test that finds a tool missing fails instead of skipping: this script
# installs every tool first.
set -euo pipefail
cd "$(dirname "$0")"
quick=false
case "${1:-}" in
  --quick) quick=true ;;
  "") ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac
source scripts/deps.sh
vfp_install_packages "${VFP_PACKAGES_BUILD[@]}" "${VFP_PACKAGES_TEST[@]}"
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVFP_BUILD_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
scripts/fetch-test-assets.sh build/assets || echo "third-party SWF assets unavailable; their tests will skip"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 600)
if ! $quick; then
  scripts/sanitize-and-fuzz.sh
fi
