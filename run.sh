#!/usr/bin/env bash
# Builds the player and starts it on the bundled demo movie.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
vfp_install_packages "${VFP_PACKAGES_BUILD[@]}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVFP_BUILD_TESTS=OFF >/dev/null
cmake --build build --target vfp demo_movie
exec build/vfp "$PWD/build/demo.swf"
