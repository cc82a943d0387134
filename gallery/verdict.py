"""One copy graded: its tree made, its build and tests run where its code may
run, what came back through the pipe checked, kept and read, and its verdict
decided here, where its code never runs."""

import io
import json
import os
import pathlib
import re
import tarfile

from . import classfolder, grade_copy, gradebook, report, sandbox, scorecard, suite, templates, testrun
from .common import ROOT, TREE_ENTRIES

GALLERY = ROOT / "gallery"
LIMITS = sandbox.Limits()
# Inside the sandbox: the driver, the copy, the tests' list and the template's build.
INSIDE = pathlib.Path("/grade")
# What may come back, each a regular file of at most this many bytes.
RESULTS = f"results/{testrun.RESULTS}"
MEMBERS = re.compile(r"status\.json|build\.log|test\.log|" + re.escape(RESULTS))
MEMBER_BYTES = 16 << 20
# The template's files are read-only in the copy's tree, but for what 1.cpp makes.
BUILT_FROM_1CPP = ("1.dir", "tested_routines.dir")
# Unconfined, the copy runs as the teacher, with a plain environment.
UNCONFINED_ENVIRONMENT = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}


class BadResults(Exception):
    """What a copy sent back cannot be its results: the message says why."""


def entry_of(name, verdict, detail="", facts=None, sanitizers="not run: it did not pass without them", checks=None):
    """A copy's entry in the gradebook; checks, the record of each check of
    the suite, where its tests ran, with its score and the summary of each
    routine."""
    checks = checks or []
    return {"file": name, "verdict": verdict, "detail": scorecard.bounded(detail), "facts": facts,
            "sanitized": sanitizers == "looked", "sanitizers": sanitizers,
            "score": scorecard.score(checks) if checks else None, "routines": scorecard.routines(checks),
            "checks": checks}


def read_only_parts(template):
    """(template path, path in the copy's tree) of everything the copy's
    build need not write: the sources, the checks' objects and executables
    that 1.cpp is not linked into."""
    parts = [template / name for name in TREE_ENTRIES]
    for folder in (template / "build" / "CMakeFiles", template / "build" / "tests" / "CMakeFiles"):
        parts += [path for path in folder.glob("*.dir") if path.name not in BUILT_FROM_1CPP]
    parts += [template / "build" / "tests" / name for name in ("libcheck_code.a", "checks")]
    return [(path, path) for path in parts]


def seeded(environment, seed):
    """environment with the checks' seed, when one is given."""
    return environment | ({"CHECKS_SEED": seed} if seed else {})


def confined_run(test_suite, worker, seed):
    template = test_suite.template
    binds = read_only_parts(template) + [
        (worker.folder / "1.cpp", template / "1.cpp"),
        (worker.folder / "tests.json", INSIDE / "tests.json"),
        (GALLERY / "grade_copy.py", INSIDE / "grade_copy.py"),
        (GALLERY / "testrun.py", INSIDE / "testrun.py"),
        (template / "build", INSIDE / "template"),
    ]
    environment = seeded({"PATH": "/usr/bin:/bin", "LC_ALL": "C", "TMPDIR": str(template / ".tmp")}, seed)
    command = grade_copy.command(INSIDE, template, INSIDE / "template", INSIDE / "tests.json", LIMITS.memory,
                                 suite.TARGETS, confined=True)
    templates.write_new(worker.folder / "tests.json", test_suite.shown)
    return sandbox.confined(template, LIMITS, binds, command, environment)


def unconfined_run(test_suite, worker, seed):
    tree = test_suite.template
    templates.write_new(tree / "1.cpp", (worker.folder / "1.cpp").read_bytes())
    templates.write_new(worker.folder / "tests.json", test_suite.shown)
    return grade_copy.command(GALLERY, tree, "", worker.folder / "tests.json", LIMITS.memory, suite.TARGETS,
                              confined=False)


def limited(command, test_suite):
    """command with a bound on each process's memory, unless the sanitizers,
    which reserve terabytes of address space they never use, run in it; on
    its stack, so that a copy overflows it at the same depth everywhere; and
    on each file's size, the copy's disk."""
    memory = [] if test_suite.sanitized else [f"--as={LIMITS.memory}"]
    return ["/usr/bin/prlimit", *memory, f"--stack={LIMITS.stack}:", f"--fsize={LIMITS.disk}", *command]


def unpacked(stream, names=MEMBERS):
    """The members that came back, by name: regular files whose names the
    pattern names matches."""
    members = {}
    try:
        with tarfile.open(fileobj=io.BytesIO(stream), mode="r:") as archive:
            for member in archive:
                if not names.fullmatch(member.name):
                    raise BadResults(f"its results hold a file named {member.name!r}")
                if not member.isfile():
                    raise BadResults(f"its results hold {member.name}, which is not a regular file")
                if member.size > MEMBER_BYTES:
                    raise BadResults(f"its {member.name} is larger than {MEMBER_BYTES >> 20} MiB")
                members[member.name] = archive.extractfile(member).read()
    except tarfile.TarError as error:
        raise BadResults(f"what came back is not its results ({error})") from error
    if "status.json" not in members:
        raise BadResults("its grading ended before it said what was built")
    return members


def kept(members, folder, test_suite):
    """What came back, written in folder, which the grader made, and the
    template's list of tests, in place of any the copy made."""
    (folder / "results").mkdir(parents=True, exist_ok=True)
    for name, data in members.items():
        templates.write_new(folder / name, data)
    templates.write_new(folder / "results" / report.CTEST_TESTS, test_suite.shown)


def first_error(log, seen, name, where):
    """The compiler's first error, as FILE:LINE: error: MESSAGE, 1.cpp named as
    the learner's file and any other file by its place in the tree; else that
    the build ran out of memory, with the compiler's line that says so; else
    the log's first line that says error."""
    text = log.decode(errors="replace")
    found = re.search(r"^.*:[0-9]+(:[0-9]+)?: (fatal )?error: .*$", text, re.MULTILINE)
    if not found and suite.OUT_OF_MEMORY.search(text):
        return (f"the build ran out of memory, at its limit of {LIMITS.memory >> 30} GiB of address space a process: "
                + suite.first_line(suite.OUT_OF_MEMORY, text))
    found = found or re.search(r"^.*(?i:error|undefined reference).*$", text, re.MULTILINE)
    if not found:
        return f"the build failed; its log: {where}"
    line = found.group(0).replace(f"{seen}/", "").replace("1.cpp:", f"{name}:")
    return re.sub(r"^([^:]+:[0-9]+):[0-9]+(:.*)$", r"\1\2", line)


def report_tests(results):
    """The report's tests on the kept results, which the grader wrote
    from what came back, each file bounded and of a known name."""
    try:
        tests = report.read_results(results)
    except (report.Unreadable, RecursionError, ValueError) as error:
        raise BadResults(f"its results could not be read: {error}") from error
    if not tests:
        raise BadResults("its results could not be read: no test ran")
    return tests


def verdict_facts(tests):
    """The report's facts of the first failed test, all of one failure: the
    check it names, or, where its line says how the copy's process ended in
    a later call than the first failed check, that line alone (the check is
    in the test's own record); and its one line whole."""
    facts = report.verdict_facts(tests)
    if facts["line"] and facts["checked"] is not None:
        facts |= dict.fromkeys(report.FACTS)
    first = next(iter(report.failed(tests)), None)
    return facts | {"oneline": scorecard.bounded(report.one_line(first)) if first else None}


def reported(members):
    """The tests whose own results say they ran and completed with no
    failure, and which the report says passed."""
    try:
        ran = testrun.read_document(members.get(RESULTS, b""))
    except ValueError as error:
        raise BadResults(f"its tests' report cannot be read: {error}") from error
    cases = {test["name"]: testrun.case_of(test["name"], test["results"] or b"") for test in ran if test["passed"]}
    return {name for name, case in cases.items() if case is not None and testrun.passed_in(case)}


def judged(name, test_suite, members, folder, tests_status):
    """The verdict of a copy whose tests ran: the report's first failure, else
    the template's tests that gave no result, else the tests' status."""
    tests = report_tests(folder / "results")
    seconds = {test["name"]: test["seconds"] for test in testrun.read_document(members[RESULTS])}
    checks = scorecard.checks_of(test_suite.tests, tests, seconds)
    facts = verdict_facts(tests)
    if facts.get("status") != "passed":
        verdict = "did not return" if facts.get("how") == "did not return" else "failed"
        return entry_of(name, verdict, facts.get("oneline") or "", facts, checks=checks)
    gave = reported(members)
    missing = [test for test in test_suite.tests if test not in gave]
    for check in checks:
        if check["name"] in missing:
            check |= {"result": "gave no result", "detail": "its results do not say it ran and completed"}
    if missing:
        return entry_of(name, "failed", f"{len(missing)} of {len(test_suite.tests)} tests gave no result: "
                                        + ", ".join(missing), checks=checks)
    if tests_status != 0:
        return entry_of(name, "failed", f"its tests ended with status {tests_status}, though every test passed",
                        checks=checks)
    return entry_of(name, "passed", "", facts, checks=checks)


def memory_reached(name, outcome):
    """The verdict of a copy whose processes reached their memory as a
    whole: in its build, or after it."""
    words = f"reached its limit of {LIMITS.whole_memory >> 30} GiB of memory, as a whole"
    try:
        built = json.loads(unpacked(outcome.output)["status.json"]).get("build") == 0
    except (BadResults, KeyError, ValueError, AttributeError):
        built = True
    if not built:
        return entry_of(name, "does not compile", "the build " + words)
    return entry_of(name, "failed", "it " + words)


def graded_under(entry, test_suite, worker, folder, confined, seed=""):
    """entry's copy built and tested with test_suite's preset: its verdict."""
    name = classfolder.printable_name(entry.name)
    run = confined_run if confined else unconfined_run
    group = sandbox.ProcessGroup(f"gallery-grade-{os.getpid()}-{worker.folder.name}",
                                 LIMITS.processes, LIMITS.whole_memory)
    try:
        outcome = sandbox.run(group.entered(limited(run(test_suite, worker, seed), test_suite)), LIMITS.seconds,
                              LIMITS.output, environment=None if confined else seeded(UNCONFINED_ENVIRONMENT, seed),
                              working=str(worker.folder), halted=lambda: group.hit() == "processes")
        reached = group.hit()
    finally:
        group.close()
    if reached == "processes":
        return entry_of(name, "failed", f"it reached its limit of {LIMITS.processes} processes at once")
    if reached == "memory":
        return memory_reached(name, outcome)
    if outcome.stopped == "time":
        return entry_of(name, "did not return", f"its build and tests were stopped after {LIMITS.seconds} s "
                                                "on the clock")
    if outcome.stopped == "output":
        return entry_of(name, "failed", f"it sent back more than {LIMITS.output >> 20} MiB")
    try:
        members = unpacked(outcome.output)
        kept(members, folder, test_suite)
        status = json.loads(members["status.json"])
        if status.get("disk_full"):
            return entry_of(name, "failed", f"it filled the {LIMITS.disk >> 20} MiB it may write")
        if status.get("build") != 0:
            return entry_of(name, "does not compile",
                            first_error(members.get("build.log", b""), test_suite.template, entry.name,
                                        folder / "build.log"))
        return judged(name, test_suite, members, folder, status.get("tests"))
    except BadResults as error:
        return entry_of(name, "failed", str(error))
    except (ValueError, AttributeError) as error:
        return entry_of(name, "failed", f"its grading ended before it said what was built ({error})")


def graded(entry, suites, folder, worker, confined, seed=""):
    """entry's verdict: under the test preset, then, when it passed, under the
    sanitizers where they are installed."""
    name = classfolder.printable_name(entry.name)
    if entry.problem:
        return entry_of(name, gradebook.NOT_GRADED, entry.problem, sanitizers="not run: not graded")
    # What is kept of a copy, and the worker's folder that holds it while it
    # is graded, are the teacher's alone: a learner's file may be another's.
    folder.mkdir(parents=True, mode=0o700)
    worker.folder.chmod(0o700)
    templates.write_new(folder / "1.cpp", entry.source)
    templates.write_new(worker.folder / "1.cpp", entry.source)
    own = worker.suites or suites
    plain = graded_under(entry, own.plain, worker, folder, confined, seed)
    if plain["verdict"] != "passed":
        return plain
    if own.sanitized is None:
        return plain | {"sanitizers": f"not run: {own.why_not_sanitized}"}
    under = graded_under(entry, own.sanitized, worker, folder / "sanitize", confined, seed)
    return under | {"sanitized": True, "sanitizers": "looked"}
