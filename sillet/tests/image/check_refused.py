#!/usr/bin/env python3
"""Links small fixtures with the image's linker script and flags and checks
that every kind of writable or relocated data is refused, while the same
program without it links."""
import argparse
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

# case, extra compiler flags, expected linker message (None: must link)
CASES = [
    ("CASE_CLEAN", [], None),
    ("CASE_DATA", [], "writable static data (.data)"),
    ("CASE_BSS", [], "writable static data (.bss)"),
    ("CASE_CONSTRUCTOR", [], "image refused"),
    ("CASE_LOCAL_STATIC", [], "writable static data"),
    ("CASE_PIC_GLOBAL", ["-fpic"], "image refused"),
]


def run(cmd):
    return subprocess.run(cmd, text=True, capture_output=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cxx", required=True)
    ap.add_argument("--cxxflags", required=True)
    ap.add_argument("--ldflags", required=True)
    ap.add_argument("--reset", required=True, help="the reset stub source")
    ap.add_argument("--access", required=True, help="the image access layer source")
    ap.add_argument("--fixtures", required=True)
    args = ap.parse_args()
    cxxflags = shlex.split(args.cxxflags)
    ldflags = shlex.split(args.ldflags)
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        common = []
        for name, src, flags in (("reset.o", args.reset, ["-m32"] + [f for f in cxxflags if f.startswith("-I")]),
                                 ("access.o", args.access, cxxflags)):
            r = run([args.cxx, *flags, "-c", src, "-o", str(tmp / name)])
            if r.returncode != 0:
                print(f"cannot build {src}:\n{r.stderr}")
                return 1
            common.append(str(tmp / name))
        for case, extra, expected in CASES:
            obj = tmp / f"{case}.o"
            r = run([args.cxx, *cxxflags, *extra, f"-D{case}", "-c", args.fixtures, "-o", str(obj)])
            if r.returncode != 0:
                print(f"FAIL {case}: fixture does not compile:\n{r.stderr}")
                failures += 1
                continue
            r = run([args.cxx, *ldflags, "-o", str(tmp / f"{case}.elf"), str(obj), *common, "-lgcc"])
            if expected is None:
                ok = r.returncode == 0
                why = "links" if ok else "refused:\n" + r.stderr
            else:
                ok = r.returncode != 0 and expected in r.stderr
                refusal = [l for l in r.stderr.splitlines() if "refused" in l] or r.stderr.strip().splitlines()
                why = ("refused: " + refusal[0]) if r.returncode != 0 \
                    else "linked although it should be refused"
                if r.returncode != 0 and not ok:
                    why = f"refused without '{expected}':\n{r.stderr}"
            print(f"{'ok  ' if ok else 'FAIL'} {case}: {why}")
            failures += 0 if ok else 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
