"""What the gallery builds a learner's suite from, and how it builds, runs and
reads it, for the course and the grader alike. A tree's paths are kept as given
(relative to the top of the tree, where the gallery's commands run), since
they are what its reports print."""

import json
import os
import pathlib
import re
import resource
import shutil
import subprocess

from . import report, sanitizer, testrun
from .common import ROOT, TREE_ENTRIES, Refusal, locked

# What the gallery builds and runs: the program, the copy's process that runs
# its routines, and the tests of its routines and of its run. explore's own tests check its drawings, which any fault in a
# routine changes too.
TARGETS = ("1", "copy_runner", "checks")
SKIPPED = r"^Explore\.|_NOT_BUILT$"

# The processor time each process of a build may take: a compile that never
# ends is stopped by its first signal, and said to have run out of time.
BUILD_SECONDS = 300

# How the compiler and the linker say that they ran out of memory or time.
OUT_OF_MEMORY = re.compile(r"virtual memory exhausted|out of memory allocating|LLVM ERROR: out of memory"
                           r"|std::bad_alloc|Cannot allocate memory|Killed signal terminated program"
                           r"|unable to execute command: Killed")
OUT_OF_TIME = re.compile(r"CPU time limit exceeded")

# Where an error of the build starts: the compiler's, the linker's own (not
# collect2's line that only says the linker failed) or CMake's; where its
# lines end; and how many of them are shown.
ERROR_START = re.compile(r": (fatal )?error: |^(\S*/)?ld(\.\w+)?: (?!warning: )|undefined reference to "
                         r"|multiple definition of |^CMake Error")
LINKER_SUMMARY = re.compile(r"^collect2: error: ld returned|: error: linker command failed")
ERROR_END = re.compile(r"^(FAILED: |ninja: |\[[0-9]+/[0-9]+\] |-- Configuring incomplete)")
ERROR_LINES = 12


class SuiteError(Refusal):
    """A tree whose results cannot be read: the message says why."""


def lay_tree(folder):
    """A tree in folder to build the suite from, all but its 1.cpp. The files keep
    their times, so that a build already there rebuilds only what changed."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    for entry in TREE_ENTRIES:
        source = ROOT / entry
        if source.is_dir():
            shutil.copytree(source, folder / entry, copy_function=shutil.copy2, dirs_exist_ok=True)
        else:
            shutil.copy2(source, folder / entry)


def lay_committed(folder):
    """The committed 1.cpp in folder, copied only when it differs, so that a
    tree built before rebuilds only what changed."""
    committed = (ROOT / "1.cpp").read_bytes()
    copy = pathlib.Path(folder) / "1.cpp"
    if not copy.is_file() or copy.read_bytes() != committed:
        copy.write_bytes(committed)


def limit_build():
    resource.setrlimit(resource.RLIMIT_CPU, (BUILD_SECONDS, BUILD_SECONDS + 10))


class Tree:
    """A learner's tree at path: its build in build/, the output of its last
    build, or of the tests that failed in its last run, in report, its last
    results in results/ (for the report) and the run's before in
    results.previous/."""

    def __init__(self, path, shared=None):
        self.path = pathlib.Path(path)
        self.build = self.path / "build"
        self.log = self.path / "report"
        self.results = self.path / "results"
        self.previous = self.path / "results.previous"
        # A tree of the committed 1.cpp whose checks' and explore's code this
        # one links, made before it (shared_code in CMakeLists.txt), or None.
        self.shared = shared

    def configured(self):
        # Only a configure that succeeded writes build.ninja; one that failed
        # (a compiler not yet installed) runs again.
        return (self.build / "build.ninja").is_file()

    def run_logged(self, command, **options):
        with open(self.log, "wb") as log:
            return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                  check=False, **options).returncode == 0

    def make(self, preset, *more_targets):
        """Builds the suite with preset into build/ and runs it (see test);
        False when it does not build, its errors left in report."""
        if not self.configured():
            options = []
            if self.shared is not None:
                linked = self.shared.build.resolve()
                options = [f"-DCHECKS_BUILT={linked}", f"-DEXPLORE_BUILT={linked}"]
            if not self.run_logged(configure_command(self, preset, *options)):
                return False
        if self.shared is not None and not self.make_shared(preset):
            return False
        # The program first, so that an error in 1.cpp is reported once; then
        # the tests, so that an error in them is reported before one in the
        # other targets.
        for targets in (["1"], TARGETS, more_targets):
            if targets and not self.run_logged(["cmake", "--build", self.build, "--target", *targets],
                                               preexec_fn=limit_build):
                return False
        self.test()
        return True

    def make_shared(self, preset):
        """The shared tree laid, configured with preset and its shared code
        built (never a 1.cpp), its output in this tree's report. Under its
        lock, for the trees that link it may be made at once."""
        shared = self.shared
        shared.path.mkdir(parents=True, exist_ok=True)
        with locked(shared.path / "lock"):
            lay_tree(shared.path)
            lay_committed(shared.path)
            if not shared.configured() and not self.run_logged(configure_command(shared, preset)):
                return False
            return self.run_logged(["cmake", "--build", shared.build, "--target", "shared_code"],
                                   preexec_fn=limit_build)

    def test(self):
        """Runs the suite built, each test as gallery/testrun.py runs it, and
        writes down its results and a log of the failed tests' output once
        every process of the tests has ended."""
        shutil.rmtree(self.previous, ignore_errors=True)
        if self.results.is_dir():
            self.results.rename(self.previous)
        self.results.mkdir()
        shown = shown_tests(self.build)
        testrun.guarded()
        ran = testrun.run_tests(json.loads(shown)["tests"], os.environ)
        (self.results / testrun.RESULTS).write_bytes(testrun.results_document(ran))
        (self.results / report.CTEST_TESTS).write_bytes(shown)
        self.log.write_text("".join(f"{test.name}: {test.why}\n{test.output}\n" for test in ran if not test.passed),
                            errors="replace")

    def report(self, **asked):
        """The report on the last results, as report.Asked says; a line cut
        short points to the log, unless asked says where the whole report is."""
        try:
            return report.written(self.results, report.Asked(**({"log": str(self.log)} | asked)))
        except report.Unreadable as error:
            raise SuiteError(str(error)) from error

    def failures(self):
        """The tests that failed in the last run: (name, how) each."""
        return [tuple(line.split("\t", 1)) for line in self.report(list=True).splitlines()]

    def shown_failures(self, preset, named="", only_named=False, whole_log=False, **asked):
        """What the tests said, and under the sanitizers what they reported for
        the tests and for a run of the program itself: then the sanitizers'
        report is the telling one, and each test has a line. named names the
        tests that catch the fault, if it is known: the report shows any other
        failed test apart, as one that may not fail on every run, or,
        only_named, leaves it out. asked adds to what report.Asked asks."""
        previous = str(self.previous) if self.previous.is_dir() else ""
        text = self.log.read_text(errors="replace") if whole_log else self.report(
            named=named, only_named=only_named, brief=preset != "test", previous=previous, **asked)
        if preset != "sanitize":
            return text
        program = subprocess.run([self.build / "1"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, check=False)
        reports = sanitizer.reports(self.report(outputs=True) + "\n" + program.stderr.decode(errors="replace"))
        return (text + "What the sanitizers report, in the tests and in a run of the program:\n"
                + ("\n".join(reports) if reports else "  nothing\n"))

    def explore_command(self, named=""):
        """The explore commands that show the walk of the failing call of the
        first failed test the report shows, when it names one and explore is
        built; else nothing."""
        return self.report(watch=str(self.build / "explore"), named=named)

    def build_error(self):
        """Why the last build failed: the first error, CMake's, the compiler's
        or the linker's, with the lines that go with it, its paths from the top
        of the tree; or that the build ran out of memory or time."""
        log = self.log.read_text(errors="replace")
        if OUT_OF_MEMORY.search(log):
            return "The build ran out of memory: " + first_line(OUT_OF_MEMORY, log) + "\n"
        if OUT_OF_TIME.search(log):
            return (f"The build ran out of time: a compile may take {BUILD_SECONDS} s of processor time. "
                    + first_line(OUT_OF_TIME, log) + "\n")
        shown = first_error(log.splitlines())
        if not shown:
            return f"The build stopped without an error of its own; its log: {self.log}\n"
        return "".join(self.from_top(line) + "\n" for line in shown)

    def from_top(self, line):
        """A line of the build with its paths from the top of the tree: this
        tree's 1.cpp by its own path, and its other files, laid from the
        tree's, by theirs."""
        top, own = f"{ROOT}/", f"{ROOT}/{self.path}/"
        return line.replace(f"{own}1.cpp", f"{self.path}/1.cpp").replace(own, "").replace(top, "")


def shown_tests(build):
    """ctest's list, in JSON, of the tests of the tree built in build that a
    copy must run: each one's command and properties."""
    return subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1", "--exclude-regex", SKIPPED],
                          stdin=subprocess.DEVNULL, capture_output=True, check=True).stdout


def configure_command(tree, preset, *options):
    """The command that configures tree with preset and options: the fuzzer,
    which the sanitize preset adds, is never built here."""
    if preset != "test":
        options = (*options, "-DFUZZ=OFF")
    return ["cmake", "--preset", preset, "-S", tree.path, "-B", tree.build, *options]


def first_line(pattern, text):
    return next(line.strip() for line in text.splitlines() if pattern.search(line))


def first_error(lines):
    """The lines of the first error in a build's lines, its blank lines kept
    between the lines shown."""
    start = next((number for number, line in enumerate(lines) if ERROR_START.search(line)), None)
    if start is None:
        start = next((number for number, line in enumerate(lines) if LINKER_SUMMARY.search(line)), len(lines))
    shown, blanks, counted = [], 0, 0
    for line in lines[start:]:
        if ERROR_END.search(line):
            break
        if not line:
            blanks += 1
            continue
        shown += [""] * blanks + [line]
        blanks, counted = 0, counted + 1
        if counted == ERROR_LINES:
            break
    return shown
