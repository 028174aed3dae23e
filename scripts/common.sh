# Shared by scripts/test, scripts/demo and scripts/bench: configure and build.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TESSALY_BUILD_DIR:-$ROOT/build}"
JOBS="${TESSALY_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# The stand-in server's test CA lives in the build folder; the build trusts it
# (as an extra CA, with certificates still verified) for the tests and the demo.
#
# _tessaly_build_in DIR [first-configure options] -- [configure options] -- [build arguments]
_tessaly_build_in() {
  local dir="$1"; shift
  local first=() configure=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do first+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do configure+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  mkdir -p "$dir"
  /usr/bin/python3 "$ROOT/tools/standin/standin.py" --make-ca "$dir/test-ca" >/dev/null
  local launcher=()
  # A compiler cache, when the machine has one, makes rebuilds of other
  # checkouts of the same tree cheap; the build does not depend on it. The
  # precompiled headers are rebuilt with every configuration, so the cache
  # compares their contents, not their times.
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  fi
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja "${first[@]}" "${launcher[@]}" \
      -DTESSALY_EXTRA_CA_FILE="$dir/test-ca/ca.pem" "${configure[@]}" >/dev/null
  else
    cmake -S "$ROOT" -B "$dir" -DTESSALY_EXTRA_CA_FILE="$dir/test-ca/ca.pem" "${configure[@]}" >/dev/null
  fi
  cmake --build "$dir" --parallel "$JOBS" "$@"
}

# The build of the tests, the demo and the benchmarks. Arguments go to cmake.
tessaly_build() {
  _tessaly_build_in "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -- "$@" --
}

# The program alone (TessalyAi and the libraries it loads), as the demo runs
# it, with no tests or benchmarks. Arguments go to cmake.
tessaly_build_program() {
  _tessaly_build_in "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -- "$@" -- --target TessalyAi
}

# The same build, making only the named targets (e.g. app unit_tst_json).
tessaly_build_targets() {
  _tessaly_build_in "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -- -DTESSALY_WERROR=ON -- --target "$@"
}

# The checked build: clang with AddressSanitizer and UndefinedBehaviorSanitizer,
# Debug, with the fuzz targets and without views and benchmarks, in its own
# folder. Without arguments it makes what its run needs (the unit and
# integration tests, the fuzz targets); arguments go to the build instead
# (e.g. --target fuzz_sse).
CHECKED_BUILD="${TESSALY_CHECKED_BUILD_DIR:-$ROOT/build-fuzz}"
tessaly_checked_build() {
  local targets=("$@")
  [ ${#targets[@]} -gt 0 ] || targets=(--target checked_tests)
  _tessaly_build_in "$CHECKED_BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
    -DTESSALY_BUILD_FUZZ=ON -DTESSALY_BUILD_VIEWS=OFF -DTESSALY_BUILD_BENCH=OFF \
    -DTESSALY_QML_CACHEGEN=OFF -- -- "${targets[@]}"
}

# What the sanitizers report and how: every finding stops the program, and
# the leak checker skips only the system's and Qt's own caches.
tessaly_sanitizer_env() {
  export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
  export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
}
