# Shared by scripts/test, scripts/demo and scripts/bench: configure and build.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TESSALY_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc 2>/dev/null || echo 2)"

# The stand-in server's test CA lives in the build folder; the build trusts it
# (as an extra CA, with certificates still verified) for the tests and the demo.
tessaly_build() {
  mkdir -p "$BUILD"
  /usr/bin/python3 "$ROOT/tools/standin/standin.py" --make-ca "$BUILD/test-ca" >/dev/null
  local launcher=()
  # A compiler cache, when the machine has one, makes rebuilds of other
  # checkouts of the same tree cheap; the build does not depend on it.
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
      -DTESSALY_EXTRA_CA_FILE="$BUILD/test-ca/ca.pem" "$@" >/dev/null
  else
    cmake -S "$ROOT" -B "$BUILD" -DTESSALY_EXTRA_CA_FILE="$BUILD/test-ca/ca.pem" "$@" >/dev/null
  fi
  cmake --build "$BUILD" --parallel "$JOBS"
}
