# Sourced by the build scripts: compiles through ccache (installed by
# scripts/install-deps.sh for the test and Windows builds), so a fresh clone
# builds what an earlier clone of this machine built from the cache.
# Sets `compiler_cache`, the arguments that give cmake the launcher.
compiler_cache=()
if command -v ccache >/dev/null; then
  # Paths inside the clone are hashed relative to it, and the folder a build
  # runs in is left out of the hash of objects with debug information, so
  # another clone hits.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
  compiler_cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
