#!/usr/bin/env python3
"""Worst-case stack depth of the firmware image from the compiler's call
graph (-fcallgraph-info=su) and frame sizes (-fstack-usage).

Fails (exit 1) on recursion, on an indirect call without a listed set of
targets, on a frame of unbounded size, on a call to a function with no
known frame, and when an entry point's worst case passes the budget.
"""
import argparse
import re
import subprocess
import sys
from pathlib import Path

# Library routines linked from libgcc (64-bit division on a 32-bit
# processor); their frames are small and fixed.
LIBGCC_FRAMES = {
    "__udivdi3": 64, "__divdi3": 64, "__umoddi3": 64, "__moddi3": 64,
    "__udivmoddi4": 64, "__divmoddi4": 64,
}

NODE_RE = re.compile(r'node: \{ title: "([^"]+)" label: "((?:[^"\\]|\\.)*)"(.*)\}')
EDGE_RE = re.compile(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"')
SIZE_RE = re.compile(r'\\n(\d+) bytes \(([a-z,]+)\)')
INDIRECT = "__indirect_call"


class Function:
    def __init__(self, key, symbol, unit, frame, kind):
        self.key, self.symbol, self.unit = key, symbol, unit
        self.frame, self.kind = frame, kind
        self.calls = []            # keys or unresolved symbols
        self.indirect = False
        self.name = symbol


def demangle(symbols):
    if not symbols:
        return {}
    out = subprocess.run(["c++filt", "-p"], input="\n".join(symbols), text=True,
                         capture_output=True, check=True).stdout.splitlines()
    return dict(zip(symbols, out))


def load(ci_files):
    functions = {}     # key -> Function
    by_symbol = {}     # symbol -> [keys]
    edges = []         # (unit, source symbol, target symbol)
    for ci in ci_files:
        unit = str(ci)
        for line in Path(ci).read_text().splitlines():
            m = NODE_RE.match(line)
            if m:
                symbol, label, rest = m.groups()
                size = SIZE_RE.search(label)
                if size is None:
                    continue       # a reference to something defined elsewhere
                # Functions local to a unit are titled "path:symbol";
                # mangled names never hold a colon.
                key = (unit, symbol)
                plain = symbol.rsplit(":", 1)[-1]
                functions[key] = Function(key, plain, unit, int(size.group(1)), size.group(2))
                by_symbol.setdefault(symbol, []).append(key)
                continue
            m = EDGE_RE.match(line)
            if m:
                edges.append((unit, m.group(1), m.group(2)))
    names = demangle(sorted({f.symbol for f in functions.values()}))
    for f in functions.values():
        f.name = names.get(f.symbol, f.symbol)
    for unit, source, target in edges:
        caller = functions.get((unit, source))
        if caller is None:
            continue
        if target == INDIRECT:
            caller.indirect = True
        elif (unit, target) in functions:
            caller.calls.append((unit, target))
        else:
            caller.calls.append(target)
    return functions, by_symbol


def load_indirect(path):
    """Lines 'caller: target target ...' with demangled names (no
    parameters); '#' starts a comment."""
    table = {}
    if path and Path(path).exists():
        for raw in Path(path).read_text().splitlines():
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            caller, _, targets = line.partition(": ")  # names hold "::"
            # "(anonymous namespace)" is one name part despite its blank.
            anon = "(anonymous namespace)"
            names = targets.replace(anon, "\0").split()
            table[caller.strip()] = [n.replace("\0", anon) for n in names]
    return table


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--budget", type=int, required=True)
    ap.add_argument("--entry", action="append", default=[],
                    help="entry point (demangled name without parameters)")
    ap.add_argument("--entry-overhead", type=int, default=0,
                    help="bytes the start-up assembly pushes before an entry")
    ap.add_argument("--indirect", help="file listing the targets of indirect calls")
    ap.add_argument("--report", help="write the report here as well")
    ap.add_argument("--elf", help="the linked image: only functions it holds count")
    ap.add_argument("--nm", default="nm")
    ap.add_argument("ci", nargs="+")
    args = ap.parse_args()

    functions, by_symbol = load(args.ci)
    if args.elf:
        # Functions dropped by --gc-sections do not run; a callee missing
        # from a linked image can only be an unresolved weak reference.
        out = subprocess.run([args.nm, "--defined-only", args.elf], text=True,
                             capture_output=True, check=True).stdout
        linked = {line.split()[-1] for line in out.splitlines() if line.strip()}
        functions = {k: f for k, f in functions.items() if f.symbol in linked}
        by_symbol = {s: [k for k in keys if k in functions] for s, keys in by_symbol.items()}
        by_symbol = {s: keys for s, keys in by_symbol.items() if keys}
    else:
        linked = None
    by_name = {}
    for f in functions.values():
        by_name.setdefault(f.name, []).append(f.key)
        by_name.setdefault(f.symbol, []).append(f.key)
    indirect = load_indirect(args.indirect)
    errors = []

    def resolve(target):
        if isinstance(target, tuple):
            return [target]
        keys = by_symbol.get(target)
        if keys:
            if len(keys) > 1:
                # several local copies (inline functions emitted out of line
                # in more than one unit): any of them will do, take the largest
                keys = [max(keys, key=lambda k: functions[k].frame)]
            return keys
        return [target]

    def callees(f):
        out = []
        for t in f.calls:
            out.extend(resolve(t))
        if f.indirect:
            targets = indirect.get(f.name)
            if targets is None:
                errors.append(f"unbounded indirect call in {f.name} ({f.unit}): "
                              f"list its targets in {args.indirect}")
            else:
                for name in targets:
                    keys = by_name.get(name)
                    if not keys:
                        errors.append(f"indirect target {name} of {f.name} not found")
                    else:
                        out.extend(keys)
        return out

    memo, on_path = {}, set()

    def depth(key):
        """Returns (bytes, path) of the deepest chain from key."""
        if isinstance(key, str):
            if key in LIBGCC_FRAMES:
                return LIBGCC_FRAMES[key], [key]
            if linked is not None and key not in linked:
                return 0, []      # weak reference left unresolved: never called
            errors.append(f"no frame size for {key}")
            return 0, [key]
        if key in memo:
            return memo[key]
        if key not in functions:
            return 0, []          # dropped from the linked image: never runs
        f = functions[key]
        if key in on_path:
            errors.append(f"recursion through {f.name}")
            return 0, [f.name]
        if "dynamic" in f.kind and "bounded" not in f.kind:
            errors.append(f"unbounded frame in {f.name} ({f.unit})")
        on_path.add(key)
        best, best_path = 0, []
        for callee in callees(f):
            d, p = depth(callee)
            if d > best:
                best, best_path = d, p
        on_path.discard(key)
        memo[key] = (f.frame + best, [f.name] + best_path)
        return memo[key]

    # Every function is visited, so recursion anywhere in the module fails
    # the build, not only on the paths of the named entry points.
    for key in list(functions):
        depth(key)

    lines = []
    worst = 0
    for entry in args.entry:
        keys = by_name.get(entry)
        if not keys:
            lines.append(f"stack: {entry}: not in this image")
            continue
        d, path = depth(keys[0])
        d += args.entry_overhead
        worst = max(worst, d)
        lines.append(f"stack: {entry}: worst case {d} bytes: " + " > ".join(path))
    lines.append(f"stack: worst case {worst} bytes of a {args.budget}-byte budget")
    if worst > args.budget:
        errors.append(f"worst-case stack {worst} bytes passes the budget of {args.budget} bytes")
    for e in sorted(set(errors)):
        lines.append("stack: error: " + e)
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    if args.report:
        Path(args.report).write_text(text)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
