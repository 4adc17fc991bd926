#!/usr/bin/env python3
"""Runs the stack-depth check on small call graphs: a clean one passes with
the expected figure, recursion, an unlisted indirect call and a frame over
the budget are refused."""
import argparse
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

# case, lines of the indirect-call list, expected message (None: accepted)
CASES = [
    ("CASE_CLEAN", "", None),
    ("CASE_RECURSION", "", "recursion through Walk"),
    ("CASE_INDIRECT", "", "unbounded indirect call in Walk"),
    ("CASE_LISTED_INDIRECT", "probe::Walk: probe::Target\n", None),
    ("CASE_DEEP", "", "passes the budget"),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cxx", required=True)
    ap.add_argument("--cxxflags", required=True)
    ap.add_argument("--tool", required=True)
    ap.add_argument("--fixtures", required=True)
    args = ap.parse_args()
    flags = shlex.split(args.cxxflags)
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        for case, listed, expected in CASES:
            obj = tmp / f"{case}.o"
            r = subprocess.run([args.cxx, *flags, f"-D{case}", "-c", args.fixtures, "-o", str(obj)],
                               text=True, capture_output=True)
            if r.returncode != 0:
                print(f"FAIL {case}: fixture does not compile:\n{r.stderr}")
                failures += 1
                continue
            table = tmp / f"{case}.txt"
            table.write_text(listed)
            r = subprocess.run([sys.executable, args.tool, "--budget", "98304", "--entry", "StartupMain",
                                "--indirect", str(table), str(tmp / f"{case}.ci")],
                               text=True, capture_output=True)
            out = r.stdout + r.stderr
            if expected is None:
                ok = r.returncode == 0 and "worst case" in out and "Leaf" in out
            else:
                ok = r.returncode != 0 and expected in out
            print(f"{'ok  ' if ok else 'FAIL'} {case}")
            if not ok:
                print(out)
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
