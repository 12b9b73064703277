#!/usr/bin/env python3
"""Times whole runs of the probe beside the floors and the peers, checks what
each one wrote, and prints the table with the targets; then counts the
probe's instructions under callgrind.

    measure.py --probe BIN --floor BIN --openssl-peer BIN --corpus DIR
               --launcher BIN [--python PY]
               [--quick] [--launcher-only] [--no-counts | --counts-only]

The tools of a scenario run in turn, one run each per round, in the opposite
order every other round, so that a change of load falls on every tool alike.
Each run's CPU time (user + sys) comes from wait4 and the targets compare
the medians of those; wall time is shown beside it. Peak memory is the
maximum resident set size that /usr/bin/time reports, the median of three
runs.

The launcher is timed on its own layouts (10,000 and 100,000 files, each
cert.pem in a folder of its own) beside the probe alone and the floor on the
same files; its CPU time holds the probe's and every other child's that it
waited for.
"""

import argparse
import datetime
import math
import os
import re
import resource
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
LAUNCHER_TARGET = "launcher ≤ 1.2 × probe alone"
LAUNCHER_FLOOR_TARGET = "launcher ≤ 1.15 × launcher floor"
ONE_RUN_TARGET = "launcher: every file in one run"
LINEAR_TARGET = "launcher, 100,000 files ≤ 11 × 10,000"
BOUND_TARGET = "peak RSS ≤ largest file + 2 MiB + textfile"
LAUNCHER_VALUES = "launcher wrote the expected values"
LINEAR_TITLE = "launcher layout, 100,000 ÷ 10,000 files"
# (title, layout directory in the corpus): every file is FOLDER/cert.pem.
WATCH_SCENARIOS = [("10,000 files, launcher layout", "watch-10k"),
                   ("100,000 files, launcher layout", "watch-100k")]
WATCH_COUNT_LAYOUT = "watch-2k"
WATCH_NAME = "cert.pem"
# Seconds after which a launcher's run is stopped.
LAUNCHER_TIMEOUT = 600
# What Linux lets an argument vector hold at most, whatever the stack limit:
# 3/4 of 8 MiB, pointers included.
ARGUMENTS_MAX = 6 << 20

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


def watchLabel(path):
    """The launcher's label for FOLDER/cert.pem when every file is named so:
    its last two elements."""
    folder, name = path.split("/")[-2:]
    return f"{folder}:{name}"


def parseLauncherTextfile(path):
    """The (label, good, expires) triples of a launcher's textfile, in the
    order of its readable samples, or None when a label lacks one of its two
    samples. Its other families and HELP and TYPE lines are passed over."""
    try:
        lines = open(path, "rb").read().split(b"\n")
    except OSError:
        return None
    values = {b"readable": {}, b"not_after_seconds": {}}
    order = []
    for line in lines:
        match = LINE.match(line)
        if match:
            if match[1] == b"readable":
                order.append(match[2])
            values[match[1]][match[2]] = int(match[3])
    if len(values[b"readable"]) != len(order) or values[b"readable"].keys() != values[b"not_after_seconds"].keys():
        return None
    return [(label.decode(), values[b"readable"][label], values[b"not_after_seconds"][label]) for label in order]


def checkLauncherTextfile(path, files, expectedFor):
    """The launcher's textfile against the files its pattern matched, label
    by label: each once, none missing or extra, every value right. The order
    of its lines is its own."""
    triples = parseLauncherTextfile(path)
    if triples is None:
        return "malformed textfile"
    got = {}
    for label, good, expires in triples:
        if label in got:
            return f"label {label} written twice"
        got[label] = (good, expires)
    want = {watchLabel(f): expectedFor(f) for f in files}
    missing = sorted(want.keys() - got.keys())
    extra = sorted(got.keys() - want.keys())
    if missing or extra:
        first = (missing or extra)[0]
        return f"{len(missing)} labels missing, {len(extra)} not expected, first {first}"
    wrong = [label for label in sorted(want) if got[label] != want[label]]
    if wrong:
        return describeWrong(len(wrong), len(files), wrong[0], got[wrong[0]])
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


def argumentBytes(argv):
    """What argv and the environment take of the new program's stack."""
    strings = list(argv) + [f"{k}={v}" for k, v in os.environ.items()]
    return sum(len(os.fsencode(x)) + 1 + 8 for x in strings) + 8


class StackFor:
    """Raises the soft stack limit while a child is started, when its
    argument vector needs more than a quarter of the limit (as Linux
    requires): 100,000 paths do. The child keeps the raised limit, this
    process gets its own back."""

    def __init__(self, argv):
        self.needed = argumentBytes(argv)
        if self.needed > ARGUMENTS_MAX:
            sys.exit(f"measure.py: an argument vector of {self.needed:,} bytes is more than Linux takes")

    def __enter__(self):
        self.saved = resource.getrlimit(resource.RLIMIT_STACK)
        soft, hard = self.saved
        if soft != resource.RLIM_INFINITY and self.needed > soft // 4:
            wanted = (4 * self.needed + (1 << 20)) & ~((1 << 20) - 1)
            resource.setrlimit(resource.RLIMIT_STACK,
                               (wanted if hard == resource.RLIM_INFINITY else min(wanted, hard), hard))
        return self

    def __exit__(self, *_):
        resource.setrlimit(resource.RLIMIT_STACK, self.saved)


def runStopping(argv, cwd, limit, errors=None):
    """Runs argv to its end and returns its exit status; stops it, with
    everything it started, after `limit` seconds and then returns None. Its
    standard error goes to the file `errors` when one is named."""
    with open(errors or os.devnull, "wb") as stderr, StackFor(argv):
        process = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=stderr,
                                   start_new_session=True)
    try:
        return process.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        return None


def runTimed(argv):
    """One run in the current directory: (wall seconds, CPU seconds). The
    CPU time is the child's own from wait4, so nothing of this script is
    counted in it."""
    quiet = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
             (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    with StackFor(argv):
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
        with tempfile.NamedTemporaryFile("r") as rss, StackFor(argv):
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
        if runStopping(argv, cwd, limit) is None:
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


def readCap():
    """The probe's read cap, from the header that defines it."""
    header = open(os.path.join(HERE, "..", "inspection", "reading", "file_reader.h")).read()
    found = re.search(r"kMaxCertificateFileBytes = size_t\{(\d+)\} << (\d+);", header)
    if not found:
        sys.exit("measure.py: kMaxCertificateFileBytes not found in inspection/reading/file_reader.h")
    return int(found[1]) << int(found[2])


def measureWatchScenario(args, title, cwd, layout, expectedFor, outDir, slug, paths):
    """The launcher on one glob pattern over a layout, in a run directory of
    its own made afresh, beside the probe alone and the floor given the same
    files as relative paths. The first, untimed run of each is checked; the
    launcher's timed runs find the state its earlier runs left, as on a node
    where a timer runs it. Returns the table rows and the measurements."""
    folders = sorted(os.listdir(os.path.join(cwd, layout)))
    files = [f"{layout}/{folder}/{WATCH_NAME}" for folder in folders]
    pattern = os.path.join(cwd, layout, "*", WATCH_NAME)
    output = lambda name: os.path.join(outDir, f"{slug}-{name}.prom")
    runDirectory = os.path.join(outDir, f"{slug}-run")
    shutil.rmtree(runDirectory, ignore_errors=True)
    tools = [("launcher", paths["launcher"] + ["-o", output("launcher"), "-d", runDirectory, pattern]),
             ("probe", [paths["probe"], "-output", output("probe")] + files),
             ("floor", [paths["floor"]] + files),
             ("launcher floor", [paths["launcher-floor"], "-output", output("launcher-floor"), layout, WATCH_NAME])]
    scale = max(1, len(files) / 10_000)
    checks, failed = {"floor": "-", "launcher floor": "-"}, {}
    for name, argv in tools:
        limit = LAUNCHER_TIMEOUT if name == "launcher" else args.timeout * scale
        errors = os.path.join(outDir, f"{slug}-{name}.stderr")
        status = runStopping(argv, cwd, limit, errors)
        if status != 0:
            said = open(errors, errors="replace").read().strip().splitlines()
            failed[name] = (f"stopped after {limit:g} s" if status is None else
                            f"exit status {status}" + (f": {said[0][:200]}" if said else ""))
            checks[name] = failed[name]
            if name != "launcher":
                sys.exit(f"measure.py: {name} on {layout}: {failed[name]}")
            continue
        if name == "launcher":
            checks[name] = checkLauncherTextfile(output(name), files, expectedFor)
        elif name == "probe":
            checks[name] = checkTextfile(output(name), files, expectedFor)

    rounds = 5 if args.quick else max(5, args.runs // 2)
    runs = {"probe": rounds, "floor": rounds, "launcher floor": rounds}
    if "launcher" not in failed:
        runs["launcher"] = rounds
    print(f"== {title}: {rounds} rounds, launcher {runs.get('launcher', 0)} runs", flush=True)
    timed = timeInTurn([t for t in tools if t[0] in runs], runs, cwd)
    rss = {name: peakRss(argv, cwd, 3)
           for name, argv in tools if name in runs}
    wall = {name: statistics.median(w for w, _ in timed[name]) for name in timed}
    cpu = {name: statistics.median(c for _, c in timed[name]) for name in timed}
    if "launcher" in failed and failed["launcher"].startswith("stopped"):
        wall["launcher"] = cpu["launcher"] = LAUNCHER_TIMEOUT  # a lower bound
    label = {"launcher": "launcher", "probe": "probe alone"}
    rows = []
    for name, _ in tools:
        if name not in cpu:
            rows.append((title, label[name], "-", "-", "-", "-", "-", "0", checks[name]))
            continue
        more = ">" if name not in timed else ""
        rows.append((title, label.get(name, name), more + formatSeconds(cpu[name]),
                     more + f"{cpu[name] / cpu['floor']:.2f}", more + f"{cpu[name] / cpu['probe']:.2f}",
                     more + formatSeconds(wall[name]), formatKb(rss[name]) if name in rss else "-",
                     str(len(timed[name])) if name in timed else "1", checks[name]))
    largest = max(min(os.stat(os.path.join(cwd, f)).st_size, readCap()) for f in files)
    textfile = os.path.getsize(output("launcher" if "launcher" not in failed else "probe"))
    bound = (largest + (2 << 20) + textfile) / 1024
    return rows, {"wall": wall, "cpu": cpu, "rss": rss, "timed": timed, "checks": checks,
                  "failed": failed, "bound": bound, "files": len(files), "tools": dict(tools),
                  "cwd": cwd, "rounds": rounds}


def watchVerdicts(title, measured, first):
    verdicts = []
    failed = measured["failed"].get("launcher")
    if first:
        if failed:
            verdicts.append((title, LAUNCHER_TARGET, failed, False))
        else:
            verdicts.append(ratioVerdict(title, LAUNCHER_TARGET, measured, "probe", 1.2, "launcher"))
            verdicts.append(ratioVerdict(title, LAUNCHER_FLOOR_TARGET, measured, "launcher floor", 1.15, "launcher"))
    else:
        verdicts.append((title, ONE_RUN_TARGET,
                         failed or f"{measured['files']:,} files, {formatSeconds(measured['cpu']['launcher'])}",
                         not failed and measured["checks"]["launcher"] == "ok"))
    rss = measured["rss"]
    if "launcher" in rss:
        verdicts.append((title, BOUND_TARGET,
                         f"{formatKb(rss['launcher'])} of {formatKb(measured['bound'])} "
                         f"(probe alone {formatKb(rss['probe'])})", rss["launcher"] <= measured["bound"]))
    checked = measured["checks"]["launcher"]
    verdicts.append((title, LAUNCHER_VALUES, checked, checked == "ok"))
    checked = measured["checks"]["probe"]
    verdicts.append((title, VALUES_TARGET, checked, checked == "ok"))
    return verdicts


def linearVerdict(small, large):
    """The launcher's median CPU time on 100,000 files over that on 10,000.
    The two scenarios run a minute apart and a machine's speed drifts by
    more than the target's margin in that time, so the launcher and the
    floor are timed once more on both layouts in turn, round by round: the
    ratio of those medians, the quartiles of the ratios within a round, and
    the floor's ratio beside them."""
    if "launcher" not in small["timed"] or "launcher" not in large["timed"]:
        if "launcher" not in large["cpu"] or "launcher" not in small["cpu"]:
            return (LINEAR_TITLE, LINEAR_TARGET, "not measured", False)
        ratio = large["cpu"]["launcher"] / small["cpu"]["launcher"]
        return (LINEAR_TITLE, LINEAR_TARGET, f">{ratio:.2f}", False)
    print(f"== {LINEAR_TITLE}: {small['rounds']} rounds", flush=True)
    tools = [(f"{name} {size}", measured["tools"][name]) for name in ("launcher", "floor")
             for size, measured in (("small", small), ("large", large))]
    timed = timeInTurn(tools, {name: small["rounds"] for name, _ in tools}, small["cwd"])
    cpu = {name: statistics.median(c for _, c in timed[name]) for name in timed}
    wall = {name: statistics.median(w for w, _ in timed[name]) for name in timed}
    ratio = cpu["launcher large"] / cpu["launcher small"]
    floor = cpu["floor large"] / cpu["floor small"]
    paired = [b[1] / a[1] for a, b in zip(timed["launcher small"], timed["launcher large"])]
    return (LINEAR_TITLE, LINEAR_TARGET, f"{ratio:.2f} (floor {floor:.2f})", ratio <= 11,
            quartiles(paired), f"{wall['launcher large'] / wall['launcher small']:.2f}")


def ratioVerdict(title, target, measured, over, limit, tool="probe"):
    """A target on a tool's CPU time (the probe's unless named) over another
    tool's: the ratio of the medians, the quartiles of the ratios of runs made in the same round, and
    the ratio of the wall-time medians."""
    cpu = measured["cpu"][tool] / measured["cpu"][over]
    paired = [p[1] / f[1] for p, f in zip(measured["timed"][tool], measured["timed"][over])]
    wall = measured["wall"][tool] / measured["wall"][over]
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


def callgrindCount(argv, cwd, children=False):
    """Instructions executed in user space by one run under callgrind; with
    `children`, those of the programs it starts too, as (all, its own)."""
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                             f"--trace-children={'yes' if children else 'no'}"] + argv,
                            cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = re.findall(r"^==(\d+)== Collected : (\d+)$", result.stderr, re.M)
    first = re.search(r"^==(\d+)==", result.stderr, re.M)
    if result.returncode != 0 or not found or not first:
        sys.exit(f"measure.py: callgrind failed on {' '.join(argv[:4])} ...")
    if not children:
        return int(found[0][1])
    return sum(int(n) for _, n in found), sum(int(n) for pid, n in found if pid == first[1])


def countLauncher(launcher, corpus, outDir):
    """The launcher's instructions per file, with those of any program it
    starts and of its own process: its runs
    on one file and on the 2,000 files of the counting layout (the probe's
    2,000 small files), each in a run directory that a run outside callgrind
    has already filled, as the timer finds it. Then its runs on the 10,000
    and 100,000 files, whose ratio is how its instructions grow."""
    layout = os.path.join(corpus, WATCH_COUNT_LAYOUT)
    folders = sorted(os.listdir(layout))
    # The bracket keeps it a pattern that matches one file.
    patterns = {"one": os.path.join(layout, folders[0], WATCH_NAME[:-1] + f"[{WATCH_NAME[-1]}]"),
                "many": os.path.join(layout, "*", WATCH_NAME)}
    patterns.update({name: os.path.join(corpus, name, "*", WATCH_NAME) for _, name in WATCH_SCENARIOS})
    counts = {}
    for key, pattern in patterns.items():
        runDirectory = os.path.join(outDir, f"callgrind-{key}-run")
        shutil.rmtree(runDirectory, ignore_errors=True)
        argv = launcher + ["-o", os.path.join(outDir, "callgrind-launcher.prom"), "-d", runDirectory, pattern]
        if runStopping(argv, corpus, LAUNCHER_TIMEOUT) != 0:
            sys.exit(f"measure.py: the launcher failed on {pattern}")
        counts[key] = callgrindCount(argv, corpus, children=True)
    (oneAll, oneOwn), (manyAll, manyOwn) = counts["one"], counts["many"]
    perFile = (manyAll - oneAll) / (len(folders) - 1)
    ownPerFile = (manyOwn - oneOwn) / (len(folders) - 1)
    lines = [f"| launcher, one file (start-up) | {oneAll:,} | |",
             f"| launcher, {len(folders):,} files | {manyAll:,} | {perFile:,.0f} |"]
    if manyOwn != manyAll:
        lines.append(f"| launcher, {len(folders):,} files, its own process | {manyOwn:,} | {ownPerFile:,.0f} |")
    for title, name in WATCH_SCENARIOS:
        files = len(os.listdir(os.path.join(corpus, name)))
        lines.append(f"| launcher, {files:,} files | {counts[name][0]:,} | {(counts[name][0] - oneAll) / (files - 1):,.0f} |")
    growth = counts[WATCH_SCENARIOS[1][1]][0] / counts[WATCH_SCENARIOS[0][1]][0]
    lines.append(f"| launcher, 100,000 ÷ 10,000 files | {growth:.2f} × | |")
    return lines, perFile, ownPerFile, growth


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


def summarise(verdicts, counts, launcherCounts):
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
    for v in verdicts:
        if v[1] in (LAUNCHER_TARGET, ONE_RUN_TARGET, LINEAR_TARGET):
            target = {LAUNCHER_TARGET: "launcher ≤ 1.2 × probe alone",
                      ONE_RUN_TARGET: "launcher, one run, every value right",
                      LINEAR_TARGET: "launcher ≤ 11 × its 10,000-file time"}[v[1]]
            lines.append(f"| {v[0]} | {target} | {v[2]} |")
        elif v[1] == BOUND_TARGET:
            lines.append(f"| {v[0]}, peak memory | launcher ≤ largest file + 2 MiB + textfile | {v[2]} |")
    if len(lines) == 2:
        lines = []  # no timings: the counts alone
    if counts:
        perFile, perMib = counts
        hostileMib = [v for name, v in perMib.items() if name.startswith("hostile-")]
        lines += ["", f"Instructions under callgrind: {perFile:,.0f} per small file; "
                  f"{min(hostileMib) / 1e6:.2g} M to {max(hostileMib) / 1e6:.3g} M per MiB of hostile file."]
    if launcherCounts:
        perFile, ownPerFile, growth = launcherCounts
        lines += ["", f"The launcher: {perFile:,.0f} instructions per file" +
                  (" in its one process" if perFile == ownPerFile else
                   f" with the programs it starts, {ownPerFile:,.0f} of them its own") +
                  f"; on 100,000 files {growth:.2f} × its instructions on 10,000."]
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
    parser.add_argument("--launcher", required=True, help="the launcher")
    parser.add_argument("--launcher-floor", required=True,
                        help="the launcher-shaped floor: the folder listed, each match opened relative to it")
    parser.add_argument("--launcher-only", action="store_true",
                        help="only the launcher's scenarios and count")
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
             "loop": [shutil.which("sh"), os.path.join(HERE, "openssl_loop.sh")],
             "launcher": [os.path.abspath(args.launcher)],
             "launcher-floor": os.path.abspath(args.launcher_floor)}
    load = lambda: " ".join(open("/proc/loadavg").read().split()[:3])
    print(f"corpus {corpus}; {os.cpu_count()} cores; load average at start {load()}", flush=True)

    lines = []
    verdicts = []
    if not args.counts_only:
        expected = readExpected(corpus)
        certNames = sorted(os.listdir(certsDir))
        scenarios = [
            # (title, kind, cwd, files or layout, path prefix in expected.tsv)
            (f"{len(certNames):,} files", "many", certsDir, certNames, "certs/"),
        ] + [(title, "watch", corpus, layout, "") for title, layout in WATCH_SCENARIOS] + [
            ("one file (start-up)", "one", certsDir, certNames[:1], "certs/"),
            ("bundle.pem", "large", corpus, ["bundle.pem"], ""),
        ] + [(name, "large", corpus, [name], "")
             for name in sorted(n for n in os.listdir(corpus) if n.startswith("hostile-"))]
        if args.launcher_only:
            scenarios = [s for s in scenarios if s[1] == "watch"]
        rows = []
        watched = []
        for index, (title, kind, cwd, files, prefix) in enumerate(scenarios):
            expectedFor = lambda f, prefix=prefix: expected[prefix + f]
            if kind == "watch":
                scenarioRows, measured = measureWatchScenario(args, title, cwd, files, expectedFor,
                                                              outDir, f"s{index}", paths)
                verdicts += watchVerdicts(title, measured, not watched)
                watched.append(measured)
                if len(watched) == len(WATCH_SCENARIOS):
                    verdicts.append(linearVerdict(*watched))
                rows += scenarioRows
                continue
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
    counts = launcherCounts = None
    if not args.no_counts:
        print("== callgrind", flush=True)
        countLines = ["| run | instructions | per file or MiB |", "|---|---:|---:|"]
        if not args.launcher_only:
            probeLines, *counts = countInstructions(paths["probe"], corpus, outDir)
            countLines = probeLines
        launcherLines, *launcherCounts = countLauncher(paths["launcher"], corpus, outDir)
        countLines += launcherLines
        lines += ([""] if lines else []) + countLines
    table = "\n".join(lines)
    print()
    print(table)
    with open(os.path.join(outDir, "table.md"), "w") as f:
        f.write(table + "\n")
    summary = "\n".join(summarise(verdicts, counts, launcherCounts))
    print("\nFor the README's Performance section (also in out/summary.md):\n")
    print(summary)
    with open(os.path.join(outDir, "summary.md"), "w") as f:
        f.write(summary + "\n")
    # Values written wrong are a broken benchmark, not a slow probe; a
    # launcher that was stopped wrote none.
    return 0 if all(v[3] for v in verdicts if v[1] == VALUES_TARGET or
                    v[1] == LAUNCHER_VALUES and not v[2].startswith("stopped")) else 1


if __name__ == "__main__":
    sys.exit(main())
