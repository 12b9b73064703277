#!/usr/bin/env python3
"""Times whole runs of the probe beside the floors and the peers, checks what
each one wrote, and prints the table with the targets; then counts the
probe's instructions under callgrind.

    measure.py --probe BIN --floor BIN --openssl-peer BIN --corpus DIR
               [--python PY] [--quick] [--no-counts | --counts-only]

The tools of a scenario run in turn, one run each per round, in the opposite
order every other round, so that a change of load falls on every tool alike.
Each run's CPU time (user + sys) comes from wait4 and the targets compare
the medians of those; wall time is shown beside it. Peak memory is the
maximum resident set size that /usr/bin/time reports, the median of three
runs.
"""

import argparse
import datetime
import math
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
OPENSSL_SUBSET_STEP = 50  # every 50th file: 200 of the 10,000
CALLGRIND_FILES = 2000
PEER_SECONDS = 3  # the time a peer's runs may take per scenario, roughly
MANY_TARGET = "probe ≤ 1.15 × floor (stretch 1.1)"
MEMORY_TARGET = "peak RSS ≤ floor's + textfile + 1 MiB"
ONE_TARGET = "probe ≤ 1.05 × floor + publish"
BUNDLE_TARGET = "probe ≤ 1.1 × floor"
HOSTILE_TARGET = "probe ≤ 1.25 × floor"
VALUES_TARGET = "probe wrote the expected values"
HUGE_FLOOR = "floor, huge pages"

LINE = re.compile(rb'^vostrel_certificate_(readable|not_after_seconds)\{file="([^"\\]*)"\} (-?\d+)$')


def readExpected(corpus):
    expected = {}
    with open(os.path.join(corpus, "expected.tsv")) as f:
        for line in f:
            path, good, expires = line.split("\t")
            expected[path] = (int(good), int(expires))
    return expected


def parseTextfile(path):
    """The (label, good, expires) triples of a textfile, or None when its
    layout is not timestamp line first and then readable/not_after pairs."""
    try:
        lines = open(path, "rb").read().split(b"\n")
    except OSError:
        return None
    if lines[-1] != b"" or not re.match(rb"^vostrel_certificate_probe_timestamp_seconds -?\d+$", lines[0]):
        return None
    body = lines[1:-1]
    if len(body) % 2:
        return None
    triples = []
    for readable, notAfter in zip(body[0::2], body[1::2]):
        a, b = LINE.match(readable), LINE.match(notAfter)
        if not a or not b or a[1] != b"readable" or b[1] != b"not_after_seconds" or a[2] != b[2]:
            return None
        triples.append((a[2].decode(), int(a[3]), int(b[3])))
    return triples


def describeWrong(count, total, first, got):
    if total == 1:
        return f"wrong: {got}"
    return f"{count} of {total} wrong, first {first}: {got}"


def checkTextfile(path, files, expectedFor):
    triples = parseTextfile(path)
    if triples is None:
        return "malformed textfile"
    if len(triples) != len(files):
        return f"{len(triples)} files written, {len(files)} given"
    wrong = [(f, t) for f, t in zip(files, triples)
             if (t[0], t[1], t[2]) != (os.path.basename(f),) + expectedFor(f)]
    if wrong:
        f, t = wrong[0]
        return describeWrong(len(wrong), len(files), f, t[1:])
    return "ok"


def opensslSeconds(text):
    # notAfter=May  9 17:52:10 2059 GMT
    stamp = text.strip().split("=", 1)[1]
    when = datetime.datetime.strptime(stamp, "%b %d %H:%M:%S %Y GMT")
    return int(when.replace(tzinfo=datetime.timezone.utc).timestamp())


def checkOpensslLoop(text, files, expectedFor):
    """openssl's dates, one "notAfter=..." line per file, against the
    expected values; a file it cannot read counts as (0, 0)."""
    lines = text.splitlines()
    if len(lines) != len(files):
        return f"{len(lines)} answers for {len(files)} files"
    wrong = []
    for f, line in zip(files, lines):
        got = (1, opensslSeconds(line)) if "notAfter=" in line else (0, 0)
        if got != expectedFor(f):
            wrong.append((f, got))
    if wrong:
        f, got = wrong[0]
        return describeWrong(len(wrong), len(files), f, got)
    return "ok"


def runStopping(argv, cwd, limit):
    """Runs argv to its end; stops it, with everything it started, after
    `limit` seconds and then returns False."""
    process = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        process.wait(timeout=limit)
        return True
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        return False


def runTimed(argv):
    """One run in the current directory: (wall seconds, CPU seconds). The
    CPU time is the child's own from wait4, so nothing of this script is
    counted in it."""
    quiet = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
             (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    started = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=quiet)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - started
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"measure.py: {' '.join(argv[:3])} ... failed while being timed")
    return wall, usage.ru_utime + usage.ru_stime


def timeInTurn(tools, runs, cwd):
    """Runs each tool `runs[name]` times, one run of each per round, the
    order reversed every other round; returns per tool its (wall, CPU) pairs
    in round order."""
    results = {name: [] for name, _ in tools}
    previous = os.getcwd()
    os.chdir(cwd)
    try:
        for round in range(max(runs.values())):
            for name, argv in tools if round % 2 == 0 else tools[::-1]:
                if len(results[name]) < runs[name]:
                    results[name].append(runTimed(argv))
    finally:
        os.chdir(previous)
    return results


def peakRss(argv, cwd, times):
    values = []
    for _ in range(times):
        with tempfile.NamedTemporaryFile("r") as rss:
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss.name] + argv, cwd=cwd,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            values.append(int(rss.read().split()[-1]))
    return statistics.median(values)


def formatSeconds(s):
    if s >= 10:
        return f"{s:.1f} s"
    if s >= 1:
        return f"{s:.2f} s"
    ms = s * 1000
    return f"{ms:.1f} ms" if ms >= 10 else f"{ms:.2f} ms" if ms >= 1 else f"{ms * 1000:.0f} µs"


def formatKb(kb):
    return f"{kb / 1024:.1f} MiB" if kb >= 1024 else f"{kb:.0f} KiB"


def quartiles(values):
    if len(values) < 2:
        return f"{values[0]:.2f}" if values else ""
    low, _, high = statistics.quantiles(values, n=4)
    return f"{low:.2f} to {high:.2f}"


def measureScenario(args, title, kind, cwd, files, expectedFor, outDir, slug, paths):
    """Checks and times the tools of one scenario; returns the table rows
    and the measured medians, CPU times and peak memory per tool."""
    many = len(files) > 1
    subset = files[::OPENSSL_SUBSET_STEP] if many else files
    output = lambda name: os.path.join(outDir, f"{slug}-{name}.prom")
    opensslOut = os.path.join(outDir, f"{slug}-openssl-loop.txt")
    tools = [("probe", [paths["probe"], "-output", output("probe")] + files),
             ("floor", [paths["floor"]] + files)]
    if kind != "large":
        tools.append(("floor + publish", [paths["floor"], "-output", output("floor")] + files))
    else:
        tools.append((HUGE_FLOOR, [paths["floor"], "-huge"] + files))
    tools += [("libcrypto", [paths["openssl-peer"], "-output", output("libcrypto")] + files),
              ("python", paths["python"] + ["-output", output("python")] + files),
              ("openssl loop", paths["loop"] + [opensslOut] + subset)]
    core = {"probe", "floor", "floor + publish", HUGE_FLOOR}

    # One untimed run each, whose outputs are the ones checked; it also
    # warms the page cache. A tool that outlasts the timeout is stopped and
    # shown as a lower bound.
    checks, took, stopped = {"floor": "-", "floor + publish": "-", HUGE_FLOOR: "-"}, {}, []
    for name, argv in tools:
        limit = args.timeout * (len(subset) if name == "openssl loop" else 1)
        started = time.monotonic()
        if not runStopping(argv, cwd, limit):
            stopped.append(name)
            checks[name] = f"stopped after {limit:g} s"
            continue
        took[name] = time.monotonic() - started
        if name == "openssl loop":
            checks[name] = checkOpensslLoop(open(opensslOut).read(), subset, expectedFor)
        elif name not in checks:
            checks[name] = checkTextfile(argv[argv.index("-output") + 1], files, expectedFor)

    if args.quick:
        rounds = 5
    else:
        rounds = {"many": max(5, args.runs // 2), "one": 10 * args.runs, "large": args.runs}[kind]
    runs = {name: rounds if name in core else
            max(3, min(rounds, math.ceil(PEER_SECONDS / max(took[name], 1e-3))))
            for name, _ in tools if name not in stopped}
    print(f"== {title}: {rounds} rounds", flush=True)
    timed = timeInTurn([t for t in tools if t[0] in runs], runs, cwd)
    rss = {name: peakRss(argv, cwd, 3 if name in core else 1)
           for name, argv in tools if name not in stopped}

    wall = {name: statistics.median(w for w, _ in timed[name]) for name in timed}
    cpu = {name: statistics.median(c for _, c in timed[name]) for name in timed}
    note = {}
    if many and "openssl loop" in cpu:
        scale = len(files) / len(subset)
        wall["openssl loop"] *= scale
        cpu["openssl loop"] *= scale
        note["openssl loop"] = f"{len(subset)} files, ×{scale:g}"
    for name in stopped:
        wall[name] = cpu[name] = args.timeout  # a lower bound
        note[name] = "stopped"
    rows = []
    for name, _ in tools:
        more = ">" if name in stopped else ""
        rows.append((title, name + (f" ({note[name]})" if name in note else ""),
                     more + formatSeconds(cpu[name]), more + f"{cpu[name] / cpu['floor']:.2f}",
                     more + f"{cpu[name] / cpu['probe']:.1f}", more + formatSeconds(wall[name]),
                     formatKb(rss[name]) if name in rss else "-",
                     str(len(timed[name])) if name in timed else "1", checks[name]))
    return rows, {"wall": wall, "cpu": cpu, "rss": rss, "timed": timed, "checks": checks}


def ratioVerdict(title, target, measured, over, limit):
    """A target on the probe's CPU time over a floor's: the ratio of the
    medians, the quartiles of the ratios of runs made in the same round, and
    the ratio of the wall-time medians."""
    cpu = measured["cpu"]["probe"] / measured["cpu"][over]
    paired = [p[1] / f[1] for p, f in zip(measured["timed"]["probe"], measured["timed"][over])]
    wall = measured["wall"]["probe"] / measured["wall"][over]
    return (title, target, f"{cpu:.2f}", cpu <= limit, quartiles(paired), f"{wall:.2f}")


def verdictsFor(title, kind, measured, textfileBytes):
    verdicts = []
    if kind == "many":
        verdicts.append(ratioVerdict(title, MANY_TARGET, measured, "floor", 1.15))
        rss = measured["rss"]
        allowed = rss["floor"] + textfileBytes / 1024 + 1024
        verdicts.append((title, MEMORY_TARGET,
                         f"{formatKb(rss['probe'])} of {formatKb(allowed)}", rss["probe"] <= allowed))
    elif kind == "one":
        verdicts.append(ratioVerdict(title, ONE_TARGET, measured, "floor + publish", 1.05))
    elif title == "bundle.pem":
        verdicts.append(ratioVerdict(title, BUNDLE_TARGET, measured, "floor", 1.1))
        verdicts.append(ratioVerdict(title, f"probe ≤ 1.1 × {HUGE_FLOOR}", measured, HUGE_FLOOR, 1.1))
    else:
        verdicts.append(ratioVerdict(title, HOSTILE_TARGET, measured, "floor", 1.25))
        verdicts.append(ratioVerdict(title, f"probe ≤ 1.25 × {HUGE_FLOOR}", measured, HUGE_FLOOR, 1.25))
    checked = measured["checks"]["probe"]
    verdicts.append((title, VALUES_TARGET, checked, checked == "ok"))
    return verdicts


def callgrindCount(argv, cwd):
    """Instructions executed in user space by one run under callgrind."""
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                            cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = re.search(r"Collected : (\d+)", result.stderr)
    if result.returncode != 0 or not found:
        sys.exit(f"measure.py: callgrind failed on {' '.join(argv[:4])} ...")
    return int(found[1])


def countInstructions(probe, corpus, outDir):
    """The repeatable figures: the probe's instructions per small file (the
    first files of the corpus) and per MiB of each large file, with what a
    run on one small file costs taken out of both."""
    certsDir = os.path.join(corpus, "certs")
    names = sorted(os.listdir(certsDir))[:CALLGRIND_FILES]
    output = ["-output", os.path.join(outDir, "callgrind.prom")]
    one = callgrindCount([probe] + output + names[:1], certsDir)
    many = callgrindCount([probe] + output + names, certsDir)
    lines = ["| run | instructions | per file or MiB |", "|---|---:|---:|",
             f"| one small file (start-up) | {one:,} | |",
             f"| {len(names):,} small files | {many:,} | {(many - one) / (len(names) - 1):,.0f} |"]
    perMib = {}
    large = ["bundle.pem"] + sorted(n for n in os.listdir(corpus) if n.startswith("hostile-"))
    for name in large:
        count = callgrindCount([probe] + output + [name], corpus)
        # The bundle's one certificate is inspected, its other bytes only read.
        perMib[name] = (count - one) / (os.path.getsize(os.path.join(corpus, name)) / (1 << 20))
        lines.append(f"| {name} | {count:,} | {perMib[name]:,.0f} |" if name != "bundle.pem" else
                     f"| {name} | {count:,} | |")
        print(lines[-1], flush=True)
    return lines, (many - one) / (len(names) - 1), perMib


def summarise(verdicts, counts):
    """The short table of the README's Performance section."""
    lines = ["| scenario | target | latest |", "|---|---|---:|"]
    measured = {v[1]: [] for v in verdicts}
    for v in verdicts:
        measured[v[1]].append(v[2])
    hostile = [v for v in verdicts if v[0].startswith("hostile-")]
    ratios = [float(v[2]) for v in hostile if v[1] == HOSTILE_TARGET]
    if ratios:
        many = next(v[0] for v in verdicts if v[1] == MANY_TARGET)
        wrong = sum(1 for v in hostile if v[1] == VALUES_TARGET and not v[3])
        lines += [
            f"| {many} | ≤ 1.15 × floor (stretch: 1.1 ×) | {measured[MANY_TARGET][0]} |",
            f"| {many}, peak memory | ≤ floor's + textfile + 1 MiB | {measured[MEMORY_TARGET][0]} |",
            f"| one file | ≤ 1.05 × floor + publish | {measured[ONE_TARGET][0]} |",
            f"| 7.5 MiB bundle | ≤ 1.1 × floor | {measured[BUNDLE_TARGET][0]} |",
            f"| 7.5 MiB bundle | ≤ 1.1 × {HUGE_FLOOR} | {measured[f'probe ≤ 1.1 × {HUGE_FLOOR}'][0]} |",
            f"| {len(ratios)} hostile 8 MiB files | ≤ 1.25 × floor each, right answer | "
            f"{min(ratios):.2f} to {max(ratios):.2f}, {'all right' if not wrong else f'{wrong} wrong'} |",
        ]
        huge = [float(x) for x in measured[f"probe ≤ 1.25 × {HUGE_FLOOR}"]]
        lines.append(f"| {len(huge)} hostile 8 MiB files | ≤ 1.25 × {HUGE_FLOOR}, each | "
                     f"{min(huge):.2f} to {max(huge):.2f} |")
    if counts:
        perFile, perMib = counts
        hostileMib = [v for name, v in perMib.items() if name.startswith("hostile-")]
        lines += ["", f"Instructions under callgrind: {perFile:,.0f} per small file; "
                  f"{min(hostileMib) / 1e6:.2g} M to {max(hostileMib) / 1e6:.3g} M per MiB of hostile file."]
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--openssl-peer", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--quick", action="store_true", help="few runs, for trying the harness")
    parser.add_argument("--runs", type=int, default=41,
                        help="runs of the probe and the floors per large-file scenario; "
                             "half that on many files, ten times that on one file")
    parser.add_argument("--timeout", type=float, default=10,
                        help="seconds after which a run of one tool on one file is stopped")
    parser.add_argument("--no-counts", action="store_true", help="skip the callgrind counts")
    parser.add_argument("--counts-only", action="store_true", help="only the callgrind counts")
    args = parser.parse_args()

    corpus = os.path.abspath(args.corpus)
    certsDir = os.path.join(corpus, "certs")
    outDir = os.path.join(corpus, "out")
    os.makedirs(outDir, exist_ok=True)
    paths = {"probe": os.path.abspath(args.probe), "floor": os.path.abspath(args.floor),
             "openssl-peer": os.path.abspath(args.openssl_peer),
             "python": [shutil.which(args.python), os.path.join(HERE, "python_peer.py")],
             "loop": [shutil.which("sh"), os.path.join(HERE, "openssl_loop.sh")]}
    load = lambda: " ".join(open("/proc/loadavg").read().split()[:3])
    print(f"corpus {corpus}; {os.cpu_count()} cores; load average at start {load()}", flush=True)

    lines = []
    verdicts = []
    if not args.counts_only:
        expected = readExpected(corpus)
        certNames = sorted(os.listdir(certsDir))
        scenarios = [
            # (title, kind, cwd, files, path prefix in expected.tsv)
            (f"{len(certNames):,} files", "many", certsDir, certNames, "certs/"),
            ("one file (start-up)", "one", certsDir, certNames[:1], "certs/"),
            ("bundle.pem", "large", corpus, ["bundle.pem"], ""),
        ] + [(name, "large", corpus, [name], "")
             for name in sorted(n for n in os.listdir(corpus) if n.startswith("hostile-"))]
        rows = []
        for index, (title, kind, cwd, files, prefix) in enumerate(scenarios):
            expectedFor = lambda f, prefix=prefix: expected[prefix + f]
            scenarioRows, measured = measureScenario(args, title, kind, cwd, files, expectedFor,
                                                     outDir, f"s{index}", paths)
            rows += scenarioRows
            textfile = os.path.getsize(os.path.join(outDir, f"s{index}-probe.prom"))
            verdicts += verdictsFor(title, kind, measured, textfile)
        lines += [
            "| scenario | tool | median CPU (user+sys) | × floor | × probe | median wall | peak RSS | runs | values |",
            "|---|---|---:|---:|---:|---:|---:|---:|---|",
        ]
        lines += ["| " + " | ".join(row) + " |" for row in rows]
        lines += ["", "| scenario | target | measured (CPU) | | paired runs, quartiles | wall |",
                  "|---|---|---:|---|---|---:|"]
        lines += [f"| {v[0]} | {v[1]} | {v[2]} | {'pass' if v[3] else 'FAIL'} | "
                  f"{v[4] if len(v) > 4 else ''} | {v[5] if len(v) > 5 else ''} |" for v in verdicts]
        lines += ["", f"load average at end of timing {load()}"]
    counts = None
    if not args.no_counts:
        print("== callgrind", flush=True)
        countLines, *counts = countInstructions(paths["probe"], corpus, outDir)
        lines += ([""] if lines else []) + countLines
    table = "\n".join(lines)
    print()
    print(table)
    with open(os.path.join(outDir, "table.md"), "w") as f:
        f.write(table + "\n")
    summary = "\n".join(summarise(verdicts, counts))
    print("\nFor the README's Performance section (also in out/summary.md):\n")
    print(summary)
    with open(os.path.join(outDir, "summary.md"), "w") as f:
        f.write(summary + "\n")
    # Values written wrong are a broken benchmark, not a slow probe.
    return 0 if all(v[3] for v in verdicts if v[1] == VALUES_TARGET) else 1


if __name__ == "__main__":
    sys.exit(main())
