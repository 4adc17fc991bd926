#!/usr/bin/env bash
# GUI test of the diskette set under Wine, end to end: the real program runs from a copy of the
# sample package with a third diskette added, a fake diskette drive holds the three diskettes of
# the set one after another (and a drive for 720 KB diskettes only is not offered). The set is
# written from the main dialog with screenshots of the drive selection, the per-diskette prompt
# and the copy progress; afterwards the first diskette must boot in the PC emulator and print the
# sample package's line, and every diskette must be a clean FAT volume with its section's files.
#   gui-diskettes.sh WINEENV STATE WINE_BIN PACKAGE WORK SHOTS BOOT_CHECK
set -euo pipefail
wineenv=$1 state=$2 bin=$3 package=$4 work=$5 shots=$6 bootcheck=$7
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
title="Sample Server Firmware Update A05"
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null

rm -rf "$work"
mkdir -p "$work" "$shots"
pkg=$work/pkg
mkdir -p "$pkg"
cp -r "$package"/. "$pkg"/
P=$(winpath "$pkg")
printf '\n[Disk3]\n; the third diskette: the diagnostics\nRoot = DIAGS\n' >>"$pkg/zeb.cfg"

d1=$work/diskette1.img d2=$work/diskette2.img d3=$work/diskette3.img
cat >"$work/scenario.txt" <<SCENARIO
A: diskette image=$(winpath "$d1") then=$(winpath "$d2"),$(winpath "$d3") write-delay-ms=40
B: diskette image=$(winpath "$work/b720.img") media-types=720k
SCENARIO

# Each diskette: its prompt, the copy under the progress window, then the next prompt.
steps=()
for n in 1 2 3; do
  steps+=(window "Create Diskette Set"
          text 1022 "Ready to create diskette $n of 3 ..."
          text 1021 "Please insert a blank 1.44 MB diskette in the selected diskette drive (A:), and then click OK to continue."
          text 1018 "WARNING - All data on the diskette will be erased!")
  [ $n = 1 ] && steps+=(colour 1018 FF0000 4 shot diskette-prompt)
  steps+=(click 1
          window "Copy Progress - Diskette $n of 3")
  [ $n = 2 ] && steps+=(sleep 300 shot copy-progress)
  steps+=(gone "Copy Progress - Diskette $n of 3")
done

ZEB_FAKE_DEVICES=$(winpath "$work/scenario.txt") ZEB_SHOTS=$(winpath "$shots") \
  "$wineenv" run "$state" "$bin/zebdrive.exe" \
  run "$P\\zeb.exe" - \
  window "$title" \
  click 1003 \
  window "Create Bootable Diskette Set" \
  enabled 1 1 \
  shot drive-selection \
  click 1 \
  "${steps[@]}" \
  window "Success!" \
  text 65535 "The diskette set was successfully created." \
  shot success \
  click 1 \
  window "$title" \
  count "Create Diskette Set" 0 \
  click 1045 \
  exit 0

if ls "$pkg"/~ZN* >/dev/null 2>&1; then echo "temporary image left behind"; exit 1; fi
[ ! -s "$work/b720.img" ] || { echo "the 720 KB drive was written"; exit 1; }

# files IMAGE: the names in the diskette's root, sorted.
files() { mdir -b -i "$1" :: | sed 's|^::/||' | sort | tr '\n' ' '; }
expect_files() {
  local image=$1 expected=$2 got
  fsck.fat -n "$image" >"$work/fsck.txt" 2>&1 || { cat "$work/fsck.txt"; echo "fsck.fat: $image"; exit 1; }
  [ "$(stat -c %s "$image")" = 1474560 ] || { echo "$image is not a 1.44 MB diskette"; exit 1; }
  got=$(files "$image")
  [ "$got" = "$expected" ] || { echo "$image holds '$got', expected '$expected'"; exit 1; }
}
same_file() {
  mtype -i "$1" "::$2" | cmp - "$3" || { echo "$2 on $1 differs from $3"; exit 1; }
}
expect_files "$d1" "FWINFO.TXT UPDATE.BAT "
expect_files "$d2" "NOTES.TXT "
expect_files "$d3" "DIAGS.TXT VORNDIAG.INI "
same_file "$d1" UPDATE.BAT "$pkg/MEDIA/UPDATE.BAT"
same_file "$d2" NOTES.TXT "$pkg/EXTRA/NOTES.TXT"
same_file "$d3" VORNDIAG.INI "$pkg/DIAGS/VORNDIAG.INI"
echo "boot floppy $d1"
"$bootcheck" floppy "$d1"
echo "diskette set written, first diskette booted"
