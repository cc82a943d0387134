"""gallery/run's commands as a learner meets them: each *.scenario file beside
this one is a sequence of commands with the status and the lines each must
print, run in a fresh copy of the tree. The copies lie at one path, so that the
builds of exercises 1, 2 and 3 (and the grader's), made once in a template and
kept between runs in build/course-tests/template, serve every scenario; an
exercise outside them builds cold, as the first built under the sanitizers
does before clang++ is on the PATH. Run by gallery/test-run; --faults FILE
gives each copy the course's table FILE in place of gallery/faults.json.

A scenario's lines:
  == TITLE      its title, the first line
  $ COMMAND     runs COMMAND at the top of the copy with bash, its standard input
                empty; a command named below runs here instead
  ? N           COMMAND's status; without this line, it must be 0
  > LINE        a line of its standard output, after the line matched before
  >~ TEXT       the same, a line that starts with TEXT
  !> LINE       a line its standard output must not hold
  2> LINE       a line of its standard error, after the one matched before
In any line, {{exercises}} stands for the number of exercises in the course's
table, and {{NAME}} for the number of the exercise named NAME.
The commands of the runner: new_tree [N] (a fresh copy, with a course of its
first N exercises if given), fix N, fix_by_rename N, edit N SED-SCRIPT, watch_the_call,
start NAME COMMAND..., await NAME LINE, finish NAME, close_gate, await_gate
NAME, open_gate, without_clang COMMAND...
"""

import dataclasses
import fcntl
import json
import os
import pathlib
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time

import pytest

SOURCE = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(SOURCE / "gallery"))

import table  # noqa: E402

PLACE = SOURCE / "build" / "course-tests"
WORK = PLACE / "work"
TREE = WORK / "tree"
TEMPLATE = PLACE / "template"
GATE = WORK / "gate"
# The exercises whose builds the template keeps.
PREBUILT = (1, 2, 3)
# Seconds to wait for a command running in the background to print a line, or
# to end: a check that ought to end in seconds fails only after this long, on
# a machine however loaded.
PATIENCE = float(os.environ.get("TEST_RUN_PATIENCE", 600))
SCENARIOS = sorted(pathlib.Path(__file__).resolve().parent.glob("*.scenario"))
COURSE = SOURCE / "gallery" / "faults.json"
# The table each copy is given: the course's, or the one --faults names.
given = {"table": COURSE}


class Mismatch(Exception):
    pass


def lay_copy(build=None, faults=None):
    """A fresh copy of the tree at TREE, without npm's packages and its builds but build's, and a
    course of its first faults exercises if given."""
    shutil.rmtree(WORK, ignore_errors=True)
    shutil.copytree(SOURCE, TREE, symlinks=True, ignore=lambda folder, _: {"build", ".git", "node_modules"}
                    if pathlib.Path(folder) == SOURCE else set())
    if build is not None and build.is_dir():
        shutil.copytree(build, TREE / "build", symlinks=True)
    if faults is not None or given["table"] != COURSE:
        document = json.loads(given["table"].read_text(encoding="utf-8"))
        document["faults"] = document["faults"][:faults]
        (TREE / "gallery" / "faults.json").write_text(json.dumps(document), encoding="utf-8")
    make_gate()


def make_gate():
    """A ctest first on the PATH that, while the gate is closed, waits at it,
    so that a check stops midway, its copy built and its tests not yet run."""
    (WORK / "bin").mkdir(parents=True, exist_ok=True)
    GATE.mkdir(exist_ok=True)
    gated = WORK / "bin" / "ctest"
    gated.write_text(f"""#!{sys.executable}
import os, pathlib, sys, time
if pathlib.Path({str(GATE / "closed")!r}).exists():
    pathlib.Path({str(GATE / "reached")!r}).touch()
    while pathlib.Path({str(GATE / "closed")!r}).exists():
        time.sleep(0.1)
os.execv({shutil.which("ctest")!r}, [{shutil.which("ctest")!r}, *sys.argv[1:]])
""")
    gated.chmod(0o755)


def warm_template():
    """The template's builds, made anew from the last run's: exercises 1, 2 and
    3 taken and a class of one graded in a copy at TREE, then everything but
    their build folders, and those of the trees they share, removed."""
    lay_copy(TEMPLATE)
    klass = WORK / "template-class"
    klass.mkdir()
    shutil.copy(SOURCE / "1.cpp", klass / "committed.cpp")
    runs = [subprocess.Popen(["gallery/run", "--exercise", str(number)], cwd=TREE, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for number in PREBUILT]
    runs.append(subprocess.Popen(["gallery/run", "--grade", klass, "--unconfined"], cwd=TREE,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    for run in runs:
        run.wait()
    exercises = TREE / "build" / "exercise"
    keep_builds_alone(exercises / "shared")
    keep_builds_alone(exercises, kept=("shared",))
    shutil.rmtree(TEMPLATE, ignore_errors=True)
    shutil.copytree(TREE / "build", TEMPLATE, symlinks=True)


def keep_builds_alone(folder, kept=()):
    """Of each tree in folder, its build folder alone; anything else in folder
    removed, but the entries named in kept."""
    for entry in folder.iterdir():
        if entry.name in kept:
            continue
        if not (entry.is_dir() and (entry / "build").is_dir()):
            entry.unlink() if entry.is_file() else shutil.rmtree(entry)
            continue
        for inside in entry.iterdir():
            if inside.name != "build":
                inside.unlink() if inside.is_file() else shutil.rmtree(inside)


@pytest.fixture(scope="session")
def template(request):
    given["table"] = request.config.getoption("faults") or COURSE
    if shutil.which("clang++") is None:
        pytest.fail("needs clang++ and its sanitizers' runtime: apt-get install -y clang libclang-rt-dev")
    PLACE.mkdir(parents=True, exist_ok=True)
    with open(PLACE / "lock", "w", encoding="utf-8") as lock:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            pytest.fail(f"another run of the scenarios holds {PLACE}")
        warm_template()
        yield TEMPLATE
        shutil.rmtree(WORK, ignore_errors=True)


@dataclasses.dataclass
class Ran:
    status: int = 0
    output: list = dataclasses.field(default_factory=list)
    error: list = dataclasses.field(default_factory=list)


class Scenario:
    def __init__(self, title):
        self.title = title
        self.command = ""
        self.ran = Ran()
        self.before = Ran()
        self.status_checked = True
        self.matched = {"output": -1, "error": -1}
        self.jobs = {}
        self.path = f"{WORK / 'bin'}:{os.environ['PATH']}"

    # ----- The commands -----

    def run(self, command):
        self.expect_success()
        self.command, self.before = command, self.ran
        self.status_checked = False
        self.matched = {"output": -1, "error": -1}
        words = shlex.split(command)
        helper = getattr(self, f"do_{words[0]}", None) if words else None
        if helper is not None:
            self.ran = helper(*words[1:]) or Ran()
        else:
            self.ran = self.shell(command, self.path)

    def shell(self, command, path):
        done = subprocess.run(["bash", "-c", command], cwd=TREE, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, errors="replace", env=os.environ | {"PATH": path}, check=False)
        return Ran(done.returncode, done.stdout.splitlines(), done.stderr.splitlines())

    def do_new_tree(self, faults=None):
        lay_copy(TEMPLATE, int(faults) if faults else None)

    def do_fix(self, number):
        shutil.copy(TREE / "1.cpp", TREE / f"build/exercise/{number}/1.cpp")

    def do_fix_by_rename(self, number):
        """The fix saved as an editor that writes a new file and renames it
        over the old one saves it."""
        saved = TREE / f"build/exercise/{number}/.1.cpp.saving"
        shutil.copy(TREE / "1.cpp", saved)
        saved.rename(TREE / f"build/exercise/{number}/1.cpp")

    def do_edit(self, number, script):
        return self.shell(f"sed -i {shlex.quote(script)} build/exercise/{number}/1.cpp", self.path)

    def do_watch_the_call(self):
        """Runs the explore command that the last report offered."""
        prefix = "To watch that call: "
        offered = [line[len(prefix):] for line in self.before.output if line.startswith(prefix)]
        if not offered:
            return Ran(1, ["the report offered no explore command"])
        return self.shell(offered[0], self.path)

    def do_start(self, name, *command):
        """command run in the background as job name."""
        out, err = WORK / f"{name}.out", WORK / f"{name}.err"
        with open(out, "wb") as output, open(err, "wb") as error:
            self.jobs[name] = subprocess.Popen(command, cwd=TREE, stdin=subprocess.DEVNULL, stdout=output,
                                               stderr=error, start_new_session=True,
                                               env=os.environ | {"PATH": self.path})

    def printed(self, name):
        return (WORK / f"{name}.out").read_text(errors="replace").splitlines()

    def wait_until(self, name, done):
        """Waits until done() or job name's end, PATIENCE seconds at most;
        done() once more after."""
        deadline = time.monotonic() + PATIENCE
        while not done() and self.jobs[name].poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        return done()

    def do_await(self, name, line):
        if self.wait_until(name, lambda: line in self.printed(name)):
            return None
        return Ran(1, [f"{name} did not print: {line}", "It printed:", *self.printed(name)])

    def do_finish(self, name):
        job = self.jobs.pop(name)
        try:
            status = job.wait(PATIENCE)
            said = []
        except subprocess.TimeoutExpired:
            os.killpg(job.pid, signal.SIGKILL)
            status = job.wait()
            said = [f"{name} did not end within {PATIENCE:g} s; it printed:"]
        error = (WORK / f"{name}.err").read_text(errors="replace").splitlines()
        return Ran(status, said + self.printed(name), error)

    def do_close_gate(self):
        (GATE / "reached").unlink(missing_ok=True)
        (GATE / "closed").touch()

    def do_await_gate(self, name):
        if self.wait_until(name, (GATE / "reached").exists):
            return None
        return Ran(1, [f"{name} did not reach the gate. It printed:", *self.printed(name)])

    def do_open_gate(self):
        (GATE / "closed").unlink(missing_ok=True)

    def do_without_clang(self, *command):
        """command run with a PATH that has every command of this one but
        clang++, as on a machine where it is not installed."""
        bare = WORK / "no-clang"
        if not bare.is_dir():
            bare.mkdir()
            for folder in self.path.split(":"):
                for program in sorted(pathlib.Path(folder).glob("*")) if pathlib.Path(folder).is_dir() else []:
                    if program.name != "clang++" and os.access(program, os.X_OK) \
                            and not (bare / program.name).exists():
                        (bare / program.name).symlink_to(program)
        return self.shell(shlex.join(command), str(bare))

    def stop(self):
        for job in self.jobs.values():
            if job.poll() is None:
                os.killpg(job.pid, signal.SIGKILL)
            job.wait()

    # ----- The checks -----

    def mismatch(self, what):
        raise Mismatch("\n".join([f'in "{self.title}", after: {self.command}', f"  {what}",
                                  "its standard output:", *(f"  | {line}" for line in self.ran.output),
                                  "its standard error:", *(f"  | {line}" for line in self.ran.error)]))

    def expect_status(self, status):
        if self.ran.status != status:
            self.mismatch(f"expected status {status}, got {self.ran.status}")
        self.status_checked = True

    def expect_success(self):
        if not self.status_checked:
            self.expect_status(0)

    def expect_line(self, stream, text, prefix=False):
        lines = getattr(self.ran, stream)
        after = self.matched[stream]
        found = next((number for number, line in enumerate(lines) if number > after
                      and (line == text or (prefix and line.startswith(text)))), None)
        if found is None:
            self.mismatch(f"expected on standard {stream}: {text}")
        self.matched[stream] = found

    def expect_no_line(self, text):
        if text in self.ran.output:
            self.mismatch(f"not expected on standard output: {text}")


# A scenario line's start, and what it does.
LINES = {
    "$ ": Scenario.run,
    "? ": lambda scenario, text: scenario.expect_status(int(text)),
    "> ": lambda scenario, text: scenario.expect_line("output", text),
    ">~ ": lambda scenario, text: scenario.expect_line("output", text, prefix=True),
    "!> ": Scenario.expect_no_line,
    "2> ": lambda scenario, text: scenario.expect_line("error", text),
}


def from_table(text):
    """text with {{exercises}} and each {{NAME}} replaced from the table given."""
    faults = table.entries(given["table"])
    numbers = {fault["name"]: str(number) for number, fault in enumerate(faults, start=1)}
    numbers["exercises"] = str(len(faults))

    def number(match):
        if match[1] not in numbers:
            raise Mismatch(f"the course's table has no exercise {match[1]}")
        return numbers[match[1]]
    return re.sub(r"\{\{([a-z0-9-]+)\}\}", number, text)


def play(text):
    lines = from_table(text).splitlines()
    if not lines or not lines[0].startswith("== "):
        raise Mismatch("a scenario starts with == TITLE")
    scenario = Scenario(lines[0][3:])
    lay_copy(TEMPLATE)
    try:
        for line in lines[1:]:
            if not line:
                continue
            start = next((start for start in LINES if line.startswith(start)), None)
            if start is None:
                raise Mismatch(f"a line of the scenario that says nothing: {line}")
            LINES[start](scenario, line[len(start):])
        scenario.expect_success()
    finally:
        scenario.stop()


@pytest.mark.parametrize("path", SCENARIOS, ids=[path.stem for path in SCENARIOS])
def test_scenario(path, template):
    try:
        play(path.read_text(encoding="utf-8"))
    except Mismatch as mismatch:
        pytest.fail(str(mismatch), pytrace=False)
