#!/usr/bin/env python3
"""Counts, under callgrind, the instructions one construct costs inside a
counting loop, in VORK, Python and Lua, and prints them as a table.

Every construct is measured by two small programs that differ only in the
construct: a counting loop of PASSES passes with the same set-up before it,
once without the construct in its body and once with it. Both start the
interpreter, run the set-up and run the loop, so their difference is the
construct alone; divided by PASSES it is the construct's instructions per
pass. The pass itself (`i < n`, `i += 1`) is the difference between the
loop without a construct at 2 x PASSES and at PASSES passes, divided by
PASSES. Start-up, set-up and the final print cancel out in both.

The VORK programs run as main.VORK in a temporary directory (VORK always
runs main.VORK from its working directory). Python runs each program twice
over: inside a function, whose names are fast locals (the column "Python",
Python at its fastest), and at module level, whose names are
globals in a dict as in the programs of bench/programs (the column "Python
module"). Lua's programs use local variables, as the bench programs do.
Every program prints the final value of its counter, which is checked, so
that a program that fails or stops early cannot pass for a cheap one.
Python runs with PYTHONHASHSEED=0, so that its counts repeat.

Instruction counts are exact and do not depend on the load of the machine,
unlike the timings of bench.py; they do depend on the build (compiler,
flags) and on the interpreters' versions.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

DEFAULT_PASSES = 50_000

LOADER_DONE = b"OK.\n"


class Construct:
    """One row of the table: for each language a tuple of the lines before
    the loop (set-up), the construct's lines inside the loop body and,
    optionally, further body lines that both programs of the pair run
    (indented by the template)."""

    def __init__(self, name, label, vork, python, lua):
        self.name = name
        self.label = label
        self.code = {"VORK": vork, "Python": python,
                     "Python module": python, "Lua": lua}


# The constructs the speed work is judged by. The pass row has no
# body: it is measured by doubling the passes (see the module docstring).
PASS_LABEL = "a pass with `i < n` and `i += 1`"

CONSTRUCTS = [
    Construct(
        "assignment",
        "`v = 7` (`v` made before the loop)",
        vork=("v = 0", "v = 7"),
        python=("v = 0", "v = 7"),
        lua=("local v = 0", "v = 7")),
    Construct(
        "index",
        "`index xs z v`, `v` made before the loop (Python, Lua: `v = xs[z]`)",
        vork=("list xs\n" + "".join("add xs %d\n" % (k * 11) for k in range(10))
              + "z = 3\nv = 0",
              "index xs z v"),
        python=("xs = [%s]\nz = 3\nv = 0" % ", ".join(
            str(k * 11) for k in range(10)), "v = xs[z]"),
        lua=("local xs = {%s}\nlocal z = 4\nlocal v = 0" % ", ".join(
            str(k * 11) for k in range(10)), "v = xs[z]")),
    Construct(
        "compare",
        "a true `compare (z < 5)` whose one-line body is `v = 7`",
        vork=("z = 3\nv = 0", "compare (z < 5) {\n    v = 7\n}"),
        python=("z = 3\nv = 0", "if z < 5:\n    v = 7"),
        lua=("local z = 3\nlocal v = 0", "if z < 5 then\n    v = 7\nend")),
    Construct(
        "call",
        "`$f$(i)` whose body is `end 0` (Python, Lua: `f(i)`, `return 0`)",
        vork=("f = {\n    end 0\n}", "$f$(i)"),
        python=("def f(a):\n    return 0", "f(i)"),
        lua=("local function f(a)\n    return 0\nend", "f(i)")),
    Construct(
        "concatenation",
        "`s = (s + ch)` on a string of up to 250 characters "
        "(Python `s = s + ch`, Lua `s = s .. ch`)",
        # The string is emptied every 250 passes, in both programs of the
        # pair, so that only the concatenation differs.
        vork=('s = ""\nch = "x"\nm = 0', "s = (s + ch)",
              'm += 1\ncompare (m == 250) {\n    s = ""\n    m = 0\n}'),
        python=('s = ""\nch = "x"\nm = 0', "s = s + ch",
                'm += 1\nif m == 250:\n    s = ""\n    m = 0'),
        lua=('local s = ""\nlocal ch = "x"\nlocal m = 0', "s = s .. ch",
             'm = m + 1\nif m == 250 then\n    s = ""\n    m = 0\nend')),
]

LANGUAGES = ["VORK", "Python", "Python module", "Lua"]

# The file name extension of each peer's programs.
PEER_FILES = {"Python": "py", "Python module": "py", "Lua": "lua"}


def indent(lines):
    return "".join("    " + line + "\n" for line in lines.split("\n") if line)


def program(language, setup, body, passes):
    """The source of one reduced program: set-up, the counter, a loop of
    passes passes running body and counting, and a print of the counter."""
    if language == "VORK":
        return ("%s\nn = %d\ni = 0\nuntil (i < n) {\n%s    i += 1\n}\n"
                "$print$(i)\n" % (setup, passes, indent(body)))
    if language == "Python":
        return ("def main():\n%s    n = %d\n    i = 0\n    while i < n:\n"
                "%s        i += 1\n    print(i)\n\n\nmain()\n" % (
                    indent(setup), passes, indent(indent(body))))
    if language == "Python module":
        return ("%s\nn = %d\ni = 0\nwhile i < n:\n%s    i += 1\nprint(i)\n"
                % (setup, passes, indent(body)))
    return ("%s\nlocal n = %d\nlocal i = 0\nwhile i < n do\n%s    i = i + 1\n"
            "end\nprint(i)\n" % (setup, passes, indent(body)))


class MeasureError(Exception):
    """A run failed, printed the wrong result or gave no count."""


def callgrind(argv, cwd, env=None):
    """Runs argv under callgrind in cwd; returns (instructions, stdout)."""
    command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"]
    result = subprocess.run(command + argv, cwd=cwd, env=env,
                            stdin=subprocess.DEVNULL, capture_output=True)
    errors = result.stderr.decode("utf-8", "replace")
    if result.returncode != 0:
        raise MeasureError("%s exited with %d in %s\n%s" % (
            " ".join(argv), result.returncode, cwd, errors[-2000:]))
    match = re.search(r"Collected\s*:\s*(\d+)", errors)
    if not match:
        raise MeasureError("callgrind gave no count for %s:\n%s" % (
            " ".join(argv), errors[-2000:]))
    return int(match.group(1)), result.stdout


class Runner:
    """Runs one program of one language under callgrind, in a directory of
    its own, and checks that it printed its counter."""

    def __init__(self, vork, interpreters, workdir):
        self.vork = vork
        self.interpreters = interpreters
        self.workdir = workdir
        self.env = dict(os.environ, PYTHONHASHSEED="0")

    def count(self, language, setup, body, passes):
        source = program(language, setup, body, passes)
        rundir = tempfile.mkdtemp(dir=self.workdir)
        if language == "VORK":
            path = os.path.join(rundir, "main.VORK")
            argv = [self.vork]
        else:
            path = os.path.join(rundir, "program." + PEER_FILES[language])
            argv = [self.interpreters[language], path]
        with open(path, "w") as f:
            f.write(source)
        instructions, output = callgrind(argv, rundir, self.env)
        if language == "VORK":
            cut = output.find(LOADER_DONE)
            if cut < 0:
                raise MeasureError("VORK printed no 'OK.' line:\n%r" %
                                   output[:500])
            output = output[cut + len(LOADER_DONE):]
        expected = ("%d\n" % passes).encode()
        if output != expected:
            raise MeasureError(
                "%s printed %r, expected %r; the program was:\n%s" % (
                    language, output[-500:], expected, source))
        return instructions


def measure(runner, passes, languages, jobs, log):
    """Returns [(label, {language: instructions per pass})], the pass first.
    The runs are independent (each count is exact), so up to jobs of them
    run at once."""
    # (row, language, which) -> (setup, body, passes)
    programs = {}
    for language in languages:
        programs[(0, language, "once")] = ("", "", passes)
        programs[(0, language, "twice")] = ("", "", 2 * passes)
    for row, construct in enumerate(CONSTRUCTS, 1):
        for language in languages:
            code = construct.code[language]
            setup, body = code[0], code[1]
            rest = code[2] if len(code) > 2 else ""
            programs[(row, language, "without")] = (setup, rest, passes)
            programs[(row, language, "with")] = (
                setup, body + "\n" + rest, passes)
    counts = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(runner.count, key[1], *source): key
                   for key, source in programs.items()}
        try:
            for done, future in enumerate(
                    concurrent.futures.as_completed(futures), 1):
                key = futures[future]
                counts[key] = future.result()
                log("%d/%d done: %s, %s, %s" % (
                    done, len(futures), key[1],
                    "pass" if key[0] == 0 else CONSTRUCTS[key[0] - 1].name,
                    key[2]))
        except BaseException:
            for future in futures:
                future.cancel()
            raise
    rows = [(PASS_LABEL, {
        language: (counts[(0, language, "twice")] -
                   counts[(0, language, "once")]) / passes
        for language in languages})]
    for row, construct in enumerate(CONSTRUCTS, 1):
        rows.append((construct.label, {
            language: (counts[(row, language, "with")] -
                       counts[(row, language, "without")]) / passes
            for language in languages}))
    return rows


def print_table(rows, languages):
    print("| construct | " + " | ".join(languages) + " |")
    print("|---|" + "---:|" * len(languages))
    for label, costs in rows:
        print("| %s | %s |" % (label, " | ".join(
            "{:,}".format(round(costs[language])) for language in languages)))


def describe(command):
    try:
        result = subprocess.run(command, capture_output=True, text=True,
                                cwd=HERE)
    except OSError:
        return "?"
    text = (result.stdout or result.stderr).strip()
    return text.splitlines()[0] if text else "?"


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--vork", required=True, help="the vork executable")
    parser.add_argument("--passes", type=int, default=DEFAULT_PASSES,
                        help="passes of every loop (default %d; the pass "
                        "itself is also run at twice that)" % DEFAULT_PASSES)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1,
                        help="programs run at once (default: the number of "
                        "CPUs); the counts do not depend on it")
    parser.add_argument("--only-vork", action="store_true",
                        help="measure VORK alone (no Python or Lua column)")
    parser.add_argument("--quiet", action="store_true",
                        help="no progress lines on stderr")
    return parser.parse_args()


def main():
    args = parse_arguments()
    vork = os.path.abspath(args.vork)
    if not (os.path.isfile(vork) and os.access(vork, os.X_OK)):
        sys.exit("constructs: no executable VORK at %s (build one, or run "
                 "bench/run.sh --callgrind)" % vork)
    if shutil.which("valgrind") is None:
        sys.exit("constructs: valgrind is missing (Debian package valgrind); "
                 "bench/run.sh --callgrind installs it")
    if args.passes < 1 or args.jobs < 1:
        sys.exit("constructs: --passes and --jobs must be at least 1")
    languages = ["VORK"] if args.only_vork else LANGUAGES
    interpreters = {}
    # Debian's own python3 first, so that a pyenv shim on PATH is not
    # counted.
    for language, candidates in (("Python", ["/usr/bin/python3", "python3"]),
                                 ("Lua", ["lua5.4"])):
        if language not in languages:
            continue
        path = next((shutil.which(c) for c in candidates if shutil.which(c)),
                    None)
        if path is None:
            sys.exit("constructs: %s is missing (looked for %s); "
                     "bench/run.sh --callgrind installs it" % (
                         language, ", ".join(candidates)))
        interpreters[language] = path
    if "Python" in interpreters:
        interpreters["Python module"] = interpreters["Python"]

    def log(message):
        if not args.quiet:
            print("constructs: " + message, file=sys.stderr, flush=True)

    workdir = tempfile.mkdtemp(prefix="vork-constructs-")
    try:
        runner = Runner(vork, interpreters, workdir)
        rows = measure(runner, args.passes, languages, args.jobs, log)
    except MeasureError as error:
        print("constructs: FAILED: %s" % error, file=sys.stderr)
        sys.exit(1)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    print("Instructions per pass (callgrind; loops of %d passes, the "
          "difference with and without the construct, divided by the "
          "passes):" % args.passes)
    print()
    print_table(rows, languages)
    print()
    parts = ["VORK %s (the work tree's commit: %s)" % (
        vork, describe(["git", "rev-parse", "--short", "HEAD"]))]
    for name in ("Python", "Lua"):
        if name in interpreters:
            path = interpreters[name]
            parts.append("%s %s (%s)" % (name, path, describe(
                [path, "-v"] if name == "Lua" else [path, "--version"])))
    parts.append(describe(["valgrind", "--version"]))
    print("; ".join(parts) + ".")


if __name__ == "__main__":
    main()
