#!/usr/bin/env bash
# Installs npm packages that ship real .swf files written by others, into a folder outside
# the source tree, for the decoder's cross-checks. Nothing from them is committed. The
# versions are pinned to releases that contain .swf files (checked with npm pack --dry-run):
# 8 files between them, all CWS, SWF 6 to 14, AVM1 and AVM2.
set -euo pipefail
dest=${1:-build/assets}
packages=(soundmanager2@2.97.20170602 swfobject@2.2.1 zeroclipboard@1.3.5 jplayer@2.9.2
  videojs-swf@5.4.2)
mkdir -p "$dest"
cd "$dest"
if ! command -v npm >/dev/null; then
  echo "npm is not installed; no third-party SWF files" >&2
  : > swf-list.txt
  exit 1
fi
[ -f package.json ] || echo '{"name":"vfp-test-assets","private":true}' > package.json
if [ -z "$(find node_modules -name '*.swf' 2>/dev/null | head -n1)" ]; then
  # --ignore-scripts: nothing from these packages is ever run.
  timeout 300 npm install --no-audit --no-fund --ignore-scripts --silent --no-save \
    "${packages[@]}" >/dev/null 2>&1 || true
fi
find node_modules -name '*.swf' 2>/dev/null | sort > swf-list.txt || true
echo "$(wc -l < swf-list.txt) third-party SWF files in $dest"
