#!/usr/bin/env bash
# Takes the README's screenshots: starts the built player on the demo movie under Xvfb, drives
# it with xdotool as a person would, and saves the main, player, playlist and About windows to
# docs/screenshots/.
#
# Usage: scripts/screenshots.sh [build dir]   (default: build; builds vfp and demo_movie there)
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=$(realpath -m "${1:-build}")
OUT=$SOURCE/docs/screenshots
WAIT=20  # seconds for any one step

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (see scripts/deps.sh)"; exit 1; }
done
if [ ! -f "$BUILD/build.ninja" ] && [ ! -f "$BUILD/Makefile" ]; then
  cmake -S "$SOURCE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVFP_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target vfp demo_movie >"$BUILD/screenshots-build.log" 2>&1 \
  || { cat "$BUILD/screenshots-build.log"; exit 1; }

SCRATCH=$(mktemp -d)
XVFB_PID=
VFP_PID=
cleanup() {
  if [ -n "$VFP_PID" ]; then kill "$VFP_PID" 2>/dev/null || true; fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

wait_for() {
  local deadline=$((SECONDS + WAIT))
  until "$@"; do
    if [ $SECONDS -ge $deadline ]; then return 1; fi
    sleep 0.2
  done
}

exec 5>"$SCRATCH/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$SCRATCH/xvfb.log" 2>&1 &
XVFB_PID=$!
wait_for test -s "$SCRATCH/display" || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -n1 "$SCRATCH/display")

# A private runtime folder keeps this player apart from any other running copy.
mkdir -m 700 "$SCRATCH/runtime"
XDG_RUNTIME_DIR=$SCRATCH/runtime "$BUILD/vfp" "$BUILD/demo.swf" >"$SCRATCH/vfp.log" 2>&1 &
VFP_PID=$!

windows() { xdotool search --onlyvisible --pid "$VFP_PID" --name "." 2>/dev/null || true; }
count_at_least() { [ "$(windows | wc -l)" -ge "$1" ]; }
height_of() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p'; }
# the newest of the player's visible windows that is not in the list given
new_window() {
  local w known
  for w in $(windows); do
    known=0
    for k in "$@"; do [ "$w" = "$k" ] && known=1; done
    [ $known -eq 0 ] && NEW=$w
  done
  [ -n "${NEW:-}" ]
}
shoot() {  # window, file name
  xdotool mousemove 1279 1023  # no hover highlight in the picture
  xdotool windowraise "$1"
  sleep 0.5
  import -window "$1" "$OUT/$2"
  echo "wrote docs/screenshots/$2"
}

wait_for count_at_least 2 || { cat "$SCRATCH/vfp.log"; echo "the player's windows did not appear"; exit 1; }
sleep 1
MAIN=
PLAY=
for w in $(windows); do
  if [ -z "$MAIN" ] || [ "$(height_of "$w")" -lt "$(height_of "$MAIN")" ]; then
    [ -n "$MAIN" ] && PLAY=$MAIN
    MAIN=$w
  else
    PLAY=$w
  fi
done
MENU_H=$(($(height_of "$MAIN") - 129))  # client area 129 high while "Дополнительно" is collapsed
mkdir -p "$OUT"

xdotool mousemove --window "$MAIN" 32 $((MENU_H + 20)) click 1  # "Играть"
sleep 3  # let the frame counter and the fps readout move
shoot "$PLAY" player.png
shoot "$MAIN" main.png

xdotool mousemove --window "$MAIN" 30 $((MENU_H + 112 + 6)) click 1  # "Дополнительно"
sleep 1
shoot "$MAIN" main-expanded.png
xdotool mousemove --window "$MAIN" 30 $((MENU_H + 112 + 6)) click 1

NEW=
xdotool mousemove --window "$MAIN" $((341 + 32)) $((MENU_H + 20)) click 1  # "Плейлист"
wait_for new_window "$MAIN" "$PLAY" || { echo "the playlist window did not open"; exit 1; }
LIST=$NEW
# Fill it from a playlist file through "Открыть плейлист", as a user would.
mkdir -p "$SCRATCH/Мультфильмы"
for name in "Ночной полёт" "Солнечный день" "Прыгающий мяч"; do
  cp "$BUILD/demo.swf" "$SCRATCH/Мультфильмы/$name.swf"
  printf '%s\r\n' "$SCRATCH/Мультфильмы/$name.swf" >>"$SCRATCH/demo.vlp"
done
NEW=
xdotool mousemove --window "$LIST" $((129 + 64)) 20 click 1  # "Открыть плейлист"
if wait_for new_window "$MAIN" "$PLAY" "$LIST"; then
  sleep 1
  xdotool type --delay 20 "$SCRATCH/demo.vlp"
  xdotool key Return
  sleep 1
else
  echo "the playlist dialog did not open; the playlist stays empty"
fi
shoot "$LIST" playlist.png

NEW=
xdotool mousemove --window "$MAIN" 66 $((MENU_H / 2)) click 1  # "Справка"
sleep 0.7
xdotool key Down Return  # "О Программе"
wait_for new_window "$MAIN" "$PLAY" "$LIST" || { echo "the About window did not open"; exit 1; }
shoot "$NEW" about.png

kill "$VFP_PID" 2>/dev/null || true
VFP_PID=
