#!/usr/bin/env bash
# Builds the Debian package from a build tree, unpacks it into an empty root
# and checks what a user gets: the files and their run paths, the plug-in
# where browsers look for it, the desktop entry and the service unit naming
# installed programs, and the installed host coming up against the installed
# report service with nothing but the report port set (it fetches the logos
# from that service).
#   install_test.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
# Every request of this test stays on this machine, proxy settings or not.
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/brevant-package.XXXXXX")"
service_pid=""
relay_pid=""
cleanup() {
  for pid in $relay_pid $service_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Packed into the scratch folder, so that a `make package` in the build tree
# at the same time is not disturbed.
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
debs=("$work"/out/brevant_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single package in $work/out" >&2; exit 1; }
deb="${debs[0]}"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# --- control fields: shared libraries found by dpkg-shlibdeps, and the run-time loads
[ "$(dpkg-deb -f "$deb" Package)" = brevant ] || fail "package name"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for dep in libc6 libqt6webenginewidgets6 libqt6widgets6 libcurl4 libmicrohttpd12 libsodium23 libqpdf29 qt6-qpa-plugins libqt6webenginecore6-bin; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep"
done

# --- contents: exactly these files and links, nothing of the build or tests
prefix="$(sed -n 's/^set(CPACK_PACKAGING_INSTALL_PREFIX "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
[ -n "$prefix" ] || { echo "FAIL: no install prefix in $build/CPackConfig.cmake" >&2; exit 1; }
expected="$(sort <<EOT
.$prefix/bin/brevant
.$prefix/bin/brevant-query
.$prefix/bin/brevant-report-service
.$prefix/lib/brevant/NPBrevant.so
.$prefix/lib/brevant/libbrevant_window.so
.$prefix/lib/mozilla/plugins/NPBrevant.so -> ../../brevant/NPBrevant.so
.$prefix/lib/systemd/user/brevant-report-service.service
.$prefix/share/applications/brevant.desktop
.$prefix/share/doc/brevant/README.md
.$prefix/share/doc/brevant/copyright
.$prefix/share/icons/hicolor/scalable/apps/brevant.svg
EOT
)"
actual="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' | sort)"
if [ "$actual" != "$expected" ]; then
  fail "package contents differ (expected, actual):"
  diff <(echo "$expected") <(echo "$actual") >&2 || true
fi
echo "files:"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print "  " $3, $6, $7, $8 }'

root="$work/root"
dpkg-deb -x "$deb" "$root"

# --- run paths: every library found inside the root, nothing from the build tree
for f in bin/brevant bin/brevant-report-service bin/brevant-query lib/brevant/NPBrevant.so lib/brevant/libbrevant_window.so; do
  path="$root$prefix/$f"
  if readelf -d "$path" | grep -F -q "$build"; then
    fail "$f keeps a run path into the build tree"
  fi
  if file -b "$path" | grep -q "not stripped"; then
    fail "$f is not stripped"
  fi
  missing="$(ldd "$path" | grep 'not found' || true)"
  [ -z "$missing" ] || fail "$f: $missing"
done
readelf -d "$root$prefix/bin/brevant" | grep -q 'R.*PATH.*\[\$ORIGIN/../lib/brevant\]' || fail "brevant run path"
# A browser loads the plug-in through the link; it must still find the
# window-table library, once installed in the real root.
readelf -d "$root$prefix/lib/brevant/NPBrevant.so" | grep -q "R.*PATH.*\[\$ORIGIN:$prefix/lib/brevant\]" \
  || fail "NPBrevant.so run path"
[ "$(readlink -f "$root$prefix/lib/mozilla/plugins/NPBrevant.so")" = "$root$prefix/lib/brevant/NPBrevant.so" ] \
  || fail "browser plug-in link does not reach the library"

# --- desktop entry and service unit name programs the package installs
desktop="$root$prefix/share/applications/brevant.desktop"
exec_line="$(sed -n 's/^Exec=//p' "$desktop")"
[ -x "$root$prefix/bin/${exec_line%% *}" ] || fail "desktop Exec= '$exec_line' is not an installed program"
icon="$(sed -n 's/^Icon=//p' "$desktop")"
[ -f "$root$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "desktop Icon= '$icon' not installed"
unit="$root$prefix/lib/systemd/user/brevant-report-service.service"
exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
[ -x "$root$prefix/bin/${exec_start%% *}" ] || fail "unit ExecStart= '$exec_start' is not an installed program"
grep -q -- '--listen 127\.0\.0\.1:' <<<"$exec_start" || fail "unit does not keep the service on loopback"
# systemd resolves the bare program name on its own search path; here it is
# pointed into the unpacked root for the unit's syntax and program check.
if command -v systemd-analyze >/dev/null; then
  sed "s#^ExecStart=#ExecStart=$root$prefix/bin/#" "$unit" >"$work/brevant-report-service.service"
  systemd-analyze verify "$work/brevant-report-service.service" || fail "systemd-analyze rejects the unit"
fi

# --- the installed query tool runs
"$root$prefix/bin/brevant-query" --title motor >"$work/query.txt" || fail "brevant-query did not run"
[ "$(wc -l <"$work/query.txt")" -eq 5 ] || fail "brevant-query printed $(wc -l <"$work/query.txt") lines"

# --- the installed service and host, the service on a free loopback port
"$root$prefix/bin/brevant-report-service" --listen 127.0.0.1:0 --data "$work/data" >"$work/service.log" 2>&1 &
service_pid=$!
port=""
for _ in $(seq 1 150); do
  port="$(sed -n 's#^brevant-report-service listening on http://127\.0\.0\.1:\([0-9]*\)$#\1#p' "$work/service.log")"
  [ -n "$port" ] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$port" ]; then
  cat "$work/service.log" >&2
  echo "FAIL: the installed report service did not start" >&2
  exit 1
fi
echo "installed service on 127.0.0.1:$port"
python3 - "http://127.0.0.1:$port/images/stories/Patent_Search_Manual.pdf" <<'PY' || fail "the installed service serves no help manual"
import sys, urllib.request
direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
with direct.open(sys.argv[1], timeout=30) as answer:
    assert answer.status == 200 and answer.read(5) == b"%PDF-"
PY

# The host reaches the service through a relay that writes down each request
# and answer status. Only the report port is given: host, web and help
# addresses are the defaults. The databases and resource pages point at a
# closed loopback port so that nothing leaves the machine.
python3 "$here/recording_relay.py" "$port" "$work/relay.port" "$work/relay.log" &
relay_pid=$!
for _ in $(seq 1 50); do
  [ -s "$work/relay.port" ] && break
  sleep 0.1
done
relay_port="$(cat "$work/relay.port" 2>/dev/null || true)"
[ -n "$relay_port" ] || { echo "FAIL: the relay did not start" >&2; exit 1; }
closed=http://127.0.0.1:9
if env -u BREVANT_PLUGIN -u BREVANT_REPORT_HOST -u BREVANT_WEB_URL -u BREVANT_HELP_URL -u QT_QPA_PLATFORM \
  BREVANT_REPORT_PORT="$relay_port" \
  BREVANT_TRANSLATOR_URL=$closed BREVANT_DICTIONARY_URL=$closed \
  BREVANT_USPTO_HOST=127.0.0.1:9 BREVANT_USPTO_APP_HOST=127.0.0.1:9 BREVANT_ESPACENET_HOST=127.0.0.1:9 \
  BREVANT_WIPO_HOST=127.0.0.1:9 BREVANT_GOOGLE_HOST=127.0.0.1:9 BREVANT_PPUBS_HOST=127.0.0.1:9 \
  BREVANT_GOOGLE_PATENTS_HOST=127.0.0.1:9 \
  BREVANT_USPTO_IMAGE_HOSTS=$closed,$closed BREVANT_USPTO_APP_IMAGE_HOSTS=$closed,$closed \
  BREVANT_USPTO_IMAGE_PREFIX=$closed \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$root$prefix/bin/brevant" --screenshot "$work/shot.png" --delay 4000 \
  >"$work/host.log" 2>&1; then
  [ -s "$work/shot.png" ] || fail "the installed host saved no screenshot"
else
  cat "$work/host.log" >&2
  fail "the installed host did not run"
fi
kill "$relay_pid" 2>/dev/null || true
wait "$relay_pid" 2>/dev/null || true
echo "requests of the installed host:"
sed 's/^/  /' "$work/relay.log" 2>/dev/null || true
# The start-up fetches the five databases' logos from the web address, which
# by default is the report service.
for logo in EspaceNet GooglePatents USPTO Wipo; do
  grep -q "^> GET /tools/klev/assets/$logo.png HTTP/1" "$work/relay.log" 2>/dev/null \
    || fail "the installed host did not ask the service for the $logo logo"
done
[ "$(grep -c '^< HTTP/1\.[01] 200' "$work/relay.log" 2>/dev/null || true)" -ge 4 ] \
  || fail "the installed service did not answer the logo requests"

if kill -0 "$service_pid" 2>/dev/null; then :; else fail "the installed service died"; fi
[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "package installs and runs"
