#!/usr/bin/env python3
"""Runs the VORK benchmark programs side by side with their Python, Lua, Tcl
and Perl twins, checks that every implementation prints the same result, and
prints median times, VORK/peer ratios and VORK's peak memory; then a memory
soak (one small loop at two pass counts) and VORK's start-up time beside
Lua's.

Every program lives in programs/ as NAME.vork, NAME.py, NAME.lua, NAME.tcl
and NAME.pl. VORK takes no arguments and always runs main.VORK from its
working directory, so each VORK run gets a temporary directory holding the
program as main.VORK. Before the script's own output the loader prints its
banner and progress ("Starting VORK 3", "reading file...", "line N\\r",
"OK."); only what follows the first "OK.\\n" is compared.

Times come from os.wait4 (the child's rusage). The default metric is CPU
time (user + system) because the machine may be shared with builds and tests
that come and go; --metric wall uses elapsed time instead. Peak memory comes
from /usr/bin/time: Linux carries the peak resident size of a process over
exec, so a child forked straight from this driver would report at least the
driver's own size; time is small enough not to mask VORK's.

A VORK/peer ratio pairs the runs of one round: all implementations of a
program run back to back on one CPU (pinned; --no-pin leaves the choice to
the system), and the table shows the median of those paired ratios beside
the median times.
"""

import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS_DIR = os.path.join(HERE, "programs")

# In table order: (file stem, what it exercises).
PROGRAMS = [
    ("loop", "counting until loop"),
    ("fib", "recursive fib"),
    ("strings", "string building, each over characters"),
    ("lists", "add, index and where on lists"),
    ("calls", "calls with four arguments"),
    ("classes", "instances and method calls"),
    ("codecs", "base64 and LZ77 of a generated text"),
    ("evalexec", "exec and eval of generated code"),
    ("vowels", "string building, each over characters, or chains in compare"),
    ("indexing", "index into a list and a string in every pass"),
    ("methods", "a fresh instance and two method calls every pass"),
    ("rebinding", "index, where and each rebind names made before the loop"),
    ("chars", "a string built one character at a time, then each with or chains"),
    ("branches", "compare blocks with a one-line body in every pass"),
]

# (column name, file extension, interpreter candidates). Python is Debian's
# own /usr/bin/python3 when present so a pyenv shim on PATH does not add its
# start-up to every run.
PEERS = [
    ("Python", "py", ["/usr/bin/python3", "python3"]),
    ("Lua", "lua", ["lua5.4"]),
    ("Tcl", "tcl", ["tclsh8.6", "tclsh"]),
    ("Perl", "pl", ["perl"]),
]

# The soak: the same small loop at both pass counts; its peak memory must not
# grow with the number of passes. Each pass calls a function, builds a
# string and pushes it through a list.
SOAK_PASSES = (200_000, 2_000_000)
SOAK_RUNS = 5
SOAK_SOURCE = """list keep
add keep 0
step = {
    end (arg0 + 1)
}
i = 0
until (i < PASSES) {
    i = $step$(i)
    txt = ($str$(i) + "!")
    add keep txt
    remove keep 0
}
$print$(i)
$print$(keep)
"""

STARTUP_SOURCE = 'x = 1\n'

LOADER_DONE = b"OK.\n"

# GNU time, used for the peak resident size of every run.
TIME = "/usr/bin/time"


class BenchError(Exception):
    """A run failed or the implementations disagree: the suite stops."""


class Run:
    """One finished child process: its output and its resource use."""

    def __init__(self, output, wall, cpu, peak_kb):
        self.output = output
        self.wall = wall
        self.cpu = cpu
        self.peak_kb = peak_kb


def run_process(argv, cwd, with_peak=True):
    """Runs argv in cwd with stdin from /dev/null and stdout to a file (no
    pipe to drain while timing); returns a Run. With with_peak the program
    runs under /usr/bin/time for its peak memory (which costs a few
    milliseconds of start-up); without, the peak is 0. A non-zero exit is an
    error."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile(mode="r") as peak:
        start = time.perf_counter()
        if with_peak:
            argv = [TIME, "-f", "%M", "-o", peak.name] + argv
        proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err)
        # wait4 reports the usage of time and of the program it waited for.
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        output, errors = out.read(), err.read()
        peak_lines = peak.read().split()
    if proc.returncode != 0:
        raise BenchError("%s exited with %d in %s\n%s" % (
            " ".join(argv), proc.returncode, cwd,
            errors.decode("utf-8", "replace")[-2000:]))
    peak_kb = int(peak_lines[-1]) if peak_lines else 0
    return Run(output, wall, usage.ru_utime + usage.ru_stime, peak_kb)


def script_output(raw):
    """VORK's stdout without the loader's lines: everything after the first
    "OK.\\n"."""
    cut = raw.find(LOADER_DONE)
    if cut < 0:
        raise BenchError("VORK printed no 'OK.' line:\n%r" % raw[:500])
    return raw[cut + len(LOADER_DONE):]


def run_vork(vork, source, with_peak=True):
    """Runs one VORK program as main.VORK in a fresh temporary directory."""
    workdir = tempfile.mkdtemp(prefix="vork-bench-")
    try:
        with open(os.path.join(workdir, "main.VORK"), "w") as f:
            f.write(source)
        run = run_process([vork], workdir, with_peak)
        run.output = script_output(run.output)
        return run
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def find_interpreter(candidates):
    for name in candidates:
        path = shutil.which(name)
        if path:
            return path
    return None


def read_program(stem, ext):
    with open(os.path.join(PROGRAMS_DIR, stem + "." + ext)) as f:
        return f.read()


def check_agreement(stem, outputs):
    """All implementations of one program must print the same bytes."""
    reference_name, reference = next(iter(outputs.items()))
    for name, output in outputs.items():
        if output != reference:
            raise BenchError(
                "outputs of '%s' disagree:\n--- %s\n%s\n--- %s\n%s" % (
                    stem, reference_name,
                    reference.decode("latin-1")[-1000:], name,
                    output.decode("latin-1")[-1000:]))


def metric_of(run, metric):
    return run.cpu if metric == "cpu" else run.wall


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def format_seconds(seconds):
    return "%.3f" % seconds


def format_ratio(ratio):
    return "%.2f" % ratio


def benchmark_programs(vork, peers, stems, runs, pin, log):
    """Runs every program runs times, round-robin over programs and
    implementations so that a burst of load on the machine spreads over all
    of them. With pin, the implementations of one program in one round all
    run on the same CPU (the next CPU in the next round): on a shared
    virtual machine one CPU can be much slower than the other for a while,
    and a ratio is then taken between runs that met the same CPU. Returns
    {stem: {impl: [Run, ...]}}."""
    results = {stem: {"VORK": []} for stem in stems}
    for stem in stems:
        for name, _, _ in peers:
            results[stem][name] = []
    sources = {stem: read_program(stem, "vork") for stem in stems}
    cpus = sorted(os.sched_getaffinity(0))
    try:
        for round_number in range(runs):
            for k, stem in enumerate(stems):
                log("run %d/%d: %s" % (round_number + 1, runs, stem))
                if pin:  # the children inherit the driver's CPU
                    os.sched_setaffinity(
                        0, {cpus[(round_number + k) % len(cpus)]})
                results[stem]["VORK"].append(run_vork(vork, sources[stem]))
                for name, ext, interpreter in peers:
                    path = os.path.join(PROGRAMS_DIR, stem + "." + ext)
                    results[stem][name].append(
                        run_process([interpreter, path], PROGRAMS_DIR))
                check_agreement(stem, {impl: rs[-1].output
                                       for impl, rs in results[stem].items()})
    finally:
        if pin:
            os.sched_setaffinity(0, cpus)
    return results


def can_pin(log):
    """True when this process may move itself to one of its CPUs (a
    container may forbid it)."""
    cpus = os.sched_getaffinity(0)
    try:
        os.sched_setaffinity(0, {min(cpus)})
        os.sched_setaffinity(0, cpus)
    except OSError as error:
        log("cannot pin runs to a CPU (%s): runs are not pinned" % error)
        return False
    return True


def paired_ratio(vork_runs, peer_runs, metric):
    """VORK/peer: the median of the ratios of runs made in the same round
    (on the same CPU when pinned)."""
    return statistics.median(
        metric_of(v, metric) / max(metric_of(p, metric), 1e-6)
        for v, p in zip(vork_runs, peer_runs))


def print_table(results, peers, stems, metric):
    peer_names = [name for name, _, _ in peers]
    header = (["program", "VORK s"] + ["%s s" % n for n in peer_names] +
              ["VORK/%s" % n for n in peer_names] + ["VORK peak KB"])
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join(["---"] + ["---:"] * (len(header) - 1)) + "|")
    ratios = {name: [] for name in peer_names}
    for stem in stems:
        medians = {impl: statistics.median(metric_of(r, metric) for r in rs)
                   for impl, rs in results[stem].items()}
        row = [stem, format_seconds(medians["VORK"])]
        row += [format_seconds(medians[n]) for n in peer_names]
        for n in peer_names:
            ratio = paired_ratio(results[stem]["VORK"], results[stem][n],
                                 metric)
            ratios[n].append(ratio)
            row.append(format_ratio(ratio))
        row.append(str(max(r.peak_kb for r in results[stem]["VORK"])))
        print("| " + " | ".join(row) + " |")
    row = ["**geometric mean**"] + [""] * (1 + len(peer_names))
    row += ["**%s**" % format_ratio(geometric_mean(ratios[n]))
            for n in peer_names]
    row.append("")
    print("| " + " | ".join(row) + " |")
    return ratios


def soak(vork, log):
    print()
    print("Soak (the same loop; peak memory must not grow with the passes). "
          "A peak of about 2 MB moves by a few hundred KB from one run to the "
          "next, so each count is run %d times and the medians are shown:"
          % SOAK_RUNS)
    print()
    print("| passes | VORK CPU s | VORK peak KB |")
    print("|---:|---:|---:|")
    peaks = []
    for passes in SOAK_PASSES:
        log("soak: %d passes, %d runs" % (passes, SOAK_RUNS))
        runs = []
        for _ in range(SOAK_RUNS):
            run = run_vork(vork, SOAK_SOURCE.replace("PASSES", str(passes)))
            expected = ("%d\n[\"%d!\"]\n" % (passes, passes)).encode()
            if run.output != expected:
                raise BenchError("soak at %d passes printed %r, expected %r" % (
                    passes, run.output, expected))
            runs.append(run)
        peak = statistics.median(run.peak_kb for run in runs)
        peaks.append(peak)
        print("| %d | %s | %d |" % (
            passes, format_seconds(statistics.median(run.cpu for run in runs)),
            peak))
    growth = (peaks[1] - peaks[0]) * 100.0 / peaks[0]
    print()
    print("Peak memory at %d passes differs by %+.1f%% from the one at %d "
          "passes." % (SOAK_PASSES[1], growth, SOAK_PASSES[0]))
    return growth


def startup(vork, lua, count, log):
    """Median wall time of a trivial main.VORK and of an empty Lua chunk,
    the two interleaved so that a burst of load hits both alike."""
    log("start-up: %d runs" % count)
    vork_runs, lua_runs = [], []
    for _ in range(count):
        vork_runs.append(run_vork(vork, STARTUP_SOURCE, with_peak=False))
        lua_runs.append(run_process([lua, "-e", ""], HERE, with_peak=False))
    print()
    medians = []
    for name, runs in (("trivial main.VORK", vork_runs),
                       ('lua5.4 -e ""', lua_runs)):
        walls = [run.wall for run in runs]
        medians.append(statistics.median(walls) * 1e3)
        print("Start-up of %s (%d runs): median wall %.1f ms, fastest wall "
              "%.1f ms, median CPU %.1f ms" % (
                  name, count, medians[-1], min(walls) * 1e3,
                  statistics.median(run.cpu for run in runs) * 1e3))
    return medians


def print_targets(python_ratios, stems, growth, startup_ms):
    """The goals VORK is measured against, each with yes or no; they inform
    and do not change the exit status."""
    def verdict(ok):
        return "yes" if ok else "NO"

    print()
    print("Targets:")
    mean = geometric_mean(python_ratios)
    print("- geometric mean of VORK/Python at most 1.0: %.2f, %s" % (
        mean, verdict(mean <= 1.0)))
    worst = max(range(len(stems)), key=lambda k: python_ratios[k])
    print("- no program worse than 2 times Python: worst %s at %.2f, %s" % (
        stems[worst], python_ratios[worst], verdict(python_ratios[worst] <= 2)))
    if growth is not None:
        print("- soak peak memory within 10%%: %+.1f%%, %s" % (
            growth, verdict(abs(growth) <= 10)))
    if startup_ms is not None:
        vork_ms, lua_ms = startup_ms
        print("- start-up at most Lua's (median wall): %.1f ms against "
              "%.1f ms, %s" % (vork_ms, lua_ms, verdict(vork_ms <= lua_ms)))


def load_average():
    return "%.2f %.2f %.2f" % os.getloadavg()


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--vork", required=True, help="the vork executable")
    parser.add_argument("--runs", type=int, default=5,
                        help="runs of every program (default 5)")
    parser.add_argument("--metric", choices=["cpu", "wall"], default="cpu",
                        help="cpu: user+system time (default); wall: elapsed")
    parser.add_argument("--only", action="append", metavar="PROGRAM",
                        help="run only this program (repeatable)")
    parser.add_argument("--no-pin", action="store_true",
                        help="let the system place every run on any CPU")
    parser.add_argument("--no-soak", action="store_true",
                        help="skip the memory soak")
    parser.add_argument("--startup-runs", type=int, default=50,
                        help="runs of the trivial main.VORK (default 50)")
    parser.add_argument("--quiet", action="store_true",
                        help="no progress lines on stderr")
    return parser.parse_args()


def main():
    args = parse_arguments()
    vork = os.path.abspath(args.vork)
    if not os.access(vork, os.X_OK):
        sys.exit("bench: no executable VORK at %s" % vork)
    if not os.access(TIME, os.X_OK):
        sys.exit("bench: %s is missing (Debian package time); run "
                 "bench/run.sh to install it" % TIME)
    peers = []
    for name, ext, candidates in PEERS:
        interpreter = find_interpreter(candidates)
        if interpreter is None:
            sys.exit("bench: %s is missing (looked for %s); run bench/run.sh "
                     "to install it" % (name, ", ".join(candidates)))
        peers.append((name, ext, interpreter))
    known = [stem for stem, _ in PROGRAMS]
    stems = args.only or known
    for stem in stems:
        if stem not in known:
            sys.exit("bench: no program '%s' (have: %s)" % (
                stem, ", ".join(known)))

    def log(message):
        if not args.quiet:
            print("bench: " + message, file=sys.stderr, flush=True)

    load_before = load_average()
    pin = not args.no_pin and can_pin(log)
    try:
        results = benchmark_programs(vork, peers, stems, args.runs, pin, log)
        print("Median %s time of %d runs, in seconds; every output agreed. "
              "A ratio is the median of the ratios within each round%s." % (
                  "CPU (user + system)" if args.metric == "cpu" else "wall",
                  args.runs,
                  "" if not pin else ", whose runs of the program all "
                  "ran on one CPU"))
        print()
        ratios = print_table(results, peers, stems, args.metric)
        print()
        print("Interpreters: VORK %s; %s." % (vork, "; ".join(
            "%s %s" % (name, interpreter) for name, _, interpreter in peers)))
        growth = None if args.no_soak else soak(vork, log)
        startup_ms = None
        if args.startup_runs > 0:
            lua = dict((name, path) for name, _, path in peers)["Lua"]
            startup_ms = startup(vork, lua, args.startup_runs, log)
        print_targets(ratios["Python"], stems, growth, startup_ms)
        print()
        print("Load average (1, 5, 15 min) before: %s, after: %s; %d CPUs." % (
            load_before, load_average(), os.cpu_count()))
    except BenchError as error:
        print("bench: FAILED: %s" % error, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
