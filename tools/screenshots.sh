#!/usr/bin/env bash
# Takes the README's pictures of the tool into docs/screenshots (or the folder
# given): a new user searches the five databases, adds pages to reports and
# opens one in the print view. Everything runs on this machine, under a
# virtual display: the report service (its data in a temporary folder, allowed
# to capture local pages) and the local stand-ins of the patent databases on
# 127.0.0.2. Needs a build (make build) and xvfb-run.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${BREVANT_BUILD_DIR:-$here/build}/bin"
out="$(realpath -m "${1:-$here/docs/screenshots}")"

for program in brevant-screenshots brevant-report-service brevant-local-databases NPBrevant.so; do
  if [ ! -e "$bin/$program" ]; then
    echo "$bin/$program is missing: run make build first" >&2
    exit 1
  fi
done
# Settings beside the program (a proxy, a database profile) would show in the
# pictures and could send the tool's requests elsewhere.
if [ -e "$bin/OrvandelSettings.ini" ]; then
  echo "$bin/OrvandelSettings.ini exists: move it away while the pictures are taken" >&2
  exit 1
fi

work="$(mktemp -d)"
pids=()
stop_all() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_all EXIT

# Nothing of the run reaches the user's own folders.
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/state" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime"
export BREVANT_SETTINGS_DIR="$work/config"
export QT_LOGGING_RULES="qt.webenginecontext=false"
# WebEngine refuses to start its sandbox as root, and the report service
# refuses root unless told it is wanted.
service_root=()
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  service_root=(--allow-root)
fi

listening() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }

# The report service, on a port the system picks.
"$bin/brevant-report-service" --listen 127.0.0.1:0 --data "$work/service" --allow-private-captures "${service_root[@]}" \
  >"$work/service.log" 2>&1 &
pids+=($!)
service_port=""
for _ in $(seq 1 100); do
  service_port="$(sed -n 's|^brevant-report-service listening on http://127.0.0.1:\([0-9]*\)$|\1|p' "$work/service.log")"
  [ -n "$service_port" ] && break
  if ! kill -0 "${pids[0]}" 2>/dev/null; then
    cat "$work/service.log" >&2
    echo "The report service did not start" >&2
    exit 1
  fi
  sleep 0.2
done
if [ -z "$service_port" ]; then
  echo "The report service did not say where it listens" >&2
  exit 1
fi

# The patent databases, on the first free port from 8090 on.
databases=""
for port in $(seq 8090 8189); do
  listening 127.0.0.2 "$port" && continue
  "$bin/brevant-local-databases" --listen "127.0.0.2:$port" >"$work/databases.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 50); do
    if ! kill -0 "$pid" 2>/dev/null; then
      break
    fi
    if listening 127.0.0.2 "$port"; then
      databases="127.0.0.2:$port"
      break
    fi
    sleep 0.1
  done
  if [ -n "$databases" ]; then
    pids+=("$pid")
    break
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
if [ -z "$databases" ]; then
  echo "No free port for the local patent databases on 127.0.0.2" >&2
  exit 1
fi

while IFS= read -r setting; do
  export "${setting?}"
done < <("$bin/brevant-local-databases" --listen "$databases" --print-env)
service="http://127.0.0.1:$service_port"
export BREVANT_REPORT_HOST=127.0.0.1 BREVANT_REPORT_PORT="$service_port" BREVANT_DATABASES=classic
# Every other page the tool may open stays on this machine too.
export BREVANT_WEB_URL="$service" BREVANT_HELP_URL="$service" \
  BREVANT_TRANSLATOR_URL="$service/" BREVANT_DICTIONARY_URL="$service/" \
  BREVANT_PPUBS_HOST="$databases" BREVANT_GOOGLE_PATENTS_HOST="$databases"

echo "Report service on $service, patent databases on http://$databases"
mkdir -p "$out"
if ! xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/brevant-screenshots" --out "$out"; then
  echo "Taking the pictures failed; the report service said:" >&2
  tail -n 20 "$work/service.log" >&2
  exit 1
fi
echo "Pictures in $out"
