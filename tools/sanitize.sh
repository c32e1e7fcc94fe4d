#!/usr/bin/env bash
# Configures (once), builds and runs the whole ctest suite under one sanitizer, in a build
# folder of its own beside build/: "thread" (ThreadSanitizer, build-tsan/) or "address"
# (AddressSanitizer with UndefinedBehaviorSanitizer and leak checking, build-asan/).
# Warnings do not fail this build: the sanitizers make the compiler warn where the normal
# build does not. Sanitizer reports go to the test output and fail the test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
case "${1:-}" in
  thread)
    build="$root/build-tsan"
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    links="-fsanitize=thread"
    export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=0 second_deadlock_stack=1}"
    ;;
  address)
    build="$root/build-asan"
    flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
    links="-fsanitize=address,undefined"
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
    ;;
  *)
    echo "usage: $0 thread|address" >&2
    exit 2
    ;;
esac
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZN_WERROR=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$links" -DCMAKE_SHARED_LINKER_FLAGS="$links"
fi
cmake --build "$build" --parallel "${ZN_JOBS:-$(nproc)}"
ctest --test-dir "$build" --output-on-failure --parallel "${ZN_TEST_JOBS:-4}" --timeout 600
