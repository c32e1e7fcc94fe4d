#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main program in a folder of its
# own (run/), which becomes its start folder: registry, settings and store live there.
# On first use the folder gets "config.ini" with a local login ("[Login]",
# "LocalLogin=1"; an existing file is never overwritten) and a store prepared by one
# designer data start, so that "user" can log in. The program needs a display; SIGTERM
# or Ctrl+C end it as a confirmed exit does.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/deps.sh"
"$root/tools/build.sh"
build="${ZN_BUILD_DIR:-$root/build}"
# The program shows its windows on a display; without one, say how to get one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "zenbar needs a display (DISPLAY is not set). Run it on a virtual X server:" >&2
  echo '    xvfb-run -a -s "-screen 0 1280x1024x24" tools/run.sh' >&2
  exit 2
fi
mkdir -p "$root/run"
cd "$root/run"
# The settings come last, once the store is there: a preparation that failed leaves no
# "config.ini", so the next run prepares again.
if [ ! -f config.ini ]; then
  "$build/bin/znhost_prepare"
  printf '[Login]\nLocalLogin=1\n' >config.ini.new
  mv config.ini.new config.ini
fi
exec "$build/bin/zenbar" "$@"
