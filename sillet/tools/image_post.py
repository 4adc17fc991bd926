#!/usr/bin/env python3
"""Checks the flat image and lists the model-specific register
instructions in it (the emulator replaces them with traps)."""
import argparse
import re
import subprocess
import sys
from pathlib import Path

IMAGE_SIZE = 1 << 20
IMAGE_BASE = 0xFFF00000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--elf", required=True)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("--msr-list", required=True)
    ap.add_argument("--nm", default="nm")
    ap.add_argument("--symbols", help="write the image's function addresses here")
    args = ap.parse_args()

    image = Path(args.bin).read_bytes()
    if len(image) != IMAGE_SIZE:
        print(f"image: error: {args.bin} is {len(image)} bytes, expected {IMAGE_SIZE}")
        return 1
    used = sum(1 for b in image if b != 0xFF)   # a rough figure: fill bytes are 0xFF
    print(f"image: {Path(args.bin).name}: {len(image)} bytes at 0x{IMAGE_BASE:08X}, "
          f"about {used} bytes in use")

    dis = subprocess.run([args.objdump, "-d", "-j", ".text", "--no-show-raw-insn", "-M", "i386", args.elf],
                         text=True, capture_output=True, check=True).stdout
    sites = []
    for line in dis.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\s+(rdmsr|wrmsr)\b", line)
        if m:
            address = int(m.group(1), 16)
            offset = address - IMAGE_BASE
            if not 0 <= offset < IMAGE_SIZE:
                print(f"image: error: {m.group(2)} outside the image at 0x{address:08X}")
                return 1
            expected = b"\x0f\x32" if m.group(2) == "rdmsr" else b"\x0f\x30"
            if image[offset:offset + 2] != expected:
                print(f"image: error: {m.group(2)} at 0x{address:08X} does not match the image")
                return 1
            sites.append((address, m.group(2)))
    Path(args.msr_list).write_text("".join(f"0x{a:08X} {k}\n" for a, k in sites))
    print(f"image: {len(sites)} rdmsr/wrmsr sites listed in {Path(args.msr_list).name}")

    if args.symbols:
        # "0xADDRESS name" per function, names demangled with parameters, so
        # that a caller outside the image (the emulator) can find entries.
        out = subprocess.run([args.nm, "-C", "--defined-only", args.elf], text=True,
                             capture_output=True, check=True).stdout
        lines = []
        for line in out.splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[1] in ("T", "t"):
                lines.append(f"0x{int(parts[0], 16):08X} {parts[2]}\n")
        Path(args.symbols).write_text("".join(sorted(lines)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
