# Sourced by the build scripts after setting $root: a compiler cache when
# one is installed and its folder is writable, shared by every checkout of
# this machine (paths below the checkout are hashed relative to it).
cmake_cache_args=()
if command -v ccache >/dev/null 2>&1; then
  cache_dir=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
  if mkdir -p "$cache_dir" 2>/dev/null && [ -w "$cache_dir" ]; then
    export CCACHE_DIR=$cache_dir CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
    cmake_cache_args=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
fi
