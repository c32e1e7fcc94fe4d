#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main program in a folder of its
# own (run/), which becomes its start folder: registry, settings and store live there.
# The program needs an X display; SIGTERM or Ctrl+C end it as closing its window does.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The program shows its windows on an X display; without one, say how to get one.
if [ -z "${DISPLAY:-}" ]; then
  echo "zenbar needs an X display (DISPLAY is not set). Run it under a virtual X server:" >&2
  echo "    xvfb-run -a tools/run.sh" >&2
  exit 1
fi
"$root/tools/deps.sh"
"$root/tools/build.sh"
build="${ZN_BUILD_DIR:-$root/build}"
mkdir -p "$root/run"
cd "$root/run"
exec "$build/bin/zenbar" "$@"
