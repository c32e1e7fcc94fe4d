#!/bin/sh
# The engine program's start-up in a folder of its own: a missing registry file is
# created; a foreign one ends the start-up with a non-zero exit and without a word, and
# stays as it was.
set -eu
zenbar="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$zenbar" >out 2>err || fail "the first start ended with $?"
[ "$(stat -c %s zn.znr)" = 10240 ] || fail "zn.znr was not created with 10240 bytes"

rm -f zn.znr out err
printf 'not a registry file' >zn.znr
cp zn.znr before
if "$zenbar" >out 2>err; then fail "a foreign registry file did not stop the start-up"; fi
[ -s out ] && fail "the abandoned start-up wrote: $(cat out)"
[ -s err ] && fail "the abandoned start-up wrote: $(cat err)"
cmp -s zn.znr before || fail "the foreign registry file was changed"
echo ok
