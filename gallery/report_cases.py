"""The checks of gallery/run report, run by gallery/test-report: results
folders laid out as the gallery writes them (results.json, each test's
GoogleTest JSON in it, and ctest's list, ctest-tests.json), each case with
the exact text expected. main prints a diff for each case that differs, and
gives 1 then, else 0."""

import dataclasses
import difflib
import json
import pathlib
import subprocess
import sys
import tempfile

RUN = pathlib.Path(__file__).resolve().parent / "run"
SOURCE = "/src/tests/routine_tests.cpp"


@dataclasses.dataclass
class Test:
    name: str
    status: str  # run (passed), fail, or notrun (skipped, as its case says)
    output: str  # all it wrote, as ctest keeps it
    case: dict = None  # its testcase in GoogleTest's JSON; a test that died has none
    time: float = 0.01


def opening(name):
    suite = name.split(".")[0]
    return (f"Note: Google Test filter = {name}\n[==========] Running 1 test from 1 test suite.\n"
            f"[----------] Global test environment set-up.\n[----------] 1 test from {suite}\n"
            f"[ RUN      ] {name}\n")


def closing(name, verdict):
    suite = name.split(".")[0]
    return (f"[{verdict:^10}] {name} (0 ms)\n[----------] 1 test from {suite} (0 ms total)\n\n"
            "[----------] Global test environment tear-down\n"
            "[==========] 1 test from 1 test suite ran. (0 ms total)\n")


def json_case(name, result, **fields):
    suite, test = name.split(".")
    return {"name": test, "file": SOURCE, "line": 20, "status": "RUN", "result": result,
            "timestamp": "2026-12-21T20:32:41Z", "time": "0s", "classname": suite, **fields}


def passed(name):
    return Test(name, "run", opening(name) + closing(name, "OK") + "[  PASSED  ] 1 test.\n",
                json_case(name, "COMPLETED", completed="every case"))


def failing(name, output, **properties):
    output = (opening(name) + output + closing(name, "FAILED") +
              f"[  PASSED  ] 0 tests.\n[  FAILED  ] 1 test, listed below:\n[  FAILED  ] {name}\n\n 1 FAILED TEST\n")
    return Test(name, "fail", output, json_case(name, "COMPLETED", **properties))


# A test whose checks failed, the first one's facts recorded as properties.
def asserted(name, checks, **facts):
    text = "".join(f"{SOURCE}:{30 + n}: Failure\nFailed\n{facts.get('checked', '')}\n" for n in range(checks))
    failures = [{"failure": f"{SOURCE}:{30 + n}\nFailed", "type": ""} for n in range(checks)]
    output = (opening(name) + text + closing(name, "FAILED") +
              f"[  PASSED  ] 0 tests.\n[  FAILED  ] 1 test, listed below:\n[  FAILED  ] {name}\n\n 1 FAILED TEST\n")
    return Test(name, "fail", output, json_case(name, "COMPLETED", **facts, completed="every case",
                                                failures=failures))


# A test whose every failed check is given, each as (call, checked, got,
# expected), in the message the checks write; the first one's facts recorded.
def checked_each(name, checks, **properties):
    messages = [f"{SOURCE}:60\nFailed\n{checked}\n  got      {got}\n  expected {expected}\n"
                f"Google Test trace:\n{SOURCE}:56: {call}\n{SOURCE}:50: the cases of a table"
                for call, checked, got, expected in checks]
    call, checked, got, expected = checks[0]
    test = asserted(name, len(checks), call=call, checked=checked, got=got, expected=expected, **properties)
    test.case["failures"] = [{"failure": message, "type": ""} for message in messages]
    return test


# A test cut short when the copy's process ended in a call: how, as
# properties, and the failure that says it.
def cut_short(name, line, time=0.01, **properties):
    failure = f"{SOURCE}:50: Failure\nFailed\n{line}\n"
    test = failing(name, failure, ending=line, failures=[{"failure": failure, "type": ""}], **properties)
    test.time = time
    return test


# A test that ended before GoogleTest could write its results: what it wrote
# last, a sanitizer's report, or nothing.
def ended(name, last_words, time=0.01):
    return Test(name, "fail", opening(name) + last_words, time=time)


def skipped(name, reason):
    output = (opening(name) + f"{SOURCE}:40: Skipped\n{reason}\n" + closing(name, "SKIPPED") +
              f"[  PASSED  ] 0 tests.\n[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] {name}\n")
    return Test(name, "notrun", output, json_case(name, "SKIPPED"))


def gtest_json(test):
    suite = test.name.split(".")[0]
    failures = len(test.case.get("failures", []))
    counts = {"tests": 1, "failures": failures, "disabled": 0, "errors": 0}
    stamp = {"timestamp": "2026-12-21T20:32:41Z", "time": "0s"}
    return json.dumps({**counts, **stamp, "name": "AllTests",
                       "testsuites": [{"name": suite, **counts, **stamp, "testsuite": [test.case]}]}, indent=2)


def ctest_tests(tests, timeout):
    return json.dumps({"kind": "ctestInfo", "version": {"major": 1, "minor": 0}, "backtraceGraph": {},
                       "tests": [{"name": test.name, "command": ["/src/build/tests/checks"],
                                  "properties": [{"name": "TIMEOUT", "value": timeout}]} for test in tests]})


def results_document(tests):
    return json.dumps({"format": "gallery-results/1", "tests": [
        {"name": test.name, "passed": test.status == "run", "seconds": test.time,
         "why": "" if test.status == "run" else "it failed", "output": test.output,
         "results": None if test.case is None else gtest_json(test)} for test in tests]})


def lay_results(folder, tests):
    folder.mkdir(parents=True)
    (folder / "results.json").write_text(results_document(tests))
    (folder / "ctest-tests.json").write_text(ctest_tests(tests, 50.0))


COPY = "Mystrcpy.WritesExactlyLengthPlusOneBytes"
SPLIT = "Split.CutsAtTheFirstSeparatorAndReturnsTheRest"
LENGTH = "Mystrlen.CountsBytesBeforeTheFirstTerminator"
STRIP = "GuardPage.StripTouchesNothingOutsideItsArgument"
CORPUS = "Corpus.EveryInputAgreesWithTheReference"
PRINTS = "Program.PrintsTheSameFourLinesWhateverItIsGiven"
IMPORTS = "Program.ImportsNoStringMemoryOrHeapFunction"

copy_fails = asserted(COPY, 5, call='mystrcpy(destination, "")', explore="--steps mystrcpy ''",
                      checked="destination[0], where the terminator belongs", got="'Z'", expected="'\\0'")
corpus_fails = asserted(CORPUS, 1, call='mystrcpy(destination, "      ")', explore="--steps mystrcpy '      '",
                        checked="the routines that differ from the C library's strlen, strcpy and strchr, "
                        "and from a plain trim", got='"mystrcpy;"', expected='""')
strip_dies = cut_short(STRIP, 'died: a segmentation fault in strip(""), the string starting at the first readable '
                       "byte of a page", ended="died", signal="SIGSEGV", explore="--steps strip ''")
length_stops = cut_short(LENGTH, 'stopped: mystrlen("it\'s") did not return within 5 s of processor time: a loop '
                         "that never ends?", ended="stopped", explore="--steps mystrlen 'it'\\''s'", time=5.2)
length_exits = cut_short(LENGTH, 'the copy\'s process ended with status 0 in mystrlen(""), before it returned',
                         ended="exited", exit_status=0, call='mystrlen("")', explore="--steps mystrlen ''")
# What a copy might print to look as if it passed, or died elsewhere.
pretends = ended(LENGTH, '\ndied: a segmentation fault in strip("")\n[       OK ] ' + LENGTH + " (0 ms)\n")
without_end = passed(COPY)
del without_end.case["completed"]
asan_report = ("=================================================================\n"
               "==5986==ERROR: AddressSanitizer: stack-buffer-overflow on address 0x7ffc43744e73 at pc "
               "0x557025e3b17e bp 0x7ffc43744e10 sp 0x7ffc43744e08\nWRITE of size 1 at 0x7ffc43744e73 thread T0\n"
               "    #0 0x557025e3b17d in mystrcpy /src/1.cpp:25:48\n"
               "SUMMARY: AddressSanitizer: stack-buffer-overflow /src/1.cpp:25:48 in mystrcpy\n==5986==ABORTING\n")
ubsan_report = ("/src/1.cpp:9:15: runtime error: signed integer overflow: 2147483647 + 1 cannot be represented in "
                "type 'int'\n")
program_sanitized = asserted(PRINTS, 3, call="the program run with nothing", checked="how the program ended",
                             got='"exit status 1"', expected='"exit status 0"')
program_sanitized.output += '  got "=================================================================\\n==61==ERROR: ' \
                            'AddressSanitizer: stack-buffer-overflow on address 0x7ffd..."\n'
copy_checks = [('mystrcpy(dst, "")', "dst[0], where the terminator belongs", "'Z'", "'\\0'"),
               ('mystrcpy(dst, "a")', "dst[1], where the terminator belongs", "'Z'", "'\\0'"),
               ('mystrcpy(dst, "ab")', "dst[2], where the terminator belongs", "'Z'", "'\\0'")]
copy_checked = checked_each(COPY, copy_checks, explore="--steps mystrcpy ''")
# A wrong fix: the copy of "" is right now, those of longer strings not.
copy_half_fixed = checked_each(COPY, copy_checks[1:], explore="--steps mystrcpy 'a'")
# Its first check fails on one call, and then it dies in another.
chr_dies = cut_short("Mystrchr.FindsTheFirstMatchBeforeTheTerminator",
                     "died: a segmentation fault in mystrchr(\"\", 'a')", ended="died", signal="SIGSEGV",
                     call="mystrchr(\"key = value\", 'k')", checked="the pointer mystrchr returned", got="nullptr",
                     expected="s + 0", explore="--steps mystrchr 'key = value' 'k'",
                     ending_explore="--steps mystrchr '' 'a'")
program_overflows = asserted(PRINTS, 1, call="the program run with nothing", checked="how the program ended",
                             got='"exit status 1"', expected='"exit status 0"')
WRITES = "Program.ReportsOutputThatCannotBeWritten"
full_disk_unseen = asserted(WRITES, 1, call="the program run with its output on /dev/full",
                            checked="how the program ended", got='"exit status 0"', expected='"exit status 1"')
terminal_unseen = asserted(WRITES, 1, call="the program run with its output to a terminal that has gone",
                           checked="how the program ended", got='"exit status 0"', expected='"exit status 1"')
no_nm = skipped(IMPORTS, "nm is not installed: apt-get install binutils")
hangs_unseen = ended(CORPUS, "", time=50.01)
aborts = ended(PRINTS, "")
# Its results written, its checks all passed, and yet its process failed after.
fails_after_its_results = passed(PRINTS)
fails_after_its_results.status = "fail"
long_value = asserted(LENGTH, 1, call='mystrlen("' + "word " * 40 + '")', checked="the length mystrlen returned",
                      got="1" * 120, expected="150")


@dataclasses.dataclass
class Case:
    what: str
    tests: list
    options: list
    expected: str
    previous: list = None
    planted: dict = None  # files laid in the results folder besides the tests' own


CASES = [
    Case("the first failed test in full, its checks counted, then the others", [passed(LENGTH), copy_fails,
         corpus_fails, strip_dies], [], f"""\
3 of 4 tests fail, with 7 failed checks.
{COPY} failed (assertion), 5 checks; the first:
  mystrcpy(destination, "")
  destination[0], where the terminator belongs
  got      'Z'
  expected '\\0'
Other tests that failed (2):
  {CORPUS} (assertion): mystrcpy(destination, "      ")
  {STRIP} (segmentation fault): died in strip(""), the ...
A line that ends in ... is cut short.
"""),
    Case("a list of how each test failed", [passed(SPLIT), copy_fails, strip_dies, length_stops, aborts,
         hangs_unseen, no_nm], ["--list"], f"""\
{COPY}\tassertion
{STRIP}\tsegmentation fault
{LENGTH}\tdid not return
{PRINTS}\tended without its results
{CORPUS}\tdid not return
{IMPORTS}\tskipped
"""),
    Case("one line for grading", [passed(LENGTH), copy_fails, strip_dies], ["--oneline"], f"""\
{COPY}: mystrcpy(destination, ""): destination[0], where the terminator belongs: got 'Z', expected '\\0'
"""),
    Case("one line for grading, of a death", [strip_dies, copy_fails], ["--oneline"], f"""\
{STRIP}: died: a segmentation fault in strip(""), the string starting at the first readable byte of a page
"""),
    Case("one line for grading, cut at a word", [long_value], ["--oneline"], f"""\
{LENGTH}: mystrlen("word word word word word word word word word word word word word word word word word word word word ...
"""),
    Case("one line for grading, of a sanitizer's report", [ended(COPY, asan_report)], ["--oneline"],
         f"{COPY}: AddressSanitizer: stack-buffer-overflow\n"),
    Case("one line for grading, of a sanitizer's report quoted in a check", [program_sanitized], ["--oneline"],
         f'{PRINTS}: AddressSanitizer: the program run with nothing: how the program ended: got "exit status 1", '
         'expected "exit ...\n'),
    Case("one line for grading, of a test that left no results", [aborts], ["--oneline"],
         f"{PRINTS}: ended without its results\n"),
    Case("one line for grading, of a test that ctest ended", [hangs_unseen], ["--oneline"],
         f"{CORPUS}: did not return\n"),
    Case("the facts as JSON", [copy_fails], ["--oneline", "--json"], json.dumps({
        "status": "failed", "test": COPY, "how": "assertion", "call": 'mystrcpy(destination, "")',
        "checked": "destination[0], where the terminator belongs", "got": "'Z'", "expected": "'\\0'", "line": None,
        "oneline": f"{COPY}: mystrcpy(destination, \"\"): destination[0], where the terminator belongs: got 'Z', "
                   "expected '\\0'"}) + "\n"),
    Case("a skipped test is not a pass", [passed(LENGTH), no_nm], ["--oneline", "--json"], json.dumps({
        "status": "failed", "test": IMPORTS, "how": "skipped", "call": None, "checked": None, "got": None,
        "expected": None, "line": "it did not run: nm is not installed: apt-get install binutils",
        "oneline": f"{IMPORTS}: it did not run: nm is not installed: apt-get install binutils"}) + "\n"),
    Case("one line for grading, of a call in which the copy's process exited", [length_exits], ["--oneline"],
         f"{LENGTH}: the copy's process ended with status 0 in mystrlen(\"\"), before it returned\n"),
    Case("a call in which the copy's process exited, in full", [length_exits], [], f"""\
1 of 1 tests fails, with 1 failed check.
{LENGTH} failed (ended early):
  mystrlen("")
  the copy's process ended with status 0 in mystrlen(""), before it returned
"""),
    Case("a test that failed after results that say it passed", [fails_after_its_results], ["--list"],
         f"{PRINTS}\tcrashed\n"),
    Case("what a test printed is not taken for how it ended", [pretends], ["--list"],
         f"{LENGTH}\tended without its results\n"),
    Case("a test that passed without saying it ran every case", [without_end], ["--oneline"],
         f"{COPY}: gave no result: whether its results say it ran every case: got no, expected yes\n"),
    Case("a file in the results folder that no test writes", [passed(COPY)], ["--oneline"],
         "the results folder: unknown files: files in the results folder that no test writes: got "
         f"{LENGTH}.json, expected none\n", planted={f"{LENGTH}.json": "{}"}),
    Case("a death in full", [passed(COPY), strip_dies], [], f"""\
1 of 2 tests fails, with 1 failed check.
{STRIP} failed (segmentation fault):
  died: a segmentation fault in strip(""), the string starting at the first readable byte of a
    page
"""),
    Case("the watch line of the first failed test", [strip_dies, copy_fails], ["--watch", "tree/build/explore"],
         "To watch that call: tree/build/explore --steps strip ''\n"
         "In a browser: tree/build/explore --html tree/walk.html --steps strip ''\n"),
    Case("the watch line from the first failed check's facts", [passed(LENGTH), copy_fails],
         ["--watch", "tree/build/explore"], "To watch that call: tree/build/explore --steps mystrcpy ''\n"
         "In a browser: tree/build/explore --html tree/walk.html --steps mystrcpy ''\n"),
    Case("the watch line of the first failed test named for the fault", [copy_fails, length_stops],
         ["--watch", "tree/build/explore", "--named", LENGTH],
         "To watch that call: tree/build/explore --steps mystrlen 'it'\\''s'\n"
         "In a browser: tree/build/explore --html tree/walk.html --steps mystrlen 'it'\\''s'\n"),
    Case("no watch line without explore", [strip_dies], ["--watch", "tree/missing"], ""),
    Case("a call that never returns, and one that ctest ended", [length_stops, hangs_unseen],
         ["--named", f"{LENGTH} {CORPUS}"], f"""\
2 of 2 tests fail, with 1 failed check.
{LENGTH} failed (did not return):
  stopped: mystrlen("it's") did not return within 5 s of processor time: a loop that never ends?
Other tests that failed (1):
  {CORPUS} (did not return)
"""),
    Case("ended by ctest, in full", [hangs_unseen], [], f"""\
1 of 1 tests fails, with 0 failed checks.
{CORPUS} failed (did not return):
  ctest ended it after 50 s, its time limit.
"""),
    Case("a test that left no results, in full", [aborts], [], f"""\
1 of 1 tests fails, with 0 failed checks.
{PRINTS} failed (ended without its results):
  its process ended, killed or crashed, before it wrote its results, without saying why.
"""),
    Case("a sanitizer's report, in its own output or quoted, and a skipped test", [ended(COPY, asan_report),
         ended(LENGTH, ubsan_report), program_sanitized, no_nm], ["--brief"], f"""\
4 of 4 tests fail, with 3 failed checks:
  {COPY} (AddressSanitizer): stack-buffer-overflow
  {LENGTH} (UndefinedBehaviorSanitizer): signed integer ...
  {PRINTS} (AddressSanitizer): the program run with nothing
  {IMPORTS} (skipped): it did not run: nm is not installed: ...
A line that ends in ... is cut short.
"""),
    Case("a sanitizer's report in full", [ended(COPY, asan_report)], [], f"""\
1 of 1 tests fails, with 0 failed checks.
{COPY} failed (AddressSanitizer):
  AddressSanitizer: stack-buffer-overflow
"""),
    Case("what changed since the last run", [passed(COPY), strip_dies, length_stops],
         ["--previous", "results.previous"], f"""\
Now 2 of 3 tests fail, with 2 failed checks; in the last run, 2 with 6.
Since the last run:
  fails otherwise: {STRIP} (segmentation fault, not
    assertion)
  now fails: {LENGTH} (did not return)
  now passes: {COPY} (it failed by assertion)

{STRIP} failed (segmentation fault):
  died: a segmentation fault in strip(""), the string starting at the first readable byte of a
    page
Other tests that failed (1):
  {LENGTH} (did not return): mystrlen("it's") did not return ...
A line that ends in ... is cut short.
""", previous=[copy_fails, asserted(STRIP, 1, checked="the index of the byte strip returned"), passed(LENGTH)]),
    Case("nothing changed since the last run", [copy_fails], ["--previous", "results.previous"], f"""\
Now 1 of 1 tests fails, with 5 failed checks; in the last run, 1 with 5.
Since the last run: the same tests fail, in the same ways, at the same first checks.

{COPY} failed (assertion), 5 checks; the first:
  mystrcpy(destination, "")
  destination[0], where the terminator belongs
  got      'Z'
  expected '\\0'
""", previous=[copy_fails]),
    Case("failed tests not named for the fault, apart", [passed(LENGTH), corpus_fails, copy_fails],
         ["--named", COPY], f"""\
2 of 3 tests fail, with 6 failed checks.
{COPY} failed (assertion), 5 checks; the first:
  mystrcpy(destination, "")
  destination[0], where the terminator belongs
  got      'Z'
  expected '\\0'
Failed as well, but these may not fail on every run: they may read bytes the bug leaves unset (1):
  {CORPUS} (assertion): mystrcpy(destination, "      ")
"""),
    Case("failed tests not named for the fault, left out", [corpus_fails, copy_fails],
         ["--named", COPY, "--only-named"], f"""\
1 of 2 tests fails, with 5 failed checks.
{COPY} failed (assertion), 5 checks; the first:
  mystrcpy(destination, "")
  destination[0], where the terminator belongs
  got      'Z'
  expected '\\0'
"""),
    Case("none of the named tests failing: all alike", [corpus_fails], ["--named", COPY, "--only-named"], f"""\
1 of 1 tests fails, with 1 failed check.
{CORPUS} failed (assertion):
  mystrcpy(destination, "      ")
  the routines that differ from the C library's strlen, strcpy and strchr, and from a plain trim
  got      "mystrcpy;"
  expected ""
"""),
    Case("a wrong fix: fewer failed checks, and the first another", [copy_half_fixed],
         ["--previous", "results.previous"], f"""\
Now 1 of 1 tests fails, with 2 failed checks; in the last run, 1 with 3.
Since the last run:
  fails otherwise: {COPY} (2 of its checks failed, not 3, and
    its first failed check is another)

{COPY} failed (assertion), 2 checks; the first:
  mystrcpy(dst, "a")
  dst[1], where the terminator belongs
  got      'Z'
  expected '\\0'
""", previous=[copy_checked]),
    Case("as many failed checks, the first another", [checked_each(COPY, copy_checks[1:] + copy_checks[:1])],
         ["--previous", "results.previous", "--brief"], f"""\
Now 1 of 1 tests fails, with 3 failed checks; in the last run, 1 with 3.
Since the last run:
  fails otherwise: {COPY} (its first failed check is another)

Tests that failed:
  {COPY} (assertion): mystrcpy(dst, "a")
""", previous=[copy_checked]),
    Case("the whole report: every failed check, those not named for the fault last",
         [corpus_fails, copy_checked, strip_dies], ["--whole", "--named", f"{COPY} {STRIP}"], f"""\
3 of 3 tests fail, with 5 failed checks.

{COPY} failed (assertion), 3 failed checks:
  mystrcpy(dst, ""): dst[0], where the terminator belongs: got 'Z', expected '\\0'
  mystrcpy(dst, "a"): dst[1], where the terminator belongs: got 'Z', expected '\\0'
  mystrcpy(dst, "ab"): dst[2], where the terminator belongs: got 'Z', expected '\\0'

{STRIP} failed (segmentation fault), 1 failed check:
  died: a segmentation fault in strip(""), the string starting at the first readable byte of a
    page

Failed as well, but these may not fail on every run: they may read bytes the bug leaves unset:

{CORPUS} failed (assertion), 1 failed check:
  a check failed without saying what
"""),
    Case("at most two tests named, the others counted", [copy_fails, strip_dies, length_stops, corpus_fails],
         ["--most", "2", "--named", f"{COPY} {STRIP} {LENGTH}"], f"""\
4 of 4 tests fail, with 8 failed checks.
{COPY} failed (assertion), 5 checks; the first:
  mystrcpy(destination, "")
  destination[0], where the terminator belongs
  got      'Z'
  expected '\\0'
Other tests that failed (2):
  {STRIP} (segmentation fault): died in strip(""), the ...
1 more failed, but these may not fail on every run: they may read bytes the bug leaves unset.
A line that ends in ... is cut short, and 2 failed tests are not listed.
"""),
    Case("the call a test died in is the one to watch, not its first failed check's", [chr_dies],
         ["--watch", "tree/build/explore"], "To watch that call: tree/build/explore --steps mystrchr '' 'a'\n"
         "In a browser: tree/build/explore --html tree/walk.html --steps mystrchr '' 'a'\n"),
    Case("a failed run of the program: main's run to watch", [program_overflows], ["--watch", "tree/build/explore"],
         "To watch main's run: tree/build/explore run\n"
         "In a browser: tree/build/explore --html tree/walk.html run\n"),
    Case("output lost on a full disk: the program on one", [full_disk_unseen], ["--watch", "tree/build/explore"],
         'To run it on a full disk: tree/build/1 > /dev/full; echo "exit status $?"\n'),
    Case("output lost on a terminal: the program on a full disk, line by line", [terminal_unseen],
         ["--watch", "tree/build/explore"], "To run it on a full disk, writing line by line as to a terminal:\n"
         '  stdbuf -oL tree/build/1 > /dev/full; echo "exit status $?"\n'),
    Case("long values wrapped at a space, then cut, and where the whole is", [long_value],
         ["--width", "70", "--log", "tree/report"], f"""\
1 of 1 tests fails, with 1 failed check.
{LENGTH} failed (assertion):
  mystrlen("word word word word word word word word word word word
    word word word word word word word word word word word word word
    word word word word word word word word word word word word ...
  the length mystrlen returned
  got      {"1" * 120}
  expected 150
A line that ends in ... is cut short; the whole report: tree/report.
"""),
]


def run(case, folder):
    lay_results(folder / "results", case.tests)
    for name, text in (case.planted or {}).items():
        (folder / "results" / name).write_text(text)
    if case.previous is not None:
        lay_results(folder / "results.previous", case.previous)
    (folder / "tree/build").mkdir(parents=True)
    (folder / "tree/build/explore").touch(mode=0o755)
    (folder / "tree/build/1").touch(mode=0o755)
    command = [str(RUN), "report", *case.options, "results"]
    return subprocess.run(command, cwd=folder, capture_output=True, text=True, check=True).stdout


def main():
    mismatches = 0
    for case in CASES:
        with tempfile.TemporaryDirectory() as folder:
            got = run(case, pathlib.Path(folder))
        if got != case.expected:
            mismatches += 1
            print(f"gallery/run report, {case.what}: not the report expected")
            sys.stdout.writelines(difflib.unified_diff(case.expected.splitlines(True), got.splitlines(True),
                                                       "expected", "got"))
    return 1 if mismatches else 0
