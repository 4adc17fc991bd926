#!/usr/bin/env bash
# GUI test of the image file, CD and USB flash drive options under Wine, end to end: the real
# program runs from a copy of the sample package with fake devices behind it (USB disks and a
# CD writer backed by files), each option is driven from the main dialog with screenshots, and
# every medium made (HDD and diskette image files, ISO file, burned disc, USB disk) is booted in
# the PC emulator, which must print the sample package's line.
#   gui-media.sh WINEENV STATE WINE_BIN PACKAGE WORK SHOTS BOOT_CHECK
set -euo pipefail
wineenv=$1 state=$2 bin=$3 package=$4 work=$5 shots=$6 bootcheck=$7
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
title="Sample Server Firmware Update A05"

rm -rf "$work"
mkdir -p "$work" "$shots"
pkg=$work/pkg
mkdir -p "$pkg"
cp -r "$package"/. "$pkg"/
P=$(winpath "$pkg")

# drive CASE SCENARIO-TEXT STEPS...: one run of the driver with the case's fake devices.
drive() {
  local name=$1 scenario=$2
  shift 2
  mkdir -p "$shots/$name" "$work/$name"
  printf '%s\n' "$scenario" >"$work/$name/scenario.txt"
  echo "--- $name"
  ZEB_FAKE_DEVICES=$(winpath "$work/$name/scenario.txt") ZEB_SHOTS=$(winpath "$shots/$name") \
    "$wineenv" run "$state" "$bin/zebdrive.exe" "$@"
}
boot() {
  echo "boot $1 $2"
  "$bootcheck" "$1" "$2"
}

writer="W: cdwriter vendor=ACME product=\"DiscWriter 52X\" medium=blank-cdr disc=$(winpath "$work/disc.img")"

# --- image dialog: hard drive image, the type buttons put their defaults back ---------------
drive image_hdd "$writer" \
  run "$P\\zeb.exe" - \
  window "$title" \
  click 1001 \
  window "Create a Bootable Image" \
  text 1015 "$P\\SRV_A05_HDD.img" \
  enabled 1043 1 \
  click 1043 \
  text 1015 "$P\\SRV_A05_FD.img" \
  click 1041 \
  text 1015 "$P\\SRV_A05_HDD.img" \
  shot image-dialog \
  click 1014 \
  window "Select Location for the Image File" \
  shot browse \
  key escape \
  gone "Select Location for the Image File" \
  window "Create a Bootable Image" \
  text 1015 "$P\\SRV_A05_HDD.img" \
  click 1 \
  window "Success!" \
  text 65535 "The image file was successfully created." \
  shot success \
  click 1 \
  gone "Create a Bootable Image" \
  window "$title" \
  click 1045 \
  exit 0
boot hdd "$pkg/SRV_A05_HDD.img"

# --- image dialog: diskette image ------------------------------------------------------------
drive image_diskette "$writer" \
  run "$P\\zeb.exe" - \
  window "$title" \
  click 1001 \
  window "Create a Bootable Image" \
  click 1043 \
  text 1015 "$P\\SRV_A05_FD.img" \
  click 1 \
  window "Success!" \
  click 1 \
  gone "Create a Bootable Image" \
  window "$title" \
  click 1045 \
  exit 0
boot floppy "$pkg/SRV_A05_FD.img"

# --- No to the overwrite question: the file stays as it was ----------------------------------
before=$(md5sum <"$pkg/SRV_A05_HDD.img")
drive image_keep "$writer" \
  run "$P\\zeb.exe" - \
  window "$title" \
  click 1001 \
  window "Create a Bootable Image" \
  click 1 \
  window "File Exists" \
  text 65535 "The file $P\\SRV_A05_HDD.img already exists. Do you want to replace it?" \
  shot replace-question \
  click 7 \
  gone "File Exists" \
  gone "Create a Bootable Image" \
  window "$title" \
  click 1045 \
  exit 0
[ "$(md5sum <"$pkg/SRV_A05_HDD.img")" = "$before" ] || { echo "the kept file changed"; exit 1; }

# --- Yes to the overwrite question: the new image takes the old file's place; a name with a
# double quote (which would split the image tool's argument) is refused before the tool runs --
size=$(stat -c %s "$pkg/SRV_A05_HDD.img")
echo "an older image" >"$pkg/SRV_A05_HDD.img"
drive image_replace "$writer" \
  run "$P\\zeb.exe" - \
  window "$title" \
  click 1001 \
  window "Create a Bootable Image" \
  click 1 \
  window "File Exists" \
  click 6 \
  window "Success!" \
  click 1 \
  gone "Create a Bootable Image" \
  window "$title" \
  click 1001 \
  window "Create a Bootable Image" \
  settext 1015 "$P\\a\" -x \"b.img" \
  click 1 \
  window "Error" \
  text 65535 "The image cannot be built: the image file name contains a double quote (\")." \
  shot quote-refused \
  click 1 \
  gone "Create a Bootable Image" \
  window "$title" \
  click 1045 \
  exit 0
[ "$(stat -c %s "$pkg/SRV_A05_HDD.img")" = "$size" ] || { echo "the replaced file is not the new image"; exit 1; }
if ls "$pkg"/~ZN* >/dev/null 2>&1; then echo "temporary image left behind"; exit 1; fi

# --- CD dialog: ISO file ---------------------------------------------------------------------
drive cd_iso "$writer" \
  run "$P\\zeb.exe" - \
  window "$title" \
  click 1002 \
  window "Create Bootable CD Image" \
  text 1016 "$P\\SRV_A05.iso" \
  enabled 1029 1 \
  shot cd-dialog \
  click 1 \
  window "Success!" \
  text 65535 "The CD ISO image file was successfully created." \
  click 1 \
  gone "Create Bootable CD Image" \
  window "$title" \
  click 1045 \
  exit 0
boot cd "$pkg/SRV_A05.iso"

# --- CD dialog: burned on the fake writer; the temporary image goes away ---------------------
drive cd_burn "$writer" \
  run "$P\\zeb.exe" - \
  window "$title" \
  click 1002 \
  window "Create Bootable CD Image" \
  click 1029 \
  text 1016 "Burn CD" \
  enabled 1016 0 \
  enabled 1017 0 \
  shot burn-option \
  click 1 \
  window "Burn CD" \
  text 1032 "(W:) ACME DiscWriter 52X" \
  shot burn-dialog \
  click 1 \
  window "Success!" \
  click 1 \
  gone "Burn CD" \
  window "$title" \
  click 1045 \
  exit 0
boot cd "$work/disc.img"
if ls "$pkg"/~ZN* >/dev/null 2>&1; then echo "temporary image left behind"; exit 1; fi

# --- no CD writer: the burn option stays disabled --------------------------------------------
drive cd_no_writer "" \
  run "$P\\zeb.exe" - \
  window "$title" \
  click 1002 \
  window "Create Bootable CD Image" \
  enabled 1029 0 \
  click 2 \
  gone "Create Bootable CD Image" \
  window "$title" \
  click 1045 \
  exit 0

# --- a package without [DISKETTE] whose HDD build fails: the file the user agreed to replace is
# kept as it was (the tool wrote beside it), and nothing else is left behind --------------------
bad=$work/bad
mkdir -p "$bad"
cp -r "$package"/. "$bad"/
B=$(winpath "$bad")
sed -i '/^\[DISKETTE\]/,/^\[FLASH\]/{/^\[FLASH\]/!d}' "$bad/zeb.cfg"
sed -i 's/^Mbr = BOOT\\MBR.BIN/Mbr = BOOT\\NONE.BIN/' "$bad/zeb.cfg"
echo "an older image" >"$bad/SRV_A05_HDD.img"
drive image_failed "" \
  run "$B\\zeb.exe" - \
  window "$title" \
  click 1001 \
  window "Create a Bootable Image" \
  enabled 1043 0 \
  shot no-diskette \
  click 1 \
  window "File Exists" \
  click 6 \
  window "Image Creation Error" \
  shot tool-failed \
  click 1 \
  gone "Create a Bootable Image" \
  window "$title" \
  click 1045 \
  exit 0
[ "$(cat "$bad/SRV_A05_HDD.img")" = "an older image" ] || { echo "the failed build touched the file"; exit 1; }
if ls "$bad"/~ZN* >/dev/null 2>&1; then echo "temporary image left behind"; exit 1; fi

# --- a user who is no administrator (the fake devices answer the rights check): the notice after
# the main dialog has painted; USB and partition update stay disabled, the other options open; the
# CD dialog offers no burning, and the diskette option finds no drive it may open ---------------
nonadmin=$work/nonadmin
mkdir -p "$nonadmin"
drive not_admin "$(cat <<SCENARIO
user: standard
A: diskette image=$(winpath "$nonadmin/diskette.img")
E: removable number=1 image=$(winpath "$nonadmin/stick.img") capacity=67108864 vendor=ACME product="Flash Disk"
$writer
SCENARIO
)" \
  run "$P\\zeb.exe" - \
  window "Notice" \
  text 65535 "You must be a member of the local administrators group to access the USB flash drive or built in CD burning features of this program." \
  shot notice \
  click 1 \
  gone "Notice" \
  window "$title" \
  enabled 1000 0 \
  enabled 1005 0 \
  enabled 1001 1 \
  enabled 1002 1 \
  enabled 1003 1 \
  shot main-not-admin \
  click 1002 \
  window "Create Bootable CD Image" \
  enabled 1029 0 \
  click 2 \
  gone "Create Bootable CD Image" \
  window "$title" \
  click 1003 \
  window "Warning" \
  text 65535 "No diskette drives were found. You must connect a drive before you can continue with this option." \
  shot diskette-not-admin \
  click 1 \
  gone "Warning" \
  window "$title" \
  count "Notice" 0 \
  click 1045 \
  exit 0
for f in diskette stick; do
  if [ -s "$nonadmin/$f.img" ]; then echo "$f.img was written"; exit 1; fi
done

# --- USB: two drives with the same text among drives that must not be offered -----------------
usb=$work/usb_two
mkdir -p "$usb"
drive usb_two "$(cat <<SCENARIO
E: removable no-volume number=1 image=$(winpath "$usb/first.img") capacity=67108864 vendor=ACME product="Flash Disk"
F: removable no-volume number=2 image=$(winpath "$usb/second.img") capacity=67108864 vendor=ACME product="Flash Disk"
G: removable number=3 image=$(winpath "$usb/small.img") capacity=3000000 vendor=SMALL product=Stick
H: removable number=4 image=$(winpath "$usb/large.img") capacity=17000000000 vendor=LARGE product=Stick
I: fixed number=5 image=$(winpath "$usb/fixed.img") capacity=67108864 vendor=DISK product=Fixed
A: diskette number=6 image=$(winpath "$usb/diskette.img")
SCENARIO
)" \
  run "$P\\zeb.exe" - \
  window "$title" \
  click 1000 \
  window "Install to USB Flash Drive" \
  text 1004 "67MB - ACME Flash Disk" \
  enabled 1 1 \
  shot usb-list \
  click 1 \
  sleep 3000 \
  window "Success!" \
  text 65535 "The BIOS Update were successfully installed on the USB flash drive." \
  shot success \
  click 1 \
  gone "Install to USB Flash Drive" \
  window "$title" \
  click 1045 \
  exit 0
# The sorted list orders equal texts as the system likes: exactly one of the two was written,
# the one of the selected entry, and nothing else.
written=first untouched=second
[ -s "$usb/first.img" ] || { written=second; untouched=first; }
boot hdd "$usb/$written.img"
for f in $untouched small large fixed diskette; do
  if [ -s "$usb/$f.img" ]; then echo "$f.img was written"; exit 1; fi
done
if ls "$pkg"/~ZN* >/dev/null 2>&1; then echo "temporary image left behind"; exit 1; fi

# --- USB: a drive without a volume is locked through its drive handle (this one refuses, which
# verbose mode shows) and written all the same ------------------------------------------------
usb=$work/usb_novolume
mkdir -p "$usb"
drive usb_novolume "E: removable no-volume number=1 image=$(winpath "$usb/stick.img") capacity=16777216 vendor=ACME product=Stick lock-fails" \
  run "$P\\zeb.exe" "-verbose" \
  window "$title" \
  click 1000 \
  window "Install to USB Flash Drive" \
  text 1004 "17MB - ACME Stick" \
  click 1 \
  window "Verbose" \
  textstart 65535 "volbake.exe zeb.cfg FLASH -v\"A05\" -t32768 -i\"" \
  click 1 \
  window "Lock volume failed" \
  shot drive-lock \
  click 1 \
  sleep 1000 \
  window "Success!" \
  click 1 \
  gone "Install to USB Flash Drive" \
  window "$title" \
  click 1045 \
  exit 0
boot hdd "$usb/stick.img"

# --- USB: an 8 GB drive: the FAT16 warning, Yes, an image of 0x3F0000 sectors; the copy passes
# the capacity check (2,113,929,216 bytes) and the drive fails a write mid-copy ----------------
usb=$work/usb_8g
mkdir -p "$usb"
drive usb_8g "E: removable number=1 image=$(winpath "$usb/stick.img") capacity=8000000000 vendor=ACME product=\"Flash Disk\" label=STICK fs=FAT fail-write-at=8 fail-error=1117" \
  run "$P\\zeb.exe" "-verbose" \
  window "$title" \
  click 1000 \
  window "Install to USB Flash Drive" \
  text 1004 "(E:) [FAT:STICK] 8000MB - ACME Flash Disk" \
  shot usb-list \
  click 1 \
  window "Warning" \
  textstart 65535 "The selected flash drive is too large for a single FAT 16 partition." \
  shot fat16-warning \
  click 6 \
  window "Verbose" \
  textstart 65535 "volbake.exe zeb.cfg FLASH -v\"A05\" -t4128768 -i\"" \
  shot command-line \
  click 1 \
  sleep 3000 \
  window "Error" \
  textstart 65535 "Copy failed. A write to the device failed with error 1117: " \
  shot write-failed \
  click 1 \
  gone "Install to USB Flash Drive" \
  window "$title" \
  click 1045 \
  exit 0
if ls "$pkg"/~ZN* >/dev/null 2>&1; then echo "temporary image left behind"; exit 1; fi

# --- USB: a 2 GB drive: no warning, an image of (last sector + 1) sectors ---------------------
usb=$work/usb_2g
mkdir -p "$usb"
drive usb_2g "E: removable number=1 image=$(winpath "$usb/stick.img") capacity=2000000000 vendor=ACME product=\"Flash Disk\" label=STICK fs=FAT fail-write-at=0 fail-error=1117" \
  run "$P\\zeb.exe" "-verbose" \
  window "$title" \
  click 1000 \
  window "Install to USB Flash Drive" \
  text 1004 "(E:) [FAT:STICK] 2000MB - ACME Flash Disk" \
  click 1 \
  window "Verbose" \
  count "Warning" 0 \
  textstart 65535 "volbake.exe zeb.cfg FLASH -v\"A05\" -t3906250 -i\"" \
  click 1 \
  sleep 2000 \
  window "Error" \
  click 1 \
  gone "Install to USB Flash Drive" \
  window "$title" \
  click 1045 \
  exit 0

# --- USB: nothing usable attached -------------------------------------------------------------
usb=$work/usb_none
mkdir -p "$usb"
drive usb_none "$(cat <<SCENARIO
G: removable number=1 image=$(winpath "$usb/small.img") capacity=2000000 vendor=SMALL product=Stick
I: fixed number=2 image=$(winpath "$usb/fixed.img") capacity=67108864 vendor=DISK product=Fixed
SCENARIO
)" \
  run "$P\\zeb.exe" - \
  window "$title" \
  click 1000 \
  window "Warning" \
  text 65535 "No suitable USB flash drives were found. You must connect a supported USB flash drive to one of your USB ports before you can continue with this option." \
  shot no-drives \
  click 1 \
  gone "Warning" \
  count "Install to USB Flash Drive" 0 \
  window "$title" \
  click 1045 \
  exit 0

echo "all media made and booted"
