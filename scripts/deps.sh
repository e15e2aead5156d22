#!/usr/bin/env bash
# Installs the Debian packages the build, the player and the tests need, when missing.
# Sourced by run.sh and test.sh. As root it installs through apt-get; otherwise it
# prints the one apt-get line to run and stops.
set -euo pipefail

VFP_PACKAGES_BUILD=(build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libxcb1-dev zlib1g-dev liblzma-dev libasound2-dev libmpg123-dev
  libavcodec-dev libavutil-dev libswscale-dev libspeex-dev
  fonts-liberation fonts-dejavu-core xdg-utils)
VFP_PACKAGES_TEST=(libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-utils openbox imagemagick librsvg2-bin python3 python3-yaswfp
  clang libclang-rt-14-dev sox lame pulseaudio pulseaudio-utils libasound2-plugins
  alsa-utils at-spi2-core dbus-daemon python3-pyatspi ffmpeg speex dpkg-dev desktop-file-utils haxe)
# npm may come with a Node.js that was not installed from Debian's packages; take Debian's
# only where there is none.
command -v npm >/dev/null 2>&1 || VFP_PACKAGES_TEST+=(npm)

vfp_missing_packages() {
  local p missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  printf '%s\n' "${missing[@]}"
}

vfp_install_packages() {
  local missing
  mapfile -t missing < <(vfp_missing_packages "$@" | sed '/^$/d')
  [ "${#missing[@]}" -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Missing Debian packages. Run as root:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
}
