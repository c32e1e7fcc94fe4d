#!/usr/bin/env bash
# Installs what is missing, checks the include levels of the tree, builds everything and
# runs every test under ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/deps.sh"
# An include from a lower folder into a higher one fails before anything is built.
python3 "$root/tools/check-layers.py" --root "$root"
"$root/tools/build.sh"
build="${ZN_BUILD_DIR:-$root/build}"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
