#!/usr/bin/env python3
"""Prints one table per benchmark from Google Benchmark JSON results: each size its _Ours and
_Baseline cases ran at, their times, the ratio (baseline time over ours, above 1 when ours is
faster) and our time per unit of work (per item or per KiB when the case counts them, else per
unit of the last argument), so that a step that does not grow linearly stands out.

Usage: bench_tables.py RESULT.json...
"""
import json
import re
import sys

TIME_UNITS_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def format_ns(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns


def time_ns(run):
    """The time the case's rates come from: wall time when it asked for it, else CPU time."""
    clock = "real_time" if "/real_time" in run.get("run_name", run["name"]) else "cpu_time"
    return run[clock] * TIME_UNITS_NS[run.get("time_unit", "ns")]


def per_unit(run, ns):
    """Our time per unit of work and the unit's name."""
    items = run.get("items_per_second")
    if items:
        return 1e9 / items, "item"
    rate = run.get("bytes_per_second")
    if rate:
        return 1024 * 1e9 / rate, "KiB"
    args = [int(a) for a in re.findall(r"/(\d+)(?=/|$)", run["run_name"])]
    if args and args[-1] > 0:
        return ns / args[-1], "unit"
    return None, ""


def load(paths):
    """{family: {size: {"Ours": run, "Baseline": run}}} in the order the results list them."""
    families = {}
    for path in paths:
        with open(path) as file:
            try:
                results = json.load(file)
            except ValueError:
                print("%s: not a benchmark result" % path, file=sys.stderr)
                continue
        for run in results.get("benchmarks", []):
            if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
                continue
            if run.get("error_occurred"):
                continue
            name = run.get("run_name", run["name"])
            match = re.match(r"^(.*?)_(Ours|Baseline)((?:/.*)?)$", name)
            if not match:
                continue
            family, side, size = match.group(1), match.group(2), match.group(3).lstrip("/")
            family = "%s (%s)" % (family, path.rsplit("/", 1)[-1].replace(".json", ""))
            families.setdefault(family, {}).setdefault(size or "-", {})[side] = run
    return families


def main(paths):
    families = load(paths)
    for family, sizes in families.items():
        rows = []
        for size, sides in sizes.items():
            ours, baseline = sides.get("Ours"), sides.get("Baseline")
            if not ours or not baseline:
                continue
            ours_ns = time_ns(ours)
            base_ns = time_ns(baseline)
            unit_ns, unit = per_unit(ours, ours_ns)
            rows.append((size, format_ns(ours_ns), format_ns(base_ns),
                         "%.2f" % (base_ns / ours_ns) if ours_ns > 0 else "-",
                         "%s/%s" % (format_ns(unit_ns), unit) if unit_ns else "-"))
        if not rows:
            continue
        header = ("size", "ours", "baseline", "ratio", "ours per unit")
        widths = [max(len(str(row[i])) for row in rows + [header]) for i in range(len(header))]
        print()
        print(family)
        print("  ".join(h.ljust(w) for h, w in zip(header, widths)))
        for row in rows:
            print("  ".join(str(c).ljust(w) for c, w in zip(row, widths)))


if __name__ == "__main__":
    main(sys.argv[1:])
