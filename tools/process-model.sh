#!/usr/bin/env bash
# Compares the browser engine's page-process models for the five result
# pages: --process-per-site alone (which puts sites the engine does not
# isolate into one shared process), one process per page and site
# (--site-per-process), and both together, the tool's choice (one process per
# site, shared by every view of that site). Each run is a fresh process with a fresh private home
# (build/bin/first_search_timing --five-addresses: the five databases' stand-ins
# on 127.0.0.2 to 127.0.0.6, five sites to the engine); it prints the time
# from Perform Search until all five result pages were loaded, then the whole
# process tree's PSS (tools/tree-pss.py) and its number of renderer
# processes with the five pages loaded. Loopback only.
# With --one-site the five databases share 127.0.0.2, one site.
# Usage: tools/process-model.sh [--one-site] [RUNS] [BUILD]
set -euo pipefail
addresses=--five-addresses
if [ "${1:-}" = --one-site ]; then
  addresses=""
  shift
fi
runs="${1:-3}"
build="${2:-build}"
here="$(cd "$(dirname "$0")" && pwd)"
for model in --process-per-site --site-per-process "--site-per-process --process-per-site"; do
  for i in $(seq 1 "$runs"); do
    home="$(mktemp -d)"
    out="$home/out.txt"
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
      XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
      QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="$model" \
      QT_LOGGING_RULES="qt.webenginecontext=false" \
      timeout 120 "$build/bin/first_search_timing" $addresses --hold 8 >"$out" 2>/dev/null &
    runner=$!
    for _ in $(seq 1 600); do
      grep -q "result pages loaded" "$out" 2>/dev/null && break
      sleep 0.1
    done
    sleep 2 # the second search's pages settle
    pid="$(sed -n 's/.*process \([0-9]*\).*/\1/p' "$out")"
    loaded="$(sed -n 's/first search: click to five result pages loaded \(.*\)/\1/p' "$out")"
    again="$(sed -n 's/second search: click to five result pages loaded \(.*\)/\1/p' "$out")"
    pss="$(python3 "$here/tree-pss.py" "$pid" | tail -1)"
    # Page processes are forked from a zygote and keep its command line: count
    # the zygotes' children.
    renderers="$(python3 - "$pid" <<'PY'
import os, sys
root = int(sys.argv[1])
parent, cmd = {}, {}
for e in filter(str.isdigit, os.listdir("/proc")):
    try:
        stat = open(f"/proc/{e}/stat").read()
        parent[int(e)] = int(stat[stat.rfind(")") + 2:].split()[1])
        cmd[int(e)] = open(f"/proc/{e}/cmdline", "rb").read()
    except OSError:
        pass
def under(p):
    while p in parent and p != root:
        p = parent[p]
    return p == root
zygotes = {p for p in parent if under(p) and b"--type=zygote" in cmd.get(p, b"") and parent[p] == root}
print(sum(1 for p in parent if parent[p] in zygotes))
PY
)"
    echo "$model run $i: five pages loaded after $loaded (second search $again); tree PSS $pss;" \
      "renderer processes $renderers"
    wait "$runner" || true
    rm -rf "$home"
  done
done
