#!/usr/bin/env bash
# Turns the GUI tests' screenshots (BMP, as the driver saves them) into PNG files.
set -uo pipefail
dir=$1
command -v convert >/dev/null || exit 0
find "$dir" -name '*.bmp' -print0 | while IFS= read -r -d '' bmp; do
  convert "$bmp" -alpha off "${bmp%.bmp}.png" && rm -f "$bmp"
done
exit 0
