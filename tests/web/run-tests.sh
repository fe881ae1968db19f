#!/bin/sh
# run-tests.sh WORK_DIR: the web page's tests, with playwright-core installed by npm ci into
# WORK_DIR when it is not there yet. Exits 77 (skipped) when node, npm or chromium is missing.
set -eu
here=$(dirname "$0")
work=$1

for tool in node npm chromium pngtopnm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "web tests skipped: $tool is not installed (scripts/install-deps installs it)"
    exit 77
  fi
done

if [ ! -d "$work/node_modules/playwright-core" ]; then
  mkdir -p "$work"
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  (cd "$work" && npm ci --ignore-scripts --no-audit --no-fund)
fi

# File names that are not ASCII pass between Node.js, Chromium and the disk as UTF-8, as on a
# desktop; a bare system's C locale would have Chromium refuse them.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac

VGAVIEW_NODE_MODULES=$work exec node --test "$here/page.test.mjs"
