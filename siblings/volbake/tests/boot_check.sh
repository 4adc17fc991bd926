#!/usr/bin/env bash
# Boots an image in a PC emulator and waits for the boot line on the first
# serial port. Usage: boot_check.sh floppy|hdd|cd IMAGE [TEXT] [SECONDS]
set -u
kind=$1 image=$2
text=${3:-"Sample firmware update media booted"}
limit=${4:-20}

case $kind in
  floppy) drive=(-drive "file=$image,if=floppy,format=raw" -boot a) ;;
  hdd)    drive=(-drive "file=$image,if=ide,format=raw" -boot c) ;;
  cd)     drive=(-drive "file=$image,media=cdrom,if=ide,readonly=on" -boot d) ;;
  *) echo "boot_check: unknown kind $kind" >&2; exit 2 ;;
esac

serial=$(mktemp) log=$(mktemp)
trap 'rm -f "$serial" "$log"' EXIT
accel=()
[ -w /dev/kvm ] && accel=(-accel kvm)
qemu-system-i386 "${accel[@]}" -m 16 -display none -monitor none -no-reboot \
  -serial "file:$serial" "${drive[@]}" 2>"$log" &
pid=$!

deadline=$((SECONDS + limit))
status=1
while [ $SECONDS -lt $deadline ]; do
  if grep -qF "$text" "$serial"; then status=0; break; fi
  kill -0 $pid 2>/dev/null || break
  sleep 0.2
done
grep -qF "$text" "$serial" && status=0
kill $pid 2>/dev/null
wait $pid 2>/dev/null
if [ $status -ne 0 ]; then
  echo "boot_check: '$text' not seen on the serial port of $image ($kind); got:" >&2
  cat -v "$serial" >&2
  grep -v "terminating on signal" "$log" >&2
fi
exit $status
