#!/usr/bin/env bash
# Builds everything and runs every test: unit, in-process GUI, end-to-end under Xvfb,
# then the engine's sanitizer build with a bounded fuzz run.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
vfp_install_packages "${VFP_PACKAGES_BUILD[@]}" "${VFP_PACKAGES_TEST[@]}"
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVFP_BUILD_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
scripts/fetch-test-assets.sh build/assets || echo "third-party SWF assets unavailable; their tests will skip"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 600)
if [ -x scripts/sanitize-and-fuzz.sh ]; then
  scripts/sanitize-and-fuzz.sh
fi
