#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main program in a folder of its
# own (run/), which becomes its start folder: registry, settings and store live there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/deps.sh"
"$root/tools/build.sh"
build="${ZN_BUILD_DIR:-$root/build}"
mkdir -p "$root/run"
cd "$root/run"
exec "$build/bin/zenbar" "$@"
