# Sourced by the benchmarks that measure an earlier commit beside this tree:
# exports commit REF's tree into build/bench-main/ (again only when REF names
# another commit; the same layout as the build here, so the shared compiler
# cache serves what did not change) and configures its build. Sets
# before_dir and before_commit.
#
#   before_tree REF
before_tree() {
  before_dir=build/bench-main
  before_commit=$(git rev-parse "$1")
  if [ "$(cat "$before_dir/.commit" 2>/dev/null)" != "$before_commit" ]; then
    rm -rf "$before_dir"
    mkdir -p "$before_dir"
    git archive "$before_commit" | tar -x -C "$before_dir"
    echo "$before_commit" > "$before_dir/.commit"
  fi
  if [ ! -f "$before_dir/build/build.ninja" ]; then
    cmake -S "$before_dir" -B "$before_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_WERROR=ON \
      >/dev/null
  fi
}
