#!/usr/bin/env bash
# Prepares the package folder variants of the GUI tests from the assembled package and maps
# them as drives: Q: has no zeb.cfg, Version.txt or readme.txt; R: has an empty readme.txt;
# S: a long firmware version.
set -euo pipefail
state=$1 package=$2
make_variant() {
  local dir=$state/packages/$1 drive=$2
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -r "$package"/. "$dir"/
  ln -sfn "$dir" "$state/prefix/dosdevices/$drive:"
}
make_variant bare q
rm -f "$state/packages/bare/zeb.cfg" "$state/packages/bare/Version.txt" "$state/packages/bare/readme.txt"
make_variant empty-readme r
: >"$state/packages/empty-readme/readme.txt"
# S: has a firmware version longer than the 19 characters the program keeps.
make_variant long-version s
printf 'OEM Version = 0123456789ABCDEFGHIJKLMNOP\r\n' >"$state/packages/long-version/Version.txt"
