#!/usr/bin/env bash
# The team layout on one machine, to try it: a throwaway PostgreSQL cluster,
# two service instances, two capture workers, HAProxy on 127.0.0.1:8080
# ending TLS with a throwaway certificate, and the tool against HAProxy.
# Everything runs from one temporary folder and stops when the tool exits.
#
#   make run-team                      the whole layout and the tool
#   scripts/run-team.sh --no-tool      the layout only, until Ctrl-C (tests and
#                                      benchmarks); it writes its addresses to
#                                      $BREVANT_TEAM_READY when that is set
#
# BREVANT_TEAM_PORT moves HAProxy off 8080; BREVANT_TEAM_INSTANCES and
# BREVANT_TEAM_WORKERS change how many of each run (default 2 and 2);
# BREVANT_TEAM_OPTIONS and BREVANT_TEAM_WORKER_OPTIONS add options to every
# instance and worker. BREVANT_TEAM_TLS=0 has HAProxy speak plain HTTP on
# loopback, for a client that cannot speak TLS (the window journey's tests).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${BREVANT_BUILD_DIR:-$here/build}/bin"
port="${BREVANT_TEAM_PORT:-8080}"
instances="${BREVANT_TEAM_INSTANCES:-2}"
workers="${BREVANT_TEAM_WORKERS:-2}"
with_tool=1
[ "${1:-}" = "--no-tool" ] && { with_tool=0; shift; }

fail() {
  echo "run-team: $*" >&2
  [ -n "${log_to_show:-}" ] && [ -f "$log_to_show" ] && tail -20 "$log_to_show" >&2
  exit 1
}
pgbin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
[ -x "$pgbin/initdb" ] || fail "PostgreSQL's server programs are missing: install Debian's postgresql package (make deps)"
command -v haproxy >/dev/null || fail "haproxy is missing: install Debian's haproxy package (make deps)"
command -v openssl >/dev/null || fail "openssl is missing (make deps)"
[ -x "$bin/brevant-report-service" ] || fail "build first: make build"
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  fail "something already listens on 127.0.0.1:$port (set BREVANT_TEAM_PORT to use another port)"
fi

# The throwaway authority's key and the logs are for this user alone.
umask 077
work="$(mktemp -d /tmp/brevant-team.XXXXXX)"
# The database server's user must pass through to its own folder.
chmod 711 "$work"
pids=()
pg_started=0
# PostgreSQL refuses to run as root: then it runs as nobody.
as_pg() {
  if [ "$(id -u)" -eq 0 ]; then setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; else "$@"; fi
}
sleeper=""
stop_all() {
  trap - EXIT INT TERM
  # Nothing of the layout may outlive it, not even a sleep holding the
  # caller's output open.
  [ -n "$sleeper" ] && kill "$sleeper" 2>/dev/null
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ "$pg_started" = 1 ]; then as_pg "$pgbin/pg_ctl" -D "$work/pg/data" -m fast -w stop >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The database: a Unix socket in the folder, no TCP port.
mkdir -p "$work/pg"
[ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$work/pg"
log_to_show="$work/pg/initdb.log"
as_pg "$pgbin/initdb" -D "$work/pg/data" -U brevant --auth=trust -E UTF8 --locale=C -N >"$work/pg/initdb.log" 2>&1 \
  || fail "initdb failed:"
log_to_show="$work/pg/server.log"
as_pg "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/server.log" -w \
  -o "-k $work/pg -c listen_addresses= -c max_connections=200" start >/dev/null || fail "PostgreSQL did not start"
pg_started=1
as_pg "$pgbin/createdb" -h "$work/pg" -U brevant brevant
db="postgresql:///brevant?host=$work/pg&user=brevant"
log_to_show="$work/migrate.log"
"$bin/brevant-report-service" --migrate --db "$db" >"$work/migrate.log" 2>&1 || fail "migration failed:"
log_to_show=""

# A throwaway authority and a certificate for localhost signed by it.
tls="$work/tls"
mkdir -p "$tls"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Brevant team layout (throwaway)" \
  -keyout "$tls/ca.key" -out "$tls/ca.pem" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$tls/service.key" -out "$tls/service.csr" >/dev/null 2>&1
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' >"$tls/ext"
openssl x509 -req -in "$tls/service.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
  -extfile "$tls/ext" -out "$tls/service.crt" >/dev/null 2>&1
cat "$tls/service.crt" "$tls/service.key" >"$tls/service.pem"
public="https://localhost:$port"
tls_bind="ssl crt $tls/service.pem"
if [ "${BREVANT_TEAM_TLS:-1}" = 0 ]; then
  public="http://127.0.0.1:$port"
  tls_bind=""
fi

# Run as root (a fresh test machine), the service must be told it is wanted;
# it says so in each log.
service_root=""
[ "$(id -u)" -eq 0 ] && service_root="--allow-root"

# The instances: no captures of their own; download addresses on HAProxy.
servers=""
for i in $(seq 1 "$instances"); do
  p="$(free_port)"
  # shellcheck disable=SC2086 # the extra options are words on purpose
  "$bin/brevant-report-service" --db "$db" --listen "127.0.0.1:$p" --data "$work/instance$i" --no-captures $service_root \
    --public-url "$public" --connections-per-address 0 --requests-per-second 0 --registrations-per-hour 0 \
    ${BREVANT_TEAM_OPTIONS:-} >"$work/instance$i.log" 2>&1 &
  pids+=($!)
  servers+="    server instance$i 127.0.0.1:$p"$'\n'
  echo "instance$i 127.0.0.1:$p pid $!" >>"$work/layout"
done
for i in $(seq 1 "$workers"); do
  # shellcheck disable=SC2086
  "$bin/brevant-report-service" --capture-worker --db "$db" --data "$work/worker$i" $service_root \
    ${BREVANT_TEAM_WORKER_OPTIONS:-} >"$work/worker$i.log" 2>&1 &
  pids+=($!)
  echo "worker$i pid $!" >>"$work/layout"
done

# HAProxy from the deployment's configuration, with this layout's addresses.
# Each backend's "server" lines become this layout's instances.
awk -v servers="$servers" -v bind="bind 127.0.0.1:$port $tls_bind" '
  /^    bind :443 ssl crt/ { sub(/bind :443 ssl crt [^ ]*/, bind); if (bind !~ /ssl/) sub(/ alpn [^ ]*/, "") }
  /^    log stdout/ { $0 = "    log stderr format raw local0 warning" }
  /^    server instance/ { if (!done[section]++) printf "%s", servers; next }
  /^backend / { section = $2 }
  { print }' "$here/deploy/haproxy.cfg" >"$work/haproxy.cfg"
haproxy -W -db -f "$work/haproxy.cfg" >"$work/haproxy.log" 2>&1 &
pids+=($!)
echo "haproxy 127.0.0.1:$port pid $!" >>"$work/layout"

healthy() { curl -fsS --cacert "$tls/ca.pem" "$public/health" >/dev/null 2>&1; }
for _ in $(seq 1 150); do
  healthy && break
  sleep 0.2
done
if ! healthy; then
  for f in "$work"/*.log; do echo "== $f" >&2; tail -5 "$f" >&2; done
  fail "the layout did not come up"
fi
echo "Team layout: HAProxy on $public (authority $tls/ca.pem), $instances instances, $workers capture workers"
echo "PostgreSQL: $db"
if [ -n "${BREVANT_TEAM_READY:-}" ]; then
  { echo "url=$public"; echo "ca=$tls/ca.pem"; echo "db=$db"; echo "folder=$work"; cat "$work/layout"; } >"$BREVANT_TEAM_READY.tmp"
  mv "$BREVANT_TEAM_READY.tmp" "$BREVANT_TEAM_READY"
fi

if [ "$with_tool" = 0 ]; then
  while :; do
    sleep 3600 &
    sleeper=$!
    wait "$sleeper" || true
  done
fi

[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.webenginecontext=false}"
export BREVANT_REPORT_URL="$public"
export BREVANT_REPORT_CA="$tls/ca.pem"
export BREVANT_WEB_URL="$public"
"$bin/brevant" "$@"
