#!/usr/bin/env bash
# Starts the tool: the plug-in host window with the plug-in loaded, against
# the reference report service on 127.0.0.1:8080. The service is started in
# the background unless something already listens there, and stopped again
# when the tool exits.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${BREVANT_BUILD_DIR:-$here/build}/bin"

# WebEngine refuses to start its sandbox as root, and the report service
# refuses root unless told it is wanted (it says so in its log).
service_root=""
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  service_root="--allow-root"
  echo "Running as root: the report service is started with --allow-root (its captures run without a sandbox)."
fi
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.webenginecontext=false}"

listening() { (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null; }

service_pid=""
if ! listening; then
  log="${XDG_STATE_HOME:-$HOME/.local/state}/brevant-report-service.log"
  mkdir -p "$(dirname "$log")"
  # shellcheck disable=SC2086 # the extra options are words on purpose
  "$bin/brevant-report-service" --listen 127.0.0.1:8080 $service_root ${BREVANT_REPORT_SERVICE_OPTIONS:-} >"$log" 2>&1 &
  service_pid=$!
  trap 'kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 1 100); do
    listening && break
    if ! kill -0 "$service_pid" 2>/dev/null; then
      echo "The report service did not start; see $log" >&2
      exit 1
    fi
    sleep 0.2
  done
  echo "Report service on http://127.0.0.1:8080 (log: $log)"
fi

export BREVANT_REPORT_HOST="${BREVANT_REPORT_HOST:-127.0.0.1}"
export BREVANT_REPORT_PORT="${BREVANT_REPORT_PORT:-8080}"
export BREVANT_WEB_URL="${BREVANT_WEB_URL:-http://127.0.0.1:8080}"

"$bin/brevant" "$@"
