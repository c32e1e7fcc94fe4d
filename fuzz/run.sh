#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for the given number of
# seconds (default 60) from its seeds in fuzz/corpus/<target>/, then prints the runs and
# findings of each target. Not part of the test command.
#
#   fuzz/run.sh [seconds] [target...]
#
# ZN_FUZZ_PARALLEL (default 4) targets run at once, each in one process; ZN_JOBS sets
# the build's parallelism. New inputs that a run finds go to build-fuzz/corpus/<target>/
# (kept between runs, not committed); findings (crash-*, leak-*, timeout-*, oom-*) go to
# build-fuzz/findings/<target>/, and a finding ends the run of its target. Replay one
# with: build-fuzz/fuzz_<target> <file>.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZN_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
shift || true
all=(cellobj_buffer cellobj_file cell_stream hex_cell decompress route registry container ini
  store_bank store_journal transport_frames ds_primitives ds_str_tree ds_script_values
  ds_selection ds_group_reply ds_report_row server_frames login_commands update_commands console_frames
  console_receive fr_frames device_commands
  images metadata value_blocks atom_texts value_templates script object_xml image_cells
  web_request control_blocks bzip2_stream passport_file script_xml
  image_jpeg image_png image_bmp image_ico image_zni)
# Targets whose allocations are bounded otherwise than by the default: a frame of the
# transport is at most 8 MB, and so is every block of the data-source protocol; a picture
# may hold up to kMaxImagePixels pixels of 4 bytes (128 MB), also inside the stored block
# of an image container. A request target is at most 8 KB, so nothing the gateway's
# readers allocate comes near the smallest limit (1 MB).
declare -A malloc_limit=([transport_frames]=16 [ds_primitives]=64 [ds_str_tree]=64
  [ds_script_values]=64 [ds_selection]=64 [ds_group_reply]=64 [ds_report_row]=64 [server_frames]=64 [login_commands]=64 [update_commands]=64
  [console_frames]=64 [console_receive]=16 [fr_frames]=16 [device_commands]=16
  [image_cells]=320 [image_jpeg]=320 [image_png]=320 [image_bmp]=320 [image_ico]=320
  [image_zni]=320 [web_request]=1 [control_blocks]=320 [bzip2_stream]=128)
declare -A rss_limit=([ds_primitives]=512 [ds_str_tree]=512 [ds_script_values]=512
  [ds_selection]=512 [ds_group_reply]=512 [ds_report_row]=512 [server_frames]=512
  [login_commands]=512 [update_commands]=512 [console_frames]=512)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
parallel="${ZN_FUZZ_PARALLEL:-4}"

# clang with libFuzzer's runtime (Debian: clang, and libclang-rt-14-dev beside it).
has_fuzzer() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local probe
  probe="$(mktemp -d)"
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/probe.cpp"
  local ok=0
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
    2>/dev/null || ok=1
  rm -rf "$probe"
  return $ok
}
if ! has_fuzzer; then
  "$root/tools/deps.sh"
  echo "Installing: clang libclang-rt-14-dev"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev
  has_fuzzer || { echo "clang cannot build libFuzzer targets" >&2; exit 1; }
fi
"$root/tools/deps.sh"

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --parallel "${ZN_JOBS:-$(nproc)}"

run_one() {
  local t="$1"
  local corpus="$build/corpus/$t" findings="$build/findings/$t" log="$build/logs/$t.log"
  mkdir -p "$corpus" "$findings" "$build/logs"
  # -timeout: an input that takes longer is an endless loop; -malloc_limit_mb: a single
  # allocation that large is an unbounded size taken from the input.
  "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -max_len=16384 \
    -malloc_limit_mb="${malloc_limit[$t]:-512}" -rss_limit_mb="${rss_limit[$t]:-2048}" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "$root/fuzz/corpus/$t" >"$log" 2>&1 || true
}

running=0
for t in "${targets[@]}"; do
  [ -f "$root/fuzz/$t.cpp" ] || { echo "no such target: $t" >&2; exit 2; }
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

printf '%-16s %14s %9s  %s\n' target runs findings "finding files"
total=0
for t in "${targets[@]}"; do
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -1)"
  files=$(find "$build/findings/$t" -maxdepth 1 -type f \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
  count=0
  [ -n "$files" ] && count=$(echo "$files" | wc -l)
  total=$((total + count))
  printf '%-16s %14s %9s  %s\n' "$t" "${runs:-?}" "$count" "$(echo $files | sed "s|$build/||g")"
done
[ "$total" -eq 0 ]
