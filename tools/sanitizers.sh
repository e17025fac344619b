#!/usr/bin/env bash
# What CI runs after the Release suite: the whole test suite built and run once with
# AddressSanitizer and UndefinedBehaviorSanitizer and once with ThreadSanitizer, each in a
# directory of its own (build-asan, build-tsan). No benchmarks, no demo. Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# Test programs run at build time too (test discovery, the LV2 manifest), so the options are set first.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan-suppressions.txt"

# Object files are shared between checkouts through ccache: paths inside them are made relative
# and the working directory is left out of the hash (debug info only names files).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

flags="-O1 -g1 -DNDEBUG"
for variant in asan:address,undefined tsan:thread; do
    dir="build-${variant%%:*}"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEQ_SANITIZE="${variant#*:}" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags"
    # JUCE's LV2 helper, run by the build to write the bundle's description, loads the plug-in
    # with dlopen; GCC 12's LeakSanitizer then misreads that thread's dynamic TLS on this glibc and
    # crashes in its own tracer at exit. The build leaves TLS out of the leak scan; the tests do not.
    LSAN_OPTIONS=use_tls=0 cmake --build "$dir" -j"$(nproc)" --target orveq_tests
    # Under TSan the Standalone runs too slowly for the window test's real double-click; the
    # package is built from the Release tree only.
    skip="^package$"
    [ "${variant%%:*}" = tsan ] && skip="^package$|standalone_window|standalone_jack"
    ctest --test-dir "$dir" --output-on-failure ${skip:+-E "$skip"}
done
