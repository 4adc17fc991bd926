#!/usr/bin/env bash
# GUI test of the diagnostic partition update under Wine, end to end: the real program runs from
# a copy of the sample package whose UP\sysgraft.ini points the partition tool at a disk image
# with a diagnostic partition (FAT16, type 0xDE, made and filled with dosfstools and mtools).
#  - no diagnostic partition on the disk, and test mode without C:\UP: "Update not possible";
#  - snapshot mode (updebug): the confirmation, the progress window with the partition icon and
#    the success box, with screenshots; afterwards the partition is checked with fsck.fat -n and
#    mtools, and the BEFORE, DELETE and AFTER snapshots under C:\UPDEBUG with their contents.
#  - test mode (uptest) with C:\UP standing in for the partition: the same update through the
#    command interpreter.
#   gui-update.sh WINEENV STATE WINE_BIN PACKAGE WORK SHOTS
set -euo pipefail
wineenv=$1 state=$2 bin=$3 package=$4 work=$5 shots=$6
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
title="Sample Server Firmware Update A05"
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null
start=63 sectors=16384

rm -rf "$work"
mkdir -p "$work" "$shots"
pkg=$work/pkg
mkdir -p "$pkg"
cp -r "$package"/. "$pkg"/
P=$(winpath "$pkg")
disk=$work/disk.img
printf '[sysgraft]\r\nDisk = %s\r\n' "$(winpath "$disk")" >"$pkg/UP/sysgraft.ini"
part="$disk@@$((start * 512))"

# mkdisk TYPE: a disk whose one partition (of that type) holds a FAT16 volume with the installed
# diagnostics A01 in \DIAGS, an old program there and an old file in the root.
mkdisk() {
  rm -f "$disk"
  truncate -s $(((start + sectors) * 512)) "$disk"
  python3 - "$disk" "$1" "$start" "$sectors" <<'PY'
import struct, sys
path, ptype, start, count = sys.argv[1], int(sys.argv[2], 0), int(sys.argv[3]), int(sys.argv[4])
entry = struct.pack('<B3sB3sII', 0x80, b'\xff\xff\xfe', ptype, b'\xff\xff\xfe', start, count)
with open(path, 'r+b') as f:
    f.seek(0x1BE); f.write(entry)
    f.seek(0x1FE); f.write(b'\x55\xaa')
PY
  mkfs.fat -F 16 -s 2 -n DIAGPART --offset=$start -h $start "$disk" $((sectors / 2)) >/dev/null
  printf '[DiagVersion]\r\nA01\r\n' >"$work/old.ini"
  printf 'old diagnostics\r\n' >"$work/olddiag.exe"
  mmd -i "$part" ::DIAGS
  mcopy -i "$part" "$work/old.ini" ::DIAGS/VORNDIAG.INI
  mcopy -i "$part" "$work/olddiag.exe" ::DIAGS/OLDDIAG.EXE
  mcopy -i "$part" "$work/olddiag.exe" ::DIAGS.OLD
}

# drive CASE STEPS...: one run of the driver.
drive() {
  local name=$1
  shift
  mkdir -p "$shots/$name"
  echo "--- $name"
  ZEB_SHOTS=$(winpath "$shots/$name") "$wineenv" run "$state" "$bin/zebdrive.exe" "$@"
}
not_possible="Update not possible - No Diagnostic Utility Partition was found or there was an error accessing the partition!"

# --- a disk without a diagnostic partition ----------------------------------------------------
mkdisk 0x06
drive no_partition \
  run "$P\\zeb.exe" - \
  window "$title" \
  click 1005 \
  window "Warning" \
  text 65535 "$not_possible" \
  shot no-partition \
  click 1 \
  gone "Warning" \
  count "Update Diagnostic Partition" 0 \
  window "$title" \
  click 1045 \
  exit 0

# --- test mode without the folder C:\UP that stands for the partition -------------------------
drive_c=$state/prefix/drive_c
if [ -e "$drive_c/UP" ] || [ -e "$drive_c/up" ]; then
  echo "C:\\UP exists in the Wine prefix; test mode cannot be checked without it"; exit 1
fi
drive uptest_no_folder \
  run "$P\\zeb.exe" "uptest" \
  window "$title" \
  click 1005 \
  window "Warning" \
  text 65535 "$not_possible" \
  click 1 \
  gone "Warning" \
  window "$title" \
  click 1045 \
  exit 0

# --- snapshot mode: the update with BEFORE, DELETE and AFTER copies ----------------------------
mkdisk 0xDE
# A snapshot folder left from an earlier run: its files go.
rm -rf "$drive_c/UPDEBUG"
mkdir -p "$drive_c/UPDEBUG/BEFORE"
echo stale >"$drive_c/UPDEBUG/BEFORE/STALE.TXT"
drive updebug \
  run "$P\\zeb.exe" "updebug" \
  window "$title" \
  click 1005 \
  window "Update Diagnostic Partition" \
  text 1042 "This option will update the diagnostic partition on this computer to version D2.1.0 from version A01." \
  text 1044 "WARNING - Do not logoff or shutdown Windows until the update is complete!" \
  colour 1044 FF0000 4 \
  shot update-dialog \
  click 1 \
  window "Diagnostic Partition Update Progress" \
  sleep 700 \
  shot update-progress \
  window "Success!" \
  text 65535 "The diagnostic partition was successfully updated." \
  shot success \
  click 1 \
  gone "Update Diagnostic Partition" \
  window "$title" \
  click 1045 \
  exit 0

# The partition: clean, the old files gone, the package's diagnostics in \DIAGS.
dd if="$disk" of="$work/partition.img" bs=512 skip=$start count=$sectors status=none
fsck.fat -n "$work/partition.img" >"$work/fsck.txt" 2>&1 || { cat "$work/fsck.txt"; echo "fsck.fat found faults"; exit 1; }
# listing FOLDER: the names in a partition folder, sorted; folders end in a backslash.
listing() { mdir -b -i "$part" "::$1" | sed -E 's|/$|\\|; s|.*/||' | sort | tr '\n' ' '; }
check() { [ "$2" = "$3" ] || { echo "$1: '$2', expected '$3'"; exit 1; }; }
check "partition root" "$(listing /)" "DIAGS\\ "
check "partition \\DIAGS" "$(listing /DIAGS)" "DIAGS.TXT VORNDIAG.INI "
mtype -i "$part" ::DIAGS/VORNDIAG.INI | cmp - "$pkg/DIAGS/VORNDIAG.INI" || { echo "VORNDIAG.INI differs"; exit 1; }
mtype -i "$part" ::DIAGS/DIAGS.TXT | cmp - "$pkg/DIAGS/DIAGS.TXT" || { echo "DIAGS.TXT differs"; exit 1; }

# The snapshots: before the deletions, after them, after the copies.
files() { (cd "$drive_c/UPDEBUG/$1" && find . -maxdepth 1 -type f -printf '%f\n' | tr a-z A-Z | sort | tr '\n' ' '); }
check "BEFORE" "$(files BEFORE)" "DIAGS.OLD "
check "BEFORE\\DIAGS" "$(files BEFORE/DIAGS)" "OLDDIAG.EXE VORNDIAG.INI "
check "DELETE" "$(files DELETE)" ""
check "DELETE\\DIAGS" "$(files DELETE/DIAGS)" "VORNDIAG.INI "
check "AFTER" "$(files AFTER)" ""
check "AFTER\\DIAGS" "$(files AFTER/DIAGS)" "DIAGS.TXT VORNDIAG.INI "
grep -q A01 "$drive_c"/UPDEBUG/BEFORE/DIAGS/[Vv][Oo][Rr][Nn][Dd][Ii][Aa][Gg].[Ii][Nn][Ii] || { echo "BEFORE holds no A01 version file"; exit 1; }
grep -q D2.1.0 "$drive_c"/UPDEBUG/AFTER/DIAGS/[Vv][Oo][Rr][Nn][Dd][Ii][Aa][Gg].[Ii][Nn][Ii] || { echo "AFTER holds no D2.1.0 version file"; exit 1; }
[ ! -e "$pkg/UP/oldver.ini" ] || { echo "UP\\oldver.ini left behind"; exit 1; }
rm -rf "$drive_c/UPDEBUG"

# --- test mode: the same update on the folder C:\UP through the command interpreter -----------
trap 'rm -rf "$drive_c/UP"' EXIT
mkdir -p "$drive_c/UP/DIAGS"
printf '[DiagVersion]\r\nA01\r\n' >"$drive_c/UP/DIAGS/VORNDIAG.INI"
printf 'old diagnostics\r\n' >"$drive_c/UP/DIAGS/OLDDIAG.EXE"
printf 'old diagnostics\r\n' >"$drive_c/UP/DIAGS.OLD"
drive uptest \
  run "$P\\zeb.exe" "uptest" \
  window "$title" \
  click 1005 \
  window "Update Diagnostic Partition" \
  text 1042 "This option will update the diagnostic partition on this computer to version D2.1.0 from version A01." \
  click 1 \
  window "Success!" \
  text 65535 "The diagnostic partition was successfully updated." \
  click 1 \
  gone "Update Diagnostic Partition" \
  window "$title" \
  click 1045 \
  exit 0
up_files() { (cd "$drive_c/UP/$1" && find . -maxdepth 1 -type f -printf '%f\n' | tr a-z A-Z | sort | tr '\n' ' '); }
check "C:\\UP" "$(up_files .)" ""
check "C:\\UP\\DIAGS" "$(up_files DIAGS)" "DIAGS.TXT VORNDIAG.INI "
cmp "$drive_c/UP/DIAGS/"[Vv][Oo][Rr][Nn][Dd][Ii][Aa][Gg].[Ii][Nn][Ii] "$pkg/DIAGS/VORNDIAG.INI" || { echo "C:\\UP\\DIAGS\\VORNDIAG.INI differs"; exit 1; }
echo "partition updated in snapshot mode and in test mode, and checked"
