#!/usr/bin/env python3
"""Makes the table of scripts/bench.sh from Google Benchmark JSON files:
each case beside its peer from the same run, the ratio of their times
(median of the repetitions) and the goal. Usage: bench_table.py OUT IN...
OUT receives the raw figures of every IN and the table's rows."""
import json
import re
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def peer_name(name):
    """The default peer: `_Peer` after the first part of the name."""
    first, sep, rest = name.partition("/")
    return first + "_Peer" + sep + rest


def is_peer(name):
    return name.partition("/")[0].endswith("_Peer")


def comparisons(name, label):
    """(peer, goal) pairs a case's label names; the default peer else."""
    pairs = []
    goal = None
    for token in (label or "").split():
        key, _, value = token.partition("=")
        if key == "peer":
            pairs.append([value, None])
        elif key == "goal":
            if pairs:
                pairs[-1][1] = float(value)
            else:
                goal = float(value)
    return [tuple(p) for p in pairs] or [(peer_name(name), goal)]


def resolve(peer, found):
    """A peer named in full, or by the one run whose name it begins."""
    if peer in found:
        return peer
    longer = [n for n in found if n.startswith(peer + "/")]
    return longer[0] if len(longer) == 1 else peer


def times(runs):
    """Median real time (ns), label and counters of every run name."""
    found = {}
    for run in runs:
        if run.get("error_occurred"):
            found[run["run_name"]] = (None, run.get("error_message", "error"), {})
            continue
        aggregate = run.get("run_type") == "aggregate"
        if aggregate and run.get("aggregate_name") != "median":
            continue
        name = run.get("run_name", run["name"])
        if name in found and not aggregate:
            continue
        ns = run["real_time"] * UNIT_NS[run.get("time_unit", "ns")]
        found[name] = (ns, run.get("label", ""), run)
    return found


def rows_of(name, found):
    """The table rows of one case: one per peer it is compared with."""
    ns, label, run = found[name]
    if ns is None:
        return [[name, "-", "-", "-", "-", "error: " + label]]
    if "peer_ns" in run and "ours_ns" in run:
        # The case timed its peer itself, alternating with its own calls.
        pairs = [(run["ours_ns"], run["peer_ns"], run.get("goal"))]
    else:
        pairs = [(ns, found.get(resolve(peer, found), (None,))[0], goal)
                 for peer, goal in comparisons(name, label)]
    rows = []
    for ours, peer_ns, goal in pairs:
        ratio = ours / peer_ns if peer_ns else None
        if peer_ns is None:
            met = "no peer"
        elif goal is None:
            met = "-"
        else:
            met = "yes" if ratio <= goal else "NO"
        rows.append([name, fmt(ours), fmt(peer_ns), "-" if ratio is None else "%.2f" % ratio,
                     "-" if goal is None else "<= %g" % goal, met])
    return rows


def fmt(ns):
    if ns is None:
        return "-"
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns


def main(out, inputs):
    raw, rows = {}, []
    for path in inputs:
        with open(path) as f:
            data = json.load(f)
        raw[path.rsplit("/", 1)[-1]] = data
        found = times(data.get("benchmarks", []))
        for name in sorted(found):
            if not is_peer(name):
                rows += rows_of(name, found)
    failed = any(r[5].startswith("error") for r in rows)
    head = ["case", "ours", "peer", "ratio", "goal", "met"]
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
    for r in [head] + rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip())
    goals = [r for r in rows if r[4] != "-"]
    print("%d of %d goals met" % (sum(r[5] == "yes" for r in goals), len(goals)))
    with open(out, "w") as f:
        json.dump({"table": [dict(zip(head, r)) for r in rows], "runs": raw}, f, indent=1)
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: bench_table.py OUT IN...")
    sys.exit(main(sys.argv[1], sys.argv[2:]))
