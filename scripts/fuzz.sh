#!/usr/bin/env bash
# Runs every fuzz target of a BREVANT_FUZZ build for SECONDS each, starting
# from its stored corpus; new inputs go to fuzz-out/<target>/, crashes too.
set -euo pipefail
build="${1:-build-fuzz}"
seconds="${2:-300}"
here="$(cd "$(dirname "$0")/.." && pwd)"
only="${FUZZ_TARGETS:-}"
for bin in "$build"/bin/fuzz_*; do
  name="$(basename "$bin")"
  if [ -n "$only" ] && ! grep -qw "$name" <<<"$only"; then continue; fi
  out="$here/fuzz-out/$name"
  mkdir -p "$out/corpus" "$out/artifacts"
  seeds="$here/fuzz/corpus/$name"
  [ -d "$seeds" ] || seeds=""
  echo "== $name for ${seconds}s"
  "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$out/artifacts/" "$out/corpus" $seeds 2>&1 | tail -n 15 | tee "$out/last-run.txt"
done
