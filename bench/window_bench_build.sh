# Sourced by the window benchmarks: checks for the virtual display and builds
# a benchmark's driver with the full build (the desktop layer and the
# embedded interface, which needs the interface's packages).
#
#   window_bench_build NAME TARGET
window_bench_build() {
  local name=$1 target=$2
  command -v xvfb-run >/dev/null 2>&1 || {
    printf '%s: xvfb-run is needed (apt-get install xvfb xauth)\n' "$name" >&2
    exit 1
  }
  if [ ! -d ui/node_modules ]; then
    printf "%s: installing the interface's npm packages\n" "$name" >&2
    (cd ui && npm ci --no-audit --no-fund)
  fi
  if [ ! -f build/build.ninja ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_WERROR=ON >/dev/null
  fi
  cmake --build build --target "$target" >/dev/null
}
