#!/usr/bin/env bash
# The installed package as a user meets it: build the .deb, unpack it into a scratch root, open
# a movie the way a file manager does, as a user who cannot write the program's folder; choose a
# quality, exit, start again, open a projector from a playlist. The choice must be kept in the
# user's data folder, the projector's movie extracted there, and nothing written beside the
# program.
#
# Usage: installed_package_test.sh <build dir>. Exit 77 = skipped (tools missing).
set -uo pipefail

BUILD=$(cd "${1:?build dir}" && pwd)
SKIP=77
WAIT=20  # seconds for any one step; every wait is bounded

skip() { echo "SKIP: $*"; exit "$SKIP"; }
fail() { echo "FAIL: $*"; exit 1; }
# A missing tool skips on a developer's machine; under CI=true every tool was installed.
need() { if [ "${CI:-}" = true ]; then fail "needed under CI=true: $*"; else skip "$*"; fi; }
note() { echo "-- $*"; }

for tool in cpack dpkg-deb Xvfb xdotool import convert identify; do
  command -v "$tool" >/dev/null || need "$tool is not installed"
done
[ -x "$BUILD/vfp" ] || fail "$BUILD/vfp is not built"
[ -f "$BUILD/CPackConfig.cmake" ] || fail "$BUILD has no CPack configuration"

SCRATCH=$(mktemp -d /tmp/vfp-install-e2e.XXXXXX)
chmod 755 "$SCRATCH"
XVFB_PID=
VFP_PID=
LAUNCHER_PID=
TEST_USER=
cleanup() {
  if [ -n "$VFP_PID" ]; then kill "$VFP_PID" 2>/dev/null; fi
  if [ -n "$LAUNCHER_PID" ]; then kill "$LAUNCHER_PID" 2>/dev/null; wait "$LAUNCHER_PID" 2>/dev/null; fi
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  [ -n "$TEST_USER" ] && userdel "$TEST_USER" 2>/dev/null
  chmod -R u+w "$SCRATCH" 2>/dev/null
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

# waits until the command succeeds or WAIT seconds pass
wait_for() {
  local deadline=$((SECONDS + WAIT))
  until "$@"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.2
  done
}

# ---- the package ----------------------------------------------------------------------------
note "building the package"
cpack --config "$BUILD/CPackConfig.cmake" -B "$SCRATCH/cpack" \
  -D CPACK_OUTPUT_FILE_PREFIX="$SCRATCH/pkg" >"$SCRATCH/cpack.log" 2>&1 \
  || { cat "$SCRATCH/cpack.log"; fail "cpack failed"; }
DEB=$(ls "$SCRATCH"/pkg/*.deb 2>/dev/null | head -n1)
[ -n "$DEB" ] || fail "cpack wrote no .deb"

[ "$(dpkg-deb -f "$DEB" Package)" = vellorys-flash-player ] || fail "wrong package name"
depends=$(dpkg-deb -f "$DEB" Depends)
for dep in xdg-utils fonts-liberation libqt6widgets6 libasound2; do
  grep -qE "(^|, )$dep( |,|\$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

ROOT=$SCRATCH/root
dpkg-deb -x "$DEB" "$ROOT" || fail "dpkg-deb -x failed"
chmod 755 "$ROOT"
touch "$SCRATCH/unpacked"  # anything in the root newer than this was written by a run
for f in usr/bin/vfp usr/share/applications/vellorys-flash-player.desktop \
         usr/share/icons/hicolor/scalable/apps/vellorys-flash-player.svg \
         usr/share/mime/packages/vellorys-flash-player.xml; do
  [ -e "$ROOT/$f" ] || fail "package lacks /$f"
done
for size in 16 32 48 128 256; do
  png=$ROOT/usr/share/icons/hicolor/${size}x${size}/apps/vellorys-flash-player.png
  [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x${size}" ] \
    || fail "icon $size is missing or not ${size}x${size}"
done

DESKTOP=$ROOT/usr/share/applications/vellorys-flash-player.desktop
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$DESKTOP" || fail "the desktop entry does not validate"
fi
exec_line=$(sed -n 's/^Exec=//p' "$DESKTOP")
[ "$exec_line" = "vfp %f" ] || fail "unexpected Exec line: $exec_line"
grep -qx 'MimeType=application/x-shockwave-flash;application/vnd.adobe.flash.movie;' "$DESKTOP" \
  || fail "desktop entry MimeType"

# ---- the user and the display ---------------------------------------------------------------
HOME_DIR=$SCRATCH/home
RUNTIME=$SCRATCH/runtime
mkdir -p "$HOME_DIR" "$RUNTIME"
chmod 700 "$RUNTIME"
if [ "$(id -u)" -eq 0 ]; then
  command -v useradd >/dev/null || need "useradd is not installed"
  command -v setpriv >/dev/null || need "setpriv is not installed"
  TEST_USER=vfp-e2e-$$
  useradd --no-create-home --home-dir "$HOME_DIR" --shell /usr/sbin/nologin "$TEST_USER" \
    || { TEST_USER=; skip "cannot create a throwaway user"; }
  RUN_UID=$(id -u "$TEST_USER")
  chown "$RUN_UID:$(id -g "$TEST_USER")" "$HOME_DIR" "$RUNTIME"
  AS_USER=(setpriv --reuid="$RUN_UID" --regid="$(id -g "$TEST_USER")" --clear-groups)
else
  # unpacked as this user: take the write bits away, which the player honours like root's
  chmod 555 "$ROOT/usr/bin"
  RUN_UID=$(id -u)
  AS_USER=()
fi
BIN_DIR=$ROOT/usr/bin
"${AS_USER[@]}" test -w "$BIN_DIR" \
  && fail "the test user can write $BIN_DIR; the test needs a read-only program folder"

# One-frame movies of one background colour each, so a loaded movie can be told from an empty
# control, and one movie from another, by one pixel. Arguments: red, green, blue as \xNN.
one_colour_movie() {
  printf '\x46\x57\x53\x06\x1d\x00\x00\x00\x68\x00\x1f\x40\x00\x05\xdc\x00\x00\x0c\x01\x00\x43\x02'
  printf "$1$2$3"
  printf '\x40\x00\x00\x00'
}
# magenta, under a folder and a name with blanks (two in a row)
MOVIES="$SCRATCH/Мои ролики"
MOVIE="$MOVIES/ночной  полёт.swf"
mkdir -p "$MOVIES"
one_colour_movie '\xff' '\x00' '\xff' >"$MOVIE"
chmod -R a+rX "$MOVIES"
# cyan, carried by a projector after some executable bytes, listed in a playlist; the user's own
# files, since a projector is opened for writing
PROJECTOR="$HOME_DIR/Игры/intro game.exe"
mkdir -p "$HOME_DIR/Игры"
{ printf 'MZ'; head -c 200 /dev/zero; one_colour_movie '\x00' '\xff' '\xff'; } >"$PROJECTOR"
printf '%s\r\n' "$PROJECTOR" >"$HOME_DIR/games.vlp"
[ -n "$TEST_USER" ] && chown -R "$TEST_USER:" "$HOME_DIR"

exec 5>"$SCRATCH/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$SCRATCH/xvfb.log" 2>&1 &
XVFB_PID=$!
wait_for test -s "$SCRATCH/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 "$SCRATCH/display")
note "display $DISPLAY"

DATA_HOME=$HOME_DIR/.local/share
SETTINGS=$DATA_HOME/vellorys-flash-player/vfp.ini

run_as_user() {
  "${AS_USER[@]}" env -i PATH="$BIN_DIR:/usr/bin:/bin" HOME="$HOME_DIR" XDG_DATA_HOME="$DATA_HOME" \
    XDG_DATA_DIRS="$ROOT/usr/share:/usr/share" XDG_RUNTIME_DIR="$RUNTIME" \
    DISPLAY="$DISPLAY" LANG=C.UTF-8 "$@" >>"$SCRATCH/vfp.log" 2>&1 &
  LAUNCHER_PID=$!
}
player_started() { VFP_PID=$(pgrep -P "$LAUNCHER_PID" -x vfp | head -n1); [ -n "$VFP_PID" ]; }

# Opens a movie as a file manager does: the desktop's default application for the file's MIME
# type, found through the installed entry, started by xdg-open from its Exec line.
open_as_file_manager() {
  run_as_user xdg-open "$1"
  wait_for player_started || { cat "$SCRATCH/vfp.log"; fail "xdg-open did not start the player"; }
}

# Starts the player with the entry's Exec line, %f expanded to the optional argument.
start_player() {
  local -a argv=()
  local word
  for word in $exec_line; do
    case $word in
      %f) [ $# -gt 0 ] && argv+=("$1") ;;
      *) argv+=("$word") ;;
    esac
  done
  run_as_user "${argv[@]}"
  VFP_PID=$LAUNCHER_PID
}

windows() { xdotool search --onlyvisible --pid "$VFP_PID" --name "^Vellory's Flash Player\$" 2>/dev/null; }
two_windows() { [ "$(windows | wc -l)" -ge 2 ]; }
height_of() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p'; }

# Finds the main window (the lower of the two) and the player window; sets MAIN, PLAY, MENU_H.
find_windows() {
  wait_for two_windows || { cat "$SCRATCH/vfp.log"; fail "the player's windows did not appear"; }
  sleep 1  # let both finish their first paint
  MAIN=
  PLAY=
  local w
  for w in $(windows); do
    if [ -z "$MAIN" ] || [ "$(height_of "$w")" -lt "$(height_of "$MAIN")" ]; then
      [ -n "$MAIN" ] && PLAY=$MAIN
      MAIN=$w
    else
      PLAY=$w
    fi
  done
  [ "$(readlink "/proc/$VFP_PID/exe")" = "$BIN_DIR/vfp" ] || fail "not the installed player running"
  # the client area is 129 high while "Дополнительно" is collapsed; the rest is the menu bar
  MENU_H=$(($(height_of "$MAIN") - 129))
  [ "$MENU_H" -ge 0 ] || fail "unexpected main window height $(height_of "$MAIN")"
}

pixel_at_centre() {
  import -window "$1" "$SCRATCH/shot.png" 2>/dev/null || return 1
  convert "$SCRATCH/shot.png" -gravity center -crop 1x1+0+0 +repage -format '%[hex:p{0,0}]' info:
}

exit_by_menu() {
  # "Файл" -> "Выход": the last item of the menu
  xdotool mousemove --window "$MAIN" 20 $((MENU_H / 2)) click 1
  sleep 0.7
  xdotool key Up
  sleep 0.2
  xdotool key Return
  wait_for bash -c "! kill -0 $VFP_PID 2>/dev/null" || fail "the player did not end after \"Выход\""
  wait "$LAUNCHER_PID" 2>/dev/null
  VFP_PID=
  LAUNCHER_PID=
}

only_the_program_beside_itself() {
  local listing changed
  listing=$(ls -A "$BIN_DIR")
  [ "$listing" = vfp ] || fail "files were written beside the program: $listing"
  changed=$(find "$ROOT" -newer "$SCRATCH/unpacked")
  [ -z "$changed" ] || fail "the run changed the installed tree: $changed"
}

# ---- first run: the movie path with blanks, a quality choice, exit ---------------------------
note "first run"
if command -v xdg-open >/dev/null && command -v update-desktop-database >/dev/null; then
  # what the package's triggers do on a real installation
  update-desktop-database "$ROOT/usr/share/applications" || fail "update-desktop-database failed"
  touch "$SCRATCH/unpacked"
  open_as_file_manager "$MOVIE"
else
  note "xdg-open or update-desktop-database missing: starting from the Exec line instead"
  start_player "$MOVIE"
fi
find_windows
colour=$(pixel_at_centre "$PLAY")
[ "${colour^^}" = FF00FF ] \
  || fail "the movie with blanks in its path is not shown (centre pixel $colour)"

# the windows carry the installed icon, found through the icon theme
if command -v xprop >/dev/null; then
  # The icon may land a moment after the window on a loaded machine.
  has_icon() { xprop -id "$MAIN" _NET_WM_ICON | grep -q '_NET_WM_ICON(CARDINAL) = '; }
  wait_for has_icon || fail "the main window has no icon"
fi

collapsed=$(height_of "$MAIN")
xdotool mousemove --window "$MAIN" 30 $((MENU_H + 112 + 6)) click 1  # caption "Дополнительно"
expanded() { [ "$(height_of "$MAIN")" -gt "$collapsed" ]; }
wait_for expanded || fail "\"Дополнительно\" did not expand"
sleep 0.3
# "Среднее": group (3, 112) + "Качество" (128, 16) + button (104, 32), a little inside
xdotool mousemove --window "$MAIN" $((3 + 128 + 104 + 8)) $((MENU_H + 112 + 16 + 32 + 8)) click 1
has_medium() { [ "$(od -An -c "$SETTINGS" 2>/dev/null | tr -d ' ')" = '2\r\n1\r\n' ]; }
wait_for has_medium || fail "choosing \"Среднее\" did not write $SETTINGS"
exit_by_menu
has_medium || fail "$SETTINGS changed at exit: $(od -An -c "$SETTINGS")"
only_the_program_beside_itself
[ "$(stat -c %u "$SETTINGS")" = "$RUN_UID" ] || fail "the settings file is not the user's"

# ---- second run: the choice is read back from the user's folder ------------------------------
note "second run"
touch -d '2001-01-01' "$SETTINGS"
start_player
find_windows
# a stored code is applied at start by checking its button, which rewrites the file
rewritten() { [ "$(stat -c %Y "$SETTINGS" 2>/dev/null || echo 0)" -gt 1000000000 ] && has_medium; }
wait_for rewritten || fail "the stored quality was not read back at start"

# A projector from the playlist: its movie is copied out into a temporary file, which cannot lie
# beside the program here, loaded and deleted again.
windows_at_least() { [ "$(windows | wc -l)" -ge "$1" ]; }
xdotool mousemove --window "$MAIN" $((341 + 32)) $((MENU_H + 20)) click 1  # "Плейлист"
wait_for windows_at_least 3 || fail "the playlist window did not open"
LIST=$(windows | grep -vx -e "$MAIN" -e "$PLAY" | head -n1)
sleep 0.5
xdotool mousemove --window "$LIST" $((129 + 64)) 20 click 1  # "Открыть плейлист"
wait_for windows_at_least 4 || fail "the playlist's open dialog did not open"
sleep 1
xdotool type --delay 10 "$HOME_DIR/games.vlp"
xdotool key Return
sleep 1
xdotool mousemove --window "$LIST" 60 48 click 1  # the first entry
shows_cyan() { [ "$(pixel_at_centre "$PLAY")" = 00FFFF ] || [ "$(pixel_at_centre "$PLAY")" = 00ffff ]; }
wait_for shows_cyan || fail "the projector's movie is not shown (centre $(pixel_at_centre "$PLAY"))"
exit_by_menu
has_medium || fail "the quality was not kept: $(od -An -c "$SETTINGS")"
only_the_program_beside_itself
ls -A "$DATA_HOME/vellorys-flash-player" | grep -vx vfp.ini \
  && fail "unexpected files in the user's data folder"

echo "PASS"
