#!/usr/bin/env python3
"""Times whole runs of the probe beside the read floor and the peers, checks
what each one wrote, and prints the table with the targets.

    measure.py --probe BIN --floor BIN --corpus DIR [--python PY] [--quick]

The tools of a scenario are timed by the same hyperfine invocations, in
rounds of alternating order, so the ratios compare runs made side by side
under the same load. Peak memory is the maximum resident set size that
/usr/bin/time reports, the median of three runs.
"""

import argparse
import datetime
import json
import os
import re
import shlex
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
OPENSSL_SUBSET_STEP = 50  # every 50th file: 200 of the 10,000
TMPFS = "probe, textfile on tmpfs"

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


def checkOpenssl(text, files, expectedFor):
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


def peakRss(argv, cwd, times=3):
    values = []
    for _ in range(times):
        rssFile = os.path.join(cwd, ".rss")
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rssFile] + argv, cwd=cwd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        values.append(int(open(rssFile).read().split()[-1]))
        os.unlink(rssFile)
    return statistics.median(values)


def hyperfine(commands, cwd, jsonPath, args, minRuns, maxRuns, warmup):
    """Times `commands` in `args.rounds` rounds, the order reversed each
    round, so that a change of load during the scenario falls on every tool
    alike; returns per tool the median of all runs and the mean CPU time."""
    runs = {name: [] for name, _ in commands}
    cpu = {name: [] for name, _ in commands}
    rounds = 1 if args.quick else args.rounds
    for round in range(rounds):
        ordered = commands if round % 2 == 0 else commands[::-1]
        argv = ["hyperfine", "-N", "-i", "--style", "basic", "--warmup", str(warmup),
                "--min-runs", str(max(2, minRuns // rounds)),
                "--max-runs", str(max(2, maxRuns // rounds)),
                "--export-json", f"{jsonPath}.{round}"]
        for name, command in ordered:
            argv += ["-n", name, " ".join(shlex.quote(a) for a in command)]
        subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL if args.quiet else None)
        with open(f"{jsonPath}.{round}") as f:
            for result in json.load(f)["results"]:
                runs[result["command"]] += result["times"]
                cpu[result["command"]].append(result["user"] + result["system"])
    return {name: {"median": statistics.median(runs[name]), "cpu": statistics.mean(cpu[name]),
                   "runs": len(runs[name])} for name in runs}


def formatSeconds(s):
    if s >= 10:
        return f"{s:.1f} s"
    if s >= 1:
        return f"{s:.2f} s"
    ms = s * 1000
    return f"{ms:.1f} ms" if ms >= 10 else f"{ms:.2f} ms" if ms >= 1 else f"{ms * 1000:.0f} µs"


def formatKb(kb):
    return f"{kb / 1024:.1f} MiB" if kb >= 1024 else f"{kb:.0f} KiB"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--quick", action="store_true", help="few runs, for trying the harness")
    parser.add_argument("--timeout", type=float, default=30,
                        help="seconds after which a run of one tool is stopped")
    parser.add_argument("--rounds", type=int, default=3,
                        help="hyperfine invocations per scenario, in alternating order")
    parser.add_argument("--quiet", action="store_true", help="hide hyperfine's own output")
    args = parser.parse_args()

    corpus = os.path.abspath(args.corpus)
    certsDir = os.path.join(corpus, "certs")
    outDir = os.path.join(corpus, "out")
    os.makedirs(outDir, exist_ok=True)
    expected = readExpected(corpus)
    probe, floor = os.path.abspath(args.probe), os.path.abspath(args.floor)
    peer = [args.python, os.path.join(HERE, "python_peer.py")]
    loop = ["sh", os.path.join(HERE, "openssl_loop.sh")]

    certNames = sorted(os.listdir(certsDir))
    scenarios = [
        # (title, cwd, files, path prefix in expected.tsv)
        (f"{len(certNames):,} files", certsDir, certNames, "certs/"),
        ("one file (start-up)", certsDir, certNames[:1], "certs/"),
        ("bundle.pem", corpus, ["bundle.pem"], ""),
        ("hostile-begin.pem", corpus, ["hostile-begin.pem"], ""),
        ("hostile-headers.pem", corpus, ["hostile-headers.pem"], ""),
        ("hostile-base64.pem", corpus, ["hostile-base64.pem"], ""),
    ]
    load = open("/proc/loadavg").read().split()[:3]
    print(f"corpus {corpus}; {os.cpu_count()} cores; load average at start {' '.join(load)}",
          flush=True)

    rows = []
    verdicts = []
    for index, (title, cwd, files, prefix) in enumerate(scenarios):
        slug = f"s{index}"
        expectedFor = lambda f, prefix=prefix: expected[prefix + f]
        many = len(files) > 1
        subset = files[::OPENSSL_SUBSET_STEP] if many else files
        opensslOut = os.path.join(outDir, f"{slug}-openssl.txt")
        tools = [("probe", [probe, "-output", os.path.join(outDir, f"{slug}-probe.prom")] + files),
                 ("floor", [floor] + files),
                 ("python", peer + ["-output", os.path.join(outDir, f"{slug}-python.prom")] + files),
                 ("openssl", loop + [opensslOut] + subset)]
        if title.endswith(" files") or title.startswith("one file"):
            # Publishing costs a rename on the output's file system; on tmpfs
            # it shows what the probe costs without that file system's share.
            shm = f"/dev/shm/certificate_metrics-bench-{slug}.prom"
            if os.path.isdir("/dev/shm"):
                tools.insert(1, (TMPFS, [probe, "-output", shm] + files))

        # One untimed run each, whose outputs are the ones checked. A tool
        # that takes seconds for one file is timed apart with few runs; one
        # that outlasts the timeout is stopped and reported as such.
        checks = {"floor": "-"}
        slow, stopped = [], []
        for name, argv in tools:
            limit = args.timeout * (len(subset) if name == "openssl" else 1)
            started = time.monotonic()
            if not runStopping(argv, cwd, limit):
                stopped.append(name)
                checks[name] = f"stopped after {limit:g} s"
                continue
            if name == "openssl" and many or not many and time.monotonic() - started > 1:
                slow.append(name)
            if name == "openssl":
                checks[name] = checkOpenssl(open(opensslOut).read(), subset, expectedFor)
            elif name != "floor":
                checks[name] = checkTextfile(argv[argv.index("-output") + 1], files, expectedFor)

        if args.quick:
            minRuns, maxRuns, warmup = 3, 10, 1
        elif many:
            minRuns, maxRuns, warmup = 15, 40, 3
        else:
            minRuns, maxRuns, warmup = 20, 500, 10
        print(f"== {title}", flush=True)
        timed = hyperfine([t for t in tools if t[0] not in slow + stopped], cwd,
                          os.path.join(outDir, f"{slug}.json"), args, minRuns, maxRuns, warmup)
        apart = [t for t in tools if t[0] in slow]
        if apart:
            once = argparse.Namespace(**{**vars(args), "rounds": 1})
            timed.update(hyperfine(apart, cwd, os.path.join(outDir, f"{slug}-apart.json"),
                                   once, 3, 3, 0 if not many else 1))
        rss = {name: peakRss(argv, cwd, 1 if name in slow else 3)
               for name, argv in tools if name not in stopped}

        medians = {name: timed[name]["median"] for name in timed}
        cpu = {name: timed[name]["cpu"] for name in timed}
        note = {}
        if many and "openssl" in medians:
            scale = len(files) / len(subset)
            medians["openssl"] *= scale
            cpu["openssl"] *= scale
            note["openssl"] = f"{len(subset)} files, ×{scale:g}"
        for name in slow:
            note.setdefault(name, "3 runs, apart")
        for name in stopped:
            # A lower bound: the tool did not finish within the timeout.
            medians[name] = cpu[name] = args.timeout
            note[name] = "stopped"
        floorTime = medians["floor"]
        for name, _ in tools:
            more = ">" if name in stopped else ""
            rows.append((title, name + (f" ({note[name]})" if name in note else ""),
                         more + formatSeconds(medians[name]), more + f"{medians[name] / floorTime:.2f}",
                         more + f"{medians[name] / medians['probe']:.1f}",
                         more + formatSeconds(cpu[name]),
                         formatKb(rss[name]) if name in rss else "-", checks[name]))

        ratio = medians["probe"] / floorTime
        cpuRatio = f"{cpu['probe'] / cpu['floor']:.2f}"
        size = sum(os.path.getsize(os.path.join(cwd, f)) for f in files)
        if title.endswith(" files"):
            verdicts.append((title, "probe ≤ 1.25 × floor", f"{ratio:.2f}", ratio <= 1.25, cpuRatio))
            memory = rss.get("probe", 1e9) / rss["floor"]
            verdicts.append((title, "peak RSS ≤ 1.5 × floor's", f"{memory:.2f}", memory <= 1.5))
            slower = medians["python"] / medians["probe"]
            verdicts.append((title, "Python peer ≥ 7 × probe", f"{slower:.1f}", slower >= 7,
                             f"{cpu['python'] / cpu['probe']:.1f}"))
            slower = medians["openssl"] / medians["probe"]
            verdicts.append((title, "openssl loop ≥ 400 × probe", f"{slower:.0f}", slower >= 400,
                             f"{cpu['openssl'] / cpu['probe']:.0f}"))
        elif title.startswith("one file"):
            verdicts.append((title, "probe ≤ 1.1 × floor", f"{ratio:.2f}", ratio <= 1.1, cpuRatio))
        elif title == "bundle.pem":
            verdicts.append((title, "probe ≤ 1.5 × floor", f"{ratio:.2f}", ratio <= 1.5, cpuRatio))
            memory = rss.get("probe", 1e9) * 1024 / size
            verdicts.append((title, "peak RSS ≤ 2.5 × file size", f"{memory:.2f}", memory <= 2.5))
        else:
            verdicts.append((title, "probe ≤ 2 × floor", f"{ratio:.2f}", ratio <= 2, cpuRatio))
        if TMPFS in medians:
            target = 1.25 if many else 1.1
            tmpfsRatio = medians[TMPFS] / floorTime
            verdicts.append((title, f"{TMPFS} ≤ {target} × floor", f"{tmpfsRatio:.2f}",
                             tmpfsRatio <= target, f"{cpu[TMPFS] / cpu['floor']:.2f}"))
        verdicts.append((title, "probe wrote the expected values", checks["probe"],
                         checks["probe"] == "ok"))

    load = open("/proc/loadavg").read().split()[:3]
    lines = [
        "| scenario | tool | median wall | × floor | × probe | CPU (user+sys) | peak RSS | values |",
        "|---|---|---:|---:|---:|---:|---:|---|",
    ]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    # Wall time is what the targets name; the CPU ratio beside it shows how
    # much of a miss is the machine's other load.
    lines += ["", "| scenario | target | measured | | CPU ratio |", "|---|---|---:|---|---:|"]
    lines += [f"| {v[0]} | {v[1]} | {v[2]} | {'pass' if v[3] else 'FAIL'} | {v[4] if len(v) > 4 else ''} |"
              for v in verdicts]
    lines += ["", f"load average at end {' '.join(load)}"]
    table = "\n".join(lines)
    print()
    print(table)
    with open(os.path.join(outDir, "table.md"), "w") as f:
        f.write(table + "\n")
    # Values written wrong are a broken benchmark, not a slow probe.
    return 0 if all(v[2] == "ok" for v in verdicts if v[1].startswith("probe wrote")) else 1


if __name__ == "__main__":
    sys.exit(main())
