"""Turns the measurements bench/run.sh leaves under CACHE/work/<corpus>/
into one Markdown table per corpus with the target ratios."""
import json
import os
import re
import sys

LABELS = [
    ("floor", "read floor, one thread (yardstick)"),
    ("full", "scanweave --force-json, all cores"),
    ("full2", "scanweave --force-json, QUORVEL_WORKERS=2"),
    ("full1", "scanweave --force-json, QUORVEL_WORKERS=1 (yardstick)"),
    ("rescan", "scanweave re-scan, unchanged tree"),
    ("sqlite", "scanweave, SQLite path"),
    ("pyload", "Debian python3 json.load of the graph (yardstick)"),
    ("prime", "fer prime --query"),
    ("packwright", "packwright QUERY TREE, stored graph"),
    ("ferc", "ferc-zoruro --dry-run, stored graph"),
    ("ferc_first", "ferc-zoruro --dry-run, first use (scan, store, pack)"),
    ("ast", "scanweave_ast --root (syntax trees)"),
    ("audit", "audit --root TREE --json, graph at TREE/.ferrule"),
]

MIB = 1024 * 1024


def verdict(ok):
    return "met" if ok else "**missed**"


def pipeline_line(line):
    # file_times prints "files N, pipeline total T s".
    m = re.match(r"files (\d+), pipeline total ([\d.]+) s", line)
    if not m:
        return line
    return f"the scan's walk yields {int(m.group(1)):,} files, their per-file pipelines total {m.group(2)} s"


def corpus_table(work, name):
    files, size = open(os.path.join(work, "size.txt")).read().split()
    graph = os.path.getsize(os.path.join(work, "full", "info_graph.json"))
    results = json.load(open(os.path.join(work, "times.json")))["results"]
    audit_times = os.path.join(work, "audit_times.json")
    if os.path.exists(audit_times):
        results += json.load(open(audit_times))["results"]
    wall = {r["command"]: r["median"] for r in results}
    cpu = {r["command"]: r["user"] + r["system"] for r in results}
    rss = {}
    for line in open(os.path.join(work, "rss.txt")):
        k, v = line.split()
        rss[k] = int(v) * 1024
    slow = open(os.path.join(work, "file_times.txt")).read().splitlines()
    slowest = float(slow[1].split()[0]) if len(slow) > 1 else 0.0

    out = [f"### {name}", "",
           f"{int(files):,} files under 300,000 bytes, {int(size) / MIB:,.1f} MiB; "
           f"graph file {graph / MIB:,.1f} MiB; {pipeline_line(slow[0])}", "",
           "| command | median wall s | mean CPU s (user+sys) | peak RSS MiB |", "|---|---:|---:|---:|"]
    for key, label in LABELS:
        if key in wall:
            out.append(f"| {label} | {wall[key]:.3f} | {cpu[key]:.3f} | {rss.get(key, 0) / MIB:,.1f} |")
    out += ["", "| target | wall | CPU | goal | |", "|---|---:|---:|---:|---|"]

    def row(label, a, b, goal, limit, by="cpu"):
        # Time ratios on wall medians and on CPU time. The verdict follows
        # CPU time, which other load on the machine inflates least, except
        # where the target is about wall time (work spread over threads).
        rw, rc = wall[a] / wall[b], cpu[a] / cpu[b]
        judged = rw if by == "wall" else rc
        out.append(f"| {label} | {rw:.3f} | {rc:.3f} | {goal} ({by}) | {verdict(judged <= limit)} |")

    def mem_row(label, value, goal, ok, fmt="{:.2f}"):
        out.append(f"| {label} | {fmt.format(value)} | | {goal} | {verdict(ok)} |")

    if "full1" in wall:
        row("full scan, all cores / one worker", "full", "full1", "≤ 0.2", 0.2, "wall")
        if "full2" in wall:
            row("full scan, 2 workers / one worker", "full2", "full1", "≤ 0.55", 0.55, "wall")
        out.append(f"| full scan CPU, all cores / one worker | | {cpu['full'] / cpu['full1']:.3f} | ≤ 1.1 (cpu) "
                   f"| {verdict(cpu['full'] / cpu['full1'] <= 1.1)} |")
        out.append(f"| full scan, one worker / read floor | {wall['full1'] / wall['floor']:.1f} | "
                   f"{cpu['full1'] / cpu['floor']:.1f} | (reported) | |")
        out.append(f"| full scan CPU s per MiB read, one worker | | {cpu['full1'] / (int(size) / MIB):.4f} "
                   f"| (reported) | |")
    if "sqlite" in wall:
        row("SQLite path / JSON scan", "sqlite", "full", "≤ 1.1", 1.1, "wall")
    row("re-scan / full scan", "rescan", "full", "≤ 1.0", 1.0, "wall")
    r = rss["rescan"] / rss["full"]
    mem_row("re-scan peak / full scan peak", r, "≤ 1.0", r <= 1.0)
    row("fer prime / python load", "prime", "pyload", "≤ 0.2", 0.2)
    if "ferc" in wall:
        row("ferc-zoruro --dry-run / fer prime", "ferc", "prime", "≤ 1.1", 1.1)
    split = os.path.join(work, "pack_split.txt")
    if os.path.exists(split):
        # "load X s, retrieve Y s, pack Z ms (median of N, the first F ms), B bytes"
        text = open(split).read().strip()
        m = re.search(r"pack ([\d.]+) ms", text)
        if m:
            mem_row("packwright pack step ms (beyond load and retrieve)", float(m.group(1)), "≤ 5",
                    float(m.group(1)) <= 5)
        out.append(f"| packwright split, one run | {text} | | (reported) | |")
    if "ast" in wall:
        out.append(f"| syntax-tree build / full scan | {wall['ast'] / wall['full']:.3f} | "
                   f"{cpu['ast'] / cpu['full']:.3f} | (reported) | |")
    if "sqlite" in rss:
        mem_row("SQLite scan peak MiB", rss["sqlite"] / MIB, "≤ 300", rss["sqlite"] <= 300 * MIB, "{:.1f}")
    r = rss["full"] / graph
    mem_row("JSON scan peak / graph size", r, "≤ 1.5", r <= 1.5)
    r = rss["prime"] / graph
    mem_row("fer prime peak / graph size", r, "≤ 1.2", r <= 1.2)
    if "fer_startup" in rss:
        out.append(f"| fer prime peak above fer's start-up ({rss['fer_startup'] / MIB:.1f} MiB) / graph size | "
                   f"{(rss['prime'] - rss['fer_startup']) / graph:.2f} | | (reported) | |")
    mem_row("slowest file s", slowest, "< 1", slowest < 1, "{:.4f}")
    if "audit" in wall:
        row("audit --json / python load", "audit", "pyload", "≤ 0.5", 0.5)
        r = rss["audit"] / graph
        mem_row("audit peak / graph size", r, "≤ 1.5", r <= 1.5)
        split = os.path.join(work, "audit_split.txt")
        if os.path.exists(split):
            steps = dict(line.split() for line in open(split))
            checks = sum(float(v) for k, v in steps.items() if k != "load")
            out.append(f"| audit split: graph load ms / checks ms | {float(steps['load']):.0f} / {checks:.0f} "
                       f"| | (reported) | |")
    out += ["", "Slowest files:", "", "```"] + slow[1:] + ["```", ""]
    return "\n".join(out)


def hook_table(work):
    """revertward on the generated session logs, beside /bin/true."""
    results = json.load(open(os.path.join(work, "times.json")))["results"]
    wall = {r["command"]: r["median"] for r in results}
    rss = {}
    for line in open(os.path.join(work, "rss.txt")):
        k, v = line.split()
        rss[k] = int(v) * 1024
    sizes = {}
    for line in open(os.path.join(work, "sizes.txt")):
        size, path = line.split()
        sizes["hook" + path.split("/p")[-1].split("/")[0]] = int(size)
    out = ["### hook", "",
           "revertward on an Edit of a logged file, each run under /usr/bin/time and sh like /bin/true", "",
           "| command | log MB | median wall ms | above /bin/true ms | peak RSS MiB |", "|---|---:|---:|---:|---:|"]
    for key, label in [("true", "/bin/true (yardstick)"), ("hook10000", "revertward, 10,000 actions"),
                       ("hook1000000", "revertward, 1,000,000 actions")]:
        mb = f"{sizes[key] / 1e6:.1f}" if key in sizes else ""
        out.append(f"| {label} | {mb} | {wall[key] * 1e3:.1f} | {(wall[key] - wall['true']) * 1e3:.1f} "
                   f"| {rss[key] / MIB:.1f} |")
    out += ["", "| target | value | goal | |", "|---|---:|---:|---|"]
    for label, value, goal, ok in [
            ("10,000 actions, median wall ms", wall["hook10000"] * 1e3, "≤ 10", wall["hook10000"] <= 0.010),
            ("1,000,000 actions, median wall ms", wall["hook1000000"] * 1e3, "≤ 150", wall["hook1000000"] <= 0.150),
            ("1,000,000 actions, peak RSS MiB", rss["hook1000000"] / MIB, "≤ 64", rss["hook1000000"] <= 64 * MIB)]:
        out.append(f"| {label} | {value:.1f} | {goal} | {verdict(ok)} |")
    return "\n".join(out + [""])


def main():
    cache = sys.argv[1]
    for name in sys.argv[2:]:
        work = os.path.join(cache, "work", name)
        print(hook_table(work) if name == "hook" else corpus_table(work, name))


if __name__ == "__main__":
    main()
