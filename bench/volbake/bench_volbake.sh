#!/usr/bin/env bash
# Times volbake building a diskette image, a FLASH image and a CD image of the sample package
# with a generated payload, next to the usual tools building the same content:
#   diskette  mkfs.fat -C + boot sector + mcopy
#   FLASH     MBR + mkfs.fat --offset + mcopy into a file of the same size
#   CD        xorriso -as mkisofs with the same boot diskette (El Torito)
# Prints each time and the ratio volbake / reference, from one run.
#
# bench_volbake.sh --volbake EXE --boot DIR --package DIR [--work DIR]
#                  [--files N] [--big-mb MB] [--flash-mb MB]
set -euo pipefail

files=300        # files on every medium (the diskette gets small ones)
big_mb=120       # payload size of the FLASH and CD images
flash_mb=256     # FLASH image size
work=""
while [ $# -gt 0 ]; do
  case $1 in
    --volbake) volbake=$2; shift 2 ;;
    --boot) boot=$2; shift 2 ;;
    --package) package=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --big-mb) big_mb=$2; shift 2 ;;
    --flash-mb) flash_mb=$2; shift 2 ;;
    *) echo "bench_volbake: unknown argument $1" >&2; exit 2 ;;
  esac
done
# Everything happens in a fresh folder under --work (or the system's temporary folder),
# removed at the end.
base=${work:-${TMPDIR:-/tmp}}
mkdir -p "$base"
work=$(mktemp -d "$(cd "$base" && pwd)/volbake-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
pkg=$work/pkg

# --- the package: sample files, boot programs and two generated payloads ---------------------
mkdir -p "$pkg/BOOT" "$pkg/SMALL" "$pkg/BIG"
cp "$boot"/*.BIN "$pkg/BOOT/"
cp "$package"/payload/MEDIA/* "$pkg/SMALL/"
cp "$package"/payload/MEDIA/* "$pkg/BIG/"
# Incompressible contents; the sizes are fixed, the bytes do not matter.
stream() { # bytes
  head -c "$1" /dev/urandom
}
small_total=0
for i in $(seq 1 "$files"); do
  dir=$pkg/SMALL/D$((i % 8))
  mkdir -p "$dir"
  size=$(( (i * 2654435761 % 4096) + 100 ))
  small_total=$((small_total + size))
  stream "$size" > "$dir/F$i.DAT"
done
big_bytes=$((big_mb * 1024 * 1024))
for i in $(seq 1 "$files"); do
  dir=$pkg/BIG/D$((i % 8))
  mkdir -p "$dir"
  # Sizes spread over 1..2x the mean, so the total comes close to big_mb.
  size=$(( big_bytes / files * (1000 + (i * 7919 % 1000)) / 1500 ))
  stream "$size" > "$dir/F$i.DAT"
done
flash_sectors=$((flash_mb * 2048))
cat > "$pkg/bench.cfg" <<CFG
[DISKETTE]
Root = SMALL
BootSector = BOOT\\FATBOOT.BIN
[FLASH]
Root = BIG
Mbr = BOOT\\MBR.BIN
BootSector = BOOT\\FATBOOT.BIN
[CD]
Root = BIG
BootSection = DISKETTE
CFG

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
report() { # what volbake_seconds reference_seconds
  awk -v what="$1" -v v="$2" -v r="$3" 'BEGIN {
    printf "%-9s volbake %8.3f s   reference %8.3f s   ratio volbake/reference %6.2f\n", what, v, r, (r > 0 ? v / r : 0) }'
}
sync_file() { sync "$1" 2>/dev/null || true; }

cd "$pkg"
echo "payload: $files files of $((small_total / 1024)) KB (diskette), $(du -sm BIG | cut -f1) MB (FLASH, CD); FLASH ${flash_mb} MB"

# --- diskette -----------------------------------------------------------------------------
t0=$(now); "$volbake" bench.cfg DISKETTE -vBENCH -i"$work/vb.img" >/dev/null; sync_file "$work/vb.img"; t1=$(now)
mkfs.fat -C -F 12 -n BENCH "$work/ref.img" 1440 >/dev/null
dd if=BOOT/FATBOOT.BIN of="$work/ref.img" bs=1 count=3 conv=notrunc status=none
dd if=BOOT/FATBOOT.BIN of="$work/ref.img" bs=1 skip=62 seek=62 count=448 conv=notrunc status=none
mcopy -s -i "$work/ref.img" SMALL/* ::/
sync_file "$work/ref.img"; t2=$(now)
report diskette "$(elapsed "$t0" "$t1")" "$(elapsed "$t1" "$t2")"

# --- FLASH --------------------------------------------------------------------------------
t0=$(now); "$volbake" bench.cfg FLASH -vBENCH -t"$flash_sectors" -i"$work/vb-flash.img" >/dev/null
sync_file "$work/vb-flash.img"; t1=$(now)
rm -f "$work/ref-flash.img"
truncate -s $((flash_sectors * 512)) "$work/ref-flash.img"
dd if="$work/vb-flash.img" of="$work/ref-flash.img" bs=512 count=1 conv=notrunc status=none  # same MBR
mkfs.fat -F 16 -n BENCH -h 63 --offset 63 "$work/ref-flash.img" $(( (flash_sectors - 63) / 2 )) >/dev/null
mcopy -s -i "$work/ref-flash.img@@32256" BIG/* ::/
sync_file "$work/ref-flash.img"; t2=$(now)
report FLASH "$(elapsed "$t0" "$t1")" "$(elapsed "$t1" "$t2")"

# --- CD -----------------------------------------------------------------------------------
t0=$(now); "$volbake" bench.cfg CD -vBENCH -NBENCH -i"$work/vb.iso" >/dev/null; sync_file "$work/vb.iso"; t1=$(now)
mkdir -p "$work/cdboot"
cp "$work/vb.img" "$work/cdboot/BOOT.IMG"
xorriso -as mkisofs -quiet -V BENCH -o "$work/ref.iso" -b BOOT.IMG -c BOOT.CAT \
  -graft-points /=BIG /BOOT.IMG="$work/cdboot/BOOT.IMG" 2>/dev/null
sync_file "$work/ref.iso"; t2=$(now)
report CD "$(elapsed "$t0" "$t1")" "$(elapsed "$t1" "$t2")"

# Both sides built what they should.
fsck.fat -n "$work/vb.img" >/dev/null
[ "$(stat -c %s "$work/vb-flash.img")" -eq $((flash_sectors * 512)) ]
isoinfo -d -i "$work/vb.iso" | grep -q "Volume id: BENCH"
