#!/usr/bin/env bash
# Starts the tool: the plug-in host window with the plug-in loaded.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${BREVANT_BUILD_DIR:-$here/build}/bin"

# WebEngine refuses to start its sandbox as root.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.webenginecontext=false}"

exec "$bin/brevant" "$@"
