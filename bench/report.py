#!/usr/bin/env python3
"""report.py - the rounds of bench/run: the order of the servers in each, and the markdown tables of
what they measured.

Usage: report.py RESULTS.tsv HEADER.txt > report.md
       report.py rotate ROUND NAME...     prints the NAMEs in the order they run in round ROUND

The servers of a case run one after another within a round, the first one moving on each round, so
that none is always measured first (on a cold cache) or last (after the others warmed the machine).

Each row of RESULTS is: section, case, server, round, then space-separated key=value figures.
A table cell is the median over the rounds with [min-max]. A ratio row takes tavos against the best
peer within each round (req/s: the highest peer; latency, CPU and memory: the lowest peer), then
summarizes those per-round ratios the same way.
"""
import statistics
import sys
from collections import OrderedDict


def rotate(round_number, names):
    """The names in the order they run in round `round_number` (from 1): turned by one each round."""
    k = (round_number - 1) % len(names) if names else 0
    return names[k:] + names[:k]


def display_name(server):
    if server.startswith("tavos") or server.startswith("scale_"):
        return "tavos"
    return server


def load(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 5:
                continue
            section, case, server, rnd, figures = parts
            values = {}
            for item in figures.split():
                key, _, value = item.partition("=")
                try:
                    values[key] = float(value)
                except ValueError:
                    pass
            rows.append((section, case, display_name(server), int(rnd), values))
    return rows


def fmt(value, kind):
    if kind == "rps":
        return f"{value:,.0f}"
    if kind == "ratio":
        return f"{value:.2f}"
    if kind == "count":
        return f"{value:.0f}"
    if kind == "pct":
        return f"{value:.0f}%" if value >= 99.5 or value < 1 else f"{value:.1f}%"
    # times and sizes: three significant figures at most
    if value >= 100:
        return f"{value:,.0f}"
    if value >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def cell(values, kind):
    if not values:
        return "-"
    med = statistics.median(values)
    if kind == "count":
        return fmt(sum(values), kind)
    if fmt(min(values), kind) == fmt(max(values), kind):
        return fmt(med, kind)
    return f"{fmt(med, kind)} [{fmt(min(values), kind)}–{fmt(max(values), kind)}]"


def table(rows, section, metrics, ratio_rule):
    """metrics: list of (key, title, kind); ratio_rule: key -> 'high' or 'low' (best peer)."""
    cases = OrderedDict()
    for sec, case, server, rnd, values in rows:
        if sec != section:
            continue
        cases.setdefault(case, OrderedDict()).setdefault(server, {})[rnd] = values
    if not cases:
        return []
    servers_seen = OrderedDict()
    for by_server in cases.values():
        for s in by_server:
            servers_seen[s] = True
    with_peers = len(servers_seen) > 1
    head = ["case"] + (["server"] if with_peers else []) + [title for _, title, _ in metrics]
    out = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for case, by_server in cases.items():
        first = True
        for server, by_round in by_server.items():
            cells = [case if first else ""] + ([server] if with_peers else [])
            for key, _, kind in metrics:
                cells.append(cell([v[key] for v in by_round.values() if key in v], kind))
            out.append("| " + " | ".join(cells) + " |")
            first = False
        if not with_peers or "tavos" not in by_server or len(by_server) < 2:
            continue
        cells = ["", "**tavos / best peer**"]
        for key, _, kind in metrics:
            rule = ratio_rule.get(key)
            ratios = []
            if rule:
                for rnd, mine in by_server["tavos"].items():
                    peers = [r[rnd][key] for s, r in by_server.items()
                             if s != "tavos" and rnd in r and key in r[rnd]]
                    if key not in mine or not peers:
                        continue
                    best = max(peers) if rule == "high" else min(peers)
                    if best > 0:
                        ratios.append(mine[key] / best)
            cells.append("**" + cell(ratios, "ratio") + "**" if ratios else "")
        out.append("| " + " | ".join(cells) + " |")
    return out


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "rotate":
        print(" ".join(rotate(int(sys.argv[2]), sys.argv[3:])))
        return
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    rows = load(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        header = [line.rstrip("\n") for line in f if line.strip()]
    out = ["# tavos side by side", ""]
    out += [f"- {line}" for line in header]
    out += ["", "Each cell: median [min–max] over the rounds. Ratio rows: tavos / best peer, taken within "
            "each round, then the median [min–max] of those ratios (req/s: above 1 is better for tavos; "
            "latency, CPU and memory: below 1 is better for tavos).", ""]
    load_metrics = [("rps", "req/s", "rps"), ("p50_us", "median latency µs", "us"),
                    ("cpu_us", "server CPU µs/req", "us"), ("errors", "errors", "count")]
    load_rules = {"rps": "high", "p50_us": "low", "cpu_us": "low"}
    sections = [
        ("static", "Static pages (keep-alive, one load client; tavos vs nginx and lighttpd)", load_metrics),
        ("search", "Search (exact: tavos p=on&v=on vs dictd DEFINE; prefix: tavos v=on vs dictd MATCH prefix)",
         load_metrics + [("found_pct", "found", "pct")]),
        ("scale", "Scale (tavos on generated indexes, 1 connection)", load_metrics + [("found_pct", "found", "pct")]),
        ("memory", "Memory and start-up (fresh server each round)",
         [("startup_ms", "start to first answer ms", "us"), ("hwm_idle_mb", "VmHWM idle MB", "us"),
          ("hwm_load_mb", "VmHWM under 128 conns MB", "us"), ("pss_load_mb", "peak Pss under 128 conns MB", "us")]),
    ]
    mem_rules = {"startup_ms": "low", "hwm_idle_mb": "low", "hwm_load_mb": "low", "pss_load_mb": "low"}
    for key, title, metrics in sections:
        lines = table(rows, key, metrics, mem_rules if key == "memory" else load_rules)
        if lines:
            out += [f"## {title}", ""] + lines + [""]
    out += ["Notes: CPU is the server's utime+stime (with its children's: nginx's worker, dictd's "
            "per-connection processes) over the measured run divided by the answers; memory sums VmHWM over a "
            "server's processes (shared pages count once per process, so a forking server's sum overstates it); peak Pss "
            "sums Pss (shared pages divided among their users) over the processes, sampled every 0.2 s. \"found\": answers with a marked word "
            "(tavos) or not \"552 no match\" (dictd)."]
    print("\n".join(out))


if __name__ == "__main__":
    main()
