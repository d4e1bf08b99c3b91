#!/usr/bin/env bash
# Starts the tool as `make run` does, with the five patent databases served by
# local stand-ins (brevant-local-databases), each from a loopback address of
# its own, 127.0.0.2 to 127.0.0.6, so that searches work without the network.
# BREVANT_DATABASES=current tries today's search interfaces' stand-ins. The
# stand-ins stop when the tool exits.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${BREVANT_BUILD_DIR:-$here/build}/bin"
listen="${BREVANT_LOCAL_DATABASES:-127.0.0.2:8090}"

log="${XDG_STATE_HOME:-$HOME/.local/state}/brevant-local-databases.log"
mkdir -p "$(dirname "$log")"
"$bin/brevant-local-databases" --listen "$listen" --five-addresses >"$log" 2>&1 &
databases_pid=$!
trap 'kill "$databases_pid" 2>/dev/null; wait "$databases_pid" 2>/dev/null || true' EXIT

host="${listen%:*}"
port="${listen##*:}"
for _ in $(seq 1 50); do
  (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null && break
  if ! kill -0 "$databases_pid" 2>/dev/null; then
    echo "The local patent databases did not start; see $log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "Patent databases on http://$listen and the four addresses after it (log: $log)"

while IFS= read -r setting; do
  export "${setting?}"
done < <("$bin/brevant-local-databases" --listen "$listen" --five-addresses --print-env)

# The pages a report keeps are the stand-ins' pages on this machine: only
# here may the report service capture local pages.
export BREVANT_REPORT_SERVICE_OPTIONS="--allow-private-captures"
bash "$here/scripts/run.sh" "$@"
