"""Runs the suite's tests on a copy, for the course and the grader alike, so
that nothing the copy's code writes decides a verdict. The tests run first
all in one process, as they would alone (the tests' main ends what each test
left at its end); each that process gave no result for then runs as a
process of its own, as ctest runs it (for the grader, every test, those after
one that waited out its time several at once). Results, GoogleTest's
JSON, come back through a pipe that only the tests' process holds, which no
process it starts inherits (the tests' main marks every descriptor
close-on-exec) and whose /proc entries the copy cannot open (the tests'
process and this one are not dumpable). A test passes when its own case in
the results says it ran and completed with no failure, and, run alone, its
process exited with status 0 within its time: not skipped, not missing.
Once a process of tests has ended, every process it left is ended before
its results are read; what a test printed is kept only to be shown.

The results of a run are one document of the gallery's own, which the course
keeps and the grader's driver sends back: results_document writes it, and
read_document, the one reader, takes nothing else."""

import ctypes
import dataclasses
import json
import os
import pathlib
import concurrent.futures
import selectors
import signal
import subprocess
import time

PR_SET_DUMPABLE = 4
PR_SET_CHILD_SUBREAPER = 36
# What of a test's output is kept, as ctest keeps of a failed test's.
OUTPUT_BYTES = 300 << 10
# A test's results: GoogleTest's JSON of one test, a few KiB even when its
# checks quote long values; those of the tests run together, each test's
# output among them (at most 64 KiB of it, which JSON may write six times
# as long).
RESULTS_BYTES = 4 << 20
TOGETHER_RESULTS_BYTES = 32 << 20
# ctest's time limit for a test that sets none.
DEFAULT_TIMEOUT = 1500
# The clock time that the tests run together may take, which they take in
# under a second: past it, each runs alone within its own limit, and a copy
# that waits forever takes that much longer to grade, never another verdict.
TOGETHER_SECONDS = 10
# Where every test must run, those after one that ran out of its time on the
# clock run this many at once, each within its own time: a copy that waits
# forever in every test then takes about two tests' time, not one each, and
# a test that waits takes no processor time from the others.
ALONGSIDE = 16
# The control characters but tab, line feed and carriage return, which a
# copy's output may hold, and a report shows as U+FFFD.
CONTROLS = str.maketrans({code: "\ufffd" for code in [*range(0x00, 0x09), 0x0B, 0x0C, *range(0x0E, 0x20)]})
# The results document: its file's name, its format, and each test's fields
# with their types.
RESULTS = "results.json"
FORMAT = "gallery-results/1"
FIELDS = {"name": (str,), "passed": (bool,), "seconds": (int, float), "why": (str,), "output": (str,),
          "results": (str, type(None))}


@dataclasses.dataclass
class Ran:
    name: str
    passed: bool
    seconds: float
    output: str  # what the test printed, the copy's process's output among it
    results: bytes  # GoogleTest's JSON, as the test's process wrote it
    why: str = ""  # why it did not pass, where its results cannot say
    stopped: bool = False  # whether its time ran out on the clock


def guarded():
    """This process made one that the copy's cannot trace nor read the /proc
    entries of, and the reaper of every process that its children leave."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_DUMPABLE, 0, 0, 0, 0)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def children():
    found = set()
    for task in os.listdir("/proc/self/task"):
        try:
            found.update(int(pid) for pid in pathlib.Path(f"/proc/self/task/{task}/children").read_text().split())
        except OSError:
            pass
    return found


def descendants_ended():
    """Ends every process this one started, and every one they left: as its
    reaper, this process inherits each that outlives its parent."""
    for _ in range(1000):
        left = children()
        if not left:
            return
        for pid in left:
            for kill in (os.killpg, os.kill):
                try:
                    kill(pid, signal.SIGKILL)
                except (ProcessLookupError, PermissionError):
                    pass
        for pid in left:
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass


def properties_of(test):
    return {item["name"]: item["value"] for item in test.get("properties", [])}


def read_until_ended(process, results, seconds):
    """The test's output and results, each kept up to its bound, read until
    the test's process has ended and closed its results, or seconds pass on
    the clock; and whether they passed. Output that a process the test left
    still holds open is read only as far as it has come."""
    output = process.stdout.fileno()
    kept = {output: bytearray(), results: bytearray()}
    bounds = {output: OUTPUT_BYTES, results: RESULTS_BYTES + 1}
    deadline = time.monotonic() + seconds

    def keep(descriptor, chunk):
        kept[descriptor] += chunk[:max(0, bounds[descriptor] - len(kept[descriptor]))]

    with selectors.DefaultSelector() as selector:
        for descriptor in kept:
            selector.register(descriptor, selectors.EVENT_READ)
        while results in selector.get_map():
            left = deadline - time.monotonic()
            if left <= 0:
                return kept[output], kept[results], True
            for key, _ in selector.select(left):
                chunk = os.read(key.fd, 1 << 16)
                if not chunk:
                    selector.unregister(key.fd)
                keep(key.fd, chunk)
    try:
        process.wait(max(0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        return kept[output], kept[results], True
    os.set_blocking(output, False)
    try:
        while chunk := os.read(output, 1 << 16):
            keep(output, chunk)
    except BlockingIOError:
        pass
    return kept[output], kept[results], False


def started(test, environment, results):
    properties = properties_of(test)
    set_by_test = dict(item.split("=", 1) for item in properties.get("ENVIRONMENT", []))
    environment = dict(environment, **set_by_test, GTEST_OUTPUT=f"json:/dev/fd/{results}")
    return subprocess.Popen(test["command"], cwd=properties.get("WORKING_DIRECTORY"), env=environment,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            pass_fds=(results,), start_new_session=True)


def ended(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    process.wait()
    process.stdout.close()


def ran_alone(test, environment, limit, reaped=True):
    """test run as ctest runs it, within limit seconds on the clock, its
    process group ended after it, and, where reaped, every process left:
    its output, its results, whether it was stopped, its exit status and
    its time."""
    began = time.monotonic()
    reading, writing = os.pipe()
    try:
        process = started(test, environment, writing)
    finally:
        os.close(writing)
    try:
        output, results, stopped = read_until_ended(process, reading, limit)
        ended(process)
    finally:
        os.close(reading)
    if reaped:
        descendants_ended()
    return (shown(output.decode(errors="replace")), bytes(results), stopped, process.returncode,
            time.monotonic() - began)


def shown(output):
    """A test's output as it is kept: each line break one line feed, each
    control character but a tab U+FFFD, and nothing that is not UTF-8."""
    text = output.replace("\r\n", "\n").replace("\r", "\n").translate(CONTROLS)
    return text.encode("utf-8", errors="replace").decode("utf-8")


def run_test(test, environment, reaped=True):
    """One test of ctest's list (--show-only=json-v1), run as ctest runs it,
    within its TIMEOUT on the clock."""
    output, results, stopped, status, seconds = ran_alone(test, environment, timeout_of(test), reaped)
    ran = Ran(test["name"], False, seconds, output, results, stopped=stopped)
    ran.why = why_not_passed(ran, status)
    ran.passed = not ran.why
    return ran


def timeout_of(test):
    return float(properties_of(test).get("TIMEOUT", DEFAULT_TIMEOUT))


def why_not_passed(ran, status):
    if ran.stopped:
        return "it did not end within its time on the clock"
    if len(ran.results) > RESULTS_BYTES:
        return f"its results ran past {RESULTS_BYTES >> 20} MiB"
    case = case_of(ran.name, ran.results)
    if case is None:
        return "it ended without its results"
    if not passed_in(case) or status != 0:
        return "it failed"
    return ""


def passed_in(case):
    """Whether a test's own case says it ran to its end with no failure."""
    return case.get("status") == "RUN" and case.get("result") == "COMPLETED" and not case.get("failures")


def cases_in(results, errors="strict"):
    """Each case of the results, as (its suite's name, the case), or None
    where they cannot be read: as UTF-8, unless errors says how to read
    bytes that are not."""
    try:
        report = json.loads(results.decode("utf-8", errors))
        cases = [(suite["name"], case) for suite in report["testsuites"] for case in suite["testsuite"]]
        if all(isinstance(name, str) and isinstance(case, dict) and isinstance(case.get("name"), str)
               for name, case in cases):
            return cases
    except (ValueError, RecursionError, TypeError, KeyError):
        pass
    return None


def case_of(name, results):
    """The test's own case in its results: exactly one, of that name; or None."""
    cases = cases_in(results) or []
    if len(cases) != 1 or f"{cases[0][0]}.{cases[0][1]['name']}" != name:
        return None
    return cases[0][1]


def together(tests):
    """The tests as one test of ctest's list, GoogleTest's filter naming
    them all, or None where they differ in more than their filter."""
    def alike(test):
        properties = properties_of(test)
        return (tuple(test["command"][:-1]), properties.get("WORKING_DIRECTORY"),
                tuple(properties.get("ENVIRONMENT", [])))

    if not tests or len({alike(test) for test in tests}) != 1:
        return None
    if any(test["command"][-1] != f"--gtest_filter={test['name']}" for test in tests):
        return None
    names = ":".join(test["name"] for test in tests)
    return dict(tests[0], command=[*tests[0]["command"][:-1], f"--gtest_filter={names}"])


def ran_together(tests, environment):
    """The tests run all in one process, by name: each of which that
    process's results hold exactly one case, with the output the tests' main
    kept for it there; none where they cannot run so, or the process did not
    end by itself within its time."""
    test = together(tests)
    if test is None:
        return {}
    test = dict(test, command=[*test["command"], "--output_in_results"])
    limit = min(TOGETHER_SECONDS, max(timeout_of(each) for each in tests))
    _, results, stopped, _, _ = ran_alone(test, environment, limit)
    if stopped or len(results) > TOGETHER_RESULTS_BYTES:
        return {}
    cases = {}
    # The outputs, kept as the copy's processes wrote them, may hold any byte.
    for suite, case in cases_in(results, errors="replace") or []:
        cases.setdefault(f"{suite}.{case['name']}", []).append((suite, case))
    ran = {}
    for name, found in cases.items():
        if len(found) == 1:
            suite, case = found[0]
            output = shown(str(case.pop("output", ""))[:OUTPUT_BYTES])
            own = json.dumps({"testsuites": [{"name": suite, "testsuite": [case]}]}).encode()
            passed = passed_in(case)
            ran[name] = Ran(name, passed, seconds_in(case), output, own, why="" if passed else "it failed")
    return ran


def seconds_in(case):
    try:
        return float(str(case.get("time", "0")).removesuffix("s"))
    except ValueError:
        return 0.0


def run_tests(tests, environment, every=False):
    """Every test of the list: all in one process, then each that did not
    end there alone, in turn. After one that ran out of its time on the
    clock, where every test must run, the rest run ALONGSIDE at once;
    else none of them, as every later one would wait as long."""
    in_one = ran_together(tests, environment)
    ran = {}
    waiting = []
    for test in tests:
        name = test["name"]
        if name in in_one:
            ran[name] = in_one[name]
        elif any(earlier.stopped for earlier in ran.values()):
            if every:
                waiting.append(test)
            else:
                ran[name] = Ran(name, False, 0, "", b"", why="it was not run, after a test that did not end")
        else:
            ran[name] = run_test(test, environment)
    ran |= ran_alongside(waiting, environment)
    return [ran[test["name"]] for test in tests]


def ran_alongside(tests, environment):
    """The tests, each alone in a process of its own, ALONGSIDE at once, and
    then every process they left ended, which none can be told from
    another's while they run."""
    if not tests:
        return {}
    with concurrent.futures.ThreadPoolExecutor(min(ALONGSIDE, len(tests))) as pool:
        ran = list(pool.map(lambda test: run_test(test, environment, reaped=False), tests))
    descendants_ended()
    return {each.name: each for each in ran}


def results_document(ran):
    """The results of the tests ran, as one JSON document in ASCII:
    {"format": "gallery-results/1", "tests": [TEST, ...]}, a TEST for each
    test in the order of the list, whose fields are exactly
      name     the test's name in ctest's list
      passed   whether it passed, as run_tests judged it
      seconds  its time on the clock (6 significant digits)
      why      why it did not pass, where its results cannot say; or ""
      output   what it printed, standard error too, its first 300 KiB
      results  GoogleTest's JSON of the test as its process wrote it, where
               that fits in 4 MiB, its bytes as text (any that are not
               UTF-8 as lone surrogates, as Python's surrogateescape
               reads them), or null."""
    tests = [{"name": test.name, "passed": test.passed, "seconds": float(f"{test.seconds:g}"), "why": test.why,
              "output": test.output,
              "results": test.results.decode("utf-8", "surrogateescape")
              if test.results and len(test.results) <= RESULTS_BYTES else None} for test in ran]
    return json.dumps({"format": FORMAT, "tests": tests}).encode()


def read_document(data):
    """The tests of a results document, each a dict of its fields, its
    results as the bytes that the test's process wrote, or None. ValueError
    where data is not such a document: not UTF-8, not JSON, deeper than the
    format, or a field, a name or a type that is not the format's."""
    try:
        document = json.loads(data.decode("utf-8"))
    except RecursionError as error:
        raise ValueError("it is deeper than a results document") from error
    if not (isinstance(document, dict) and set(document) == {"format", "tests"} and document["format"] == FORMAT
            and isinstance(document["tests"], list)):
        raise ValueError(f"it is not a document of {FORMAT}")
    tests = []
    for test in document["tests"]:
        if not (isinstance(test, dict) and set(test) == set(FIELDS)
                and all(type(test[field]) in types for field, types in FIELDS.items())):
            raise ValueError(f"a test of it is not one of {FORMAT}")
        # Nothing in its output that is not UTF-8: a lone surrogate raises.
        test["output"].encode("utf-8")
        results = test["results"]
        tests.append(test | {"results": None if results is None else results.encode("utf-8", "surrogateescape")})
    if len({test["name"] for test in tests}) != len(tests):
        raise ValueError("it names a test twice")
    return tests
