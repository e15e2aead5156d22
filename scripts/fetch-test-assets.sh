#!/usr/bin/env bash
# Installs npm packages that ship real .swf files written by others, into a folder outside
# the source tree, for the decoder's cross-checks. Nothing from them is committed.
set -euo pipefail
dest=${1:-build/assets}
mkdir -p "$dest"
cd "$dest"
[ -f package.json ] || echo '{"name":"vfp-test-assets","private":true}' > package.json
if [ ! -d node_modules ]; then
  timeout 300 npm install --no-audit --no-fund --ignore-scripts --silent \
    soundmanager2 swfobject zeroclipboard@1 jplayer@2 videojs-swf >/dev/null 2>&1 || true
fi
find node_modules -name '*.swf' 2>/dev/null | sort > swf-list.txt || true
echo "$(wc -l < swf-list.txt) third-party SWF files in $dest"
