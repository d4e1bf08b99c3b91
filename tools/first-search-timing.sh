#!/usr/bin/env bash
# Runs build/bin/first_search_timing RUNS times (default 5), each in a fresh
# process and a fresh private home, and prints its figures: how long the first
# search of all five databases and a second one take to start their result
# browsers. Loopback only. Usage: tools/first-search-timing.sh [RUNS] [BUILD]
set -euo pipefail
runs="${1:-5}"
build="${2:-build}"
for i in $(seq 1 "$runs"); do
  home="$(mktemp -d)"
  echo "== run $i"
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
    QTWEBENGINE_DISABLE_SANDBOX=1 QT_LOGGING_RULES="qt.webenginecontext=false" \
    timeout 120 "$build/bin/first_search_timing" 2>/dev/null | grep -E "ms$" || echo "(no figures)"
  rm -rf "$home"
done
