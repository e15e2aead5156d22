#!/usr/bin/env bash
# Screenshots of the three side windows under Xvfb: screenshots.sh <build folder> <out folder>
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
mkdir -p "$out"
for w in playlist url url-collapsed about; do
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c \
    "'$build/tests/e2e/side/show_side_window' $w 4 & sleep 2.5; import -window root '$out/$w.png'; wait" 
done
ls -l "$out"
