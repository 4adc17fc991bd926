#!/usr/bin/env bash
# GUI test of the "Burn CD" dialog under Wine: builds the sample package's ISO with the
# package's own volbake.exe (xorriso when that fails), puts a fake CD writer behind the
# device interface, drives the dialog through a burn with screenshots (one mid-burn) and
# checks the finished disc against the ISO.
#   gui-burn.sh WINEENV STATE WINE_BIN PACKAGE WORK SHOTS
set -euo pipefail
wineenv=$1 state=$2 bin=$3 package=$4 work=$5 shots=$6
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

rm -rf "$work"
mkdir -p "$work" "$shots"
iso=$work/sample.iso disc=$work/disc.img
if ! (cd "$package" && "$wineenv" run "$state" ./volbake.exe zeb.cfg CD -NSRV_A05 "-i$(winpath "$iso")" \
      >"$work/volbake.log" 2>&1) || [ ! -s "$iso" ]; then
  echo "volbake did not build the ISO (see $work/volbake.log); using xorriso"
  xorriso -as mkisofs -quiet -V SRV_A05 -o "$iso" "$package" 2>/dev/null
fi
size=$(stat -c %s "$iso")
writes=$(( (size + 16383) / 16384 ))
delay=$(( 9000 / writes ))
[ "$delay" -ge 1 ] || delay=1
echo "ISO of $size bytes, $writes writes, $delay ms each"

cat >"$work/scenario.txt" <<SCENARIO
D: cdrom vendor=READER product="Plain Drive" medium=pressed-cd
E: cdwriter vendor=ACME product="DiscWriter 52X" medium=blank-cdr disc=$(winpath "$disc") write-delay-ms=$delay
SCENARIO

export ZEB_FAKE_DEVICES=$(winpath "$work/scenario.txt") ZEB_SHOTS=$(winpath "$shots")
"$wineenv" run "$state" "$bin/zebdrive.exe" \
  run "$(winpath "$bin/zeb_burn_harness.exe")" "$(winpath "$iso") $(winpath "$disc")" \
  window "Burn CD" \
  text 1035 " Waiting for user..." \
  text 1032 "(E:) ACME DiscWriter 52X" \
  text 1034 "0%" \
  enabled 1 1 \
  shot choose \
  click 1 \
  sleep 3000 \
  text 1035 " Copying files..." \
  enabled 1 0 \
  enabled 2 0 \
  shot mid-burn \
  window "Success!" \
  shot success \
  click 1 \
  gone "Burn CD" \
  exit 0

cmp "$iso" "$disc"
isoinfo -d -i "$disc" | grep -q "Volume id: SRV_A05"
echo "disc matches the ISO"
