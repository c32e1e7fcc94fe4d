#!/usr/bin/env bash
# Installs what is missing, checks the include levels and the text literals of the tree,
# builds everything and runs every test under ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/deps.sh"
# An include from a lower folder into a higher one fails before anything is built.
python3 "$root/tools/check-layers.py" --root "$root"
# So does a Russian string literal of the product that would compile to UTF-8 bytes.
python3 "$root/tools/check-literals.py" --root "$root"
"$root/tools/build.sh"
build="${ZN_BUILD_DIR:-$root/build}"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
