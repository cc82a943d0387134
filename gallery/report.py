"""What the tests said of a copy of 1.cpp, read from the results folder of one
run of its tests: results.json (the results document of testrun.py: every
test, whether it passed, its time and output, and GoogleTest's JSON of each
test: its failed checks, each one's message, the first one's facts as the
properties call, checked, got, expected and explore; how the copy's process
ended in a call, as ended (died, exited, stopped, out of memory or out of
stack), signal or exit_status, ending, in words, and ending_explore; and
completed, once it ran every case), and ctest-tests.json (ctest
--show-only=json-v1: each test's TIMEOUT), if there. Nothing is read from what
a test printed but a sanitizer's report and a reason to skip: the copy's code
may print anything. A test that passed but whose JSON does not say it ran
every case fails, as does a results folder that holds any other file.
A test skipped (its JSON says so) is one failed.

How a test failed: AddressSanitizer or UndefinedBehaviorSanitizer (its report
in the output), segmentation fault or bus error (the copy's process died of
SIGSEGV or SIGBUS), ended early (it exited in a call), out of memory or out of
stack (it reached its limit in a call), did not return (stopped, or ctest's
TIMEOUT reached), assertion (its JSON has failures), gave no result (passed,
without saying it ran every case), unknown files (the results folder holds
files no test writes), ended without its results (its process ended, killed
or crashed, before GoogleTest wrote them), crashed otherwise. The course shows
the report, the grader its one line; gallery/run report makes any of them."""

import dataclasses
import json
import pathlib
import re
import shlex

from . import testrun

FACTS = ("call", "checked", "got", "expected")
SIGNALS = {"SIGSEGV": "segmentation fault", "SIGBUS": "bus error"}
CTEST_TESTS = "ctest-tests.json"
ONE_LINE_WIDTH = 160
LINES_PER_VALUE = 3
CUT = " ..."


@dataclasses.dataclass
class Test:
    name: str
    status: str  # passed or failed: a test that did not run, as one skipped, failed
    how: str = ""
    facts: dict = dataclasses.field(default_factory=dict)
    checks: int = 0  # the failed checks its JSON lists
    ended: str = ""  # how the copy's process ended in a call: died, exited, stopped, out of memory or stack
    signal: str = ""  # the signal it died of
    completed: bool = False  # whether its JSON says it ran every case
    wrote_results: bool = True  # whether GoogleTest wrote its JSON
    line: str = ""  # how the copy's process ended, in words
    sanitizer: str = ""  # what a sanitizer's report says the error is
    timeout: float = 0  # ctest's limit on its time, if known
    explore: str = ""  # explore's arguments for the call it ended in, else for its first failed check's
    failures: list = dataclasses.field(default_factory=list)  # each failed check, in words
    output: str = ""  # what it wrote, standard error too


# ----- Reading the results -----


class Unreadable(Exception):
    """A results folder that cannot be read: the message says why."""


def read_results(folder):
    folder = pathlib.Path(folder)
    try:
        ran = testrun.read_document((folder / testrun.RESULTS).read_bytes())
    except (OSError, ValueError) as error:
        raise Unreadable(f"no readable results in {folder}: {error}") from error
    timeouts = ctest_timeouts(folder / CTEST_TESTS)
    tests = [read_test(test, gtest_case(test), timeouts) for test in ran]
    unknown = unknown_files(folder)
    return tests + ([unknown_files_test(unknown)] if unknown else [])


def read_json(path):
    try:
        return json.loads(path.read_text(encoding="utf-8", errors="replace"))
    except (OSError, json.JSONDecodeError, RecursionError) as error:
        raise Unreadable(f"{path} cannot be read: {error}") from error


# GoogleTest's testcase for the test, from its results, or nothing when they
# hold none that can be read.
def gtest_case(test):
    if test["results"] is None:
        return None
    try:
        results = json.loads(test["results"].decode("utf-8", errors="replace"))
        for suite in results.get("testsuites", []):
            for case in suite.get("testsuite", []):
                if suite["name"] + "." + case["name"] == test["name"]:
                    return case
    except (ValueError, TypeError, KeyError, AttributeError, RecursionError):
        pass
    return None


# What the folder holds that neither the run of the tests nor ctest's list writes.
def unknown_files(folder):
    known = {testrun.RESULTS, CTEST_TESTS}
    return sorted(path.name for path in folder.iterdir() if path.name not in known)


def unknown_files_test(names):
    return Test("the results folder", "failed", how="unknown files",
                facts={"checked": "files in the results folder that no test writes", "got": ", ".join(names),
                       "expected": "none"})


def ctest_timeouts(path):
    if not path.exists():
        return {}
    timeouts = {}
    for test in read_json(path).get("tests", []):
        for item in test.get("properties", []):
            if item["name"] == "TIMEOUT":
                timeouts[test["name"]] = float(item["value"])
    return timeouts


def read_test(ran, case, timeouts):
    name, output = ran["name"], ran["output"]
    status = "passed" if ran["passed"] else "failed"
    test = Test(name, status, output=output, wrote_results=case is not None)
    case = case or {}
    test.facts = {key: str(case[key]) for key in FACTS if key in case}
    test.checks = len(case.get("failures", []))
    test.ended = str(case.get("ended", ""))
    test.signal = str(case.get("signal", ""))
    test.completed = "completed" in case
    test.line = str(case.get("ending", ""))
    test.sanitizer = sanitizer_error(output)
    test.explore = str(case.get("ending_explore") or case.get("explore", ""))
    test.failures = [check_in_words(str(failure.get("failure", ""))) for failure in case.get("failures", [])
                     if isinstance(failure, dict)]
    if case.get("result") == "SKIPPED":
        test.how = "skipped"
        test.line = "it did not run: " + (skip_reason(output) or "it was skipped")
    if status == "passed" and not test.completed:
        test.status = "failed"
        test.how = "gave no result"
        test.facts = {"checked": "whether its results say it ran every case", "got": "no", "expected": "yes"}
    if test.status == "failed" and not test.how:
        test.timeout = timeouts.get(name, 0)
        test.how = how_it_failed(test, 0 < test.timeout <= ran["seconds"])
    return test


# A failed check as GoogleTest's JSON holds its message: FILE:LINE, "Failed",
# what the check says, then, after "Google Test trace:", the calls being
# made, innermost first, each as FILE:LINE: CALL. In words: the innermost
# call, then what the check says, its got and expected on its line.
def check_in_words(message):
    said, _, trace = message.translate(testrun.CONTROLS).partition("\nGoogle Test trace:\n")
    lines = said.split("\n")[1:]
    lines = [re.sub(r"^  (got|expected) +", r"\1 ", line) for line in lines[lines[:1] == ["Failed"]:]
             if line and not line.startswith("watch it: explore ")]
    values = [line for line in lines if line.startswith(("got ", "expected "))]
    words = [line for line in lines if line not in values]
    calls = [re.sub(r"^.*?:[0-9]+: ", "", line) for line in trace.split("\n") if line]
    if calls and calls[0] in " ".join(words):
        calls = []  # a death's words name its call
    if not (words or values):
        words = ["a check failed without saying what"]
    return ": ".join(calls[:1] + words + ([", ".join(values)] if values else []))


def first_match(pattern, text):
    found = re.search(pattern, text, re.MULTILINE)
    return found.group(1) if found else ""


# The error a report's own first line names, not one quoted in a check's value.
def sanitizer_error(output):
    return first_match(r"^==\d+==ERROR: AddressSanitizer: (\S+)", output) or first_match(
        r"^\S+: runtime error: (.*)$", output)


# Even a report quoted in a check's value, the program's own, says how.
def how_it_failed(test, ran_out):
    if "ERROR: AddressSanitizer:" in test.output:
        return "AddressSanitizer"
    if ": runtime error: " in test.output:
        return "UndefinedBehaviorSanitizer"
    if test.ended == "died" and test.signal in SIGNALS:
        return SIGNALS[test.signal]
    if test.ended == "stopped" or ran_out:
        return "did not return"
    if test.ended == "exited":
        return "ended early"
    if test.ended in ("out of memory", "out of stack"):
        return test.ended
    if test.checks > 0:
        return "assertion"
    if not test.wrote_results:
        return "ended without its results"
    return "crashed"


# GoogleTest says why on the line after "FILE:LINE: Skipped" (its JSON does
# not); a test of ctest's own says why in its first line.
def skip_reason(output):
    lines = output.splitlines()
    for number, line in enumerate(lines):
        if line.endswith(": Skipped"):
            after = lines[number + 1] if number + 1 < len(lines) else ""
            return "" if after.startswith("[") else after
    if output.startswith("Note: Google Test filter"):
        return ""
    return next((line for line in lines if line.strip()), "")


# ----- What the report says of a test -----


def check_facts(test):
    facts = test.facts
    words = [facts[key] for key in ("call", "checked") if key in facts]
    if "got" in facts or "expected" in facts:
        words.append(f"got {facts.get('got', '?')}, expected {facts.get('expected', '?')}")
    return ": ".join(words)


# A failed test's one line: how it failed, with its call or first line.
def summary(test):
    ended_in = without_how(test.line) if test.ended else ""
    detail = (ended_in or test.facts.get("call") or without_how(test.line) or test.sanitizer
              or test.facts.get("checked", ""))
    return f"{test.name} ({test.how})" + (f": {detail}" if detail else "")


# A died: or stopped: line, less the words that say how, which the summary says.
def without_how(line):
    return re.sub(r"^stopped: ", "", re.sub(r"^died: an? .*? in ", "died in ", line))


# For grading: the test, how it failed unless what follows says it, and its
# last line or its first failed check.
def one_line(test):
    detail = test.line or check_facts(test) or test.sanitizer
    says_how = (test.how == "assertion" and test.facts) or (test.line and not test.how.endswith("Sanitizer"))
    return ": ".join([test.name] + ([] if says_how else [test.how]) + ([detail] if detail else []))


def failed(tests):
    return [test for test in tests if test.status == "failed"]


# The failed tests certain to fail on every run, and the others.
def certain_and_uncertain(tests, named):
    failures = failed(tests)
    certain = [test for test in failures if test.name in named]
    if not certain:
        return failures, []
    return certain, [test for test in failures if test.name not in named]


# ----- Laying out lines -----


class Page:
    def __init__(self, width, whole):
        self.width = width
        self.whole = whole  # where the whole report is, or ""
        self.lines = []
        self.cut = False
        self.left_out = 0  # failed tests counted but not listed

    def add(self, text):
        self.lines.append(text)

    # text after prefix, wrapped at spaces, the lines after the first indented
    # by `indent` spaces, or to where text starts; at most `most` lines, the
    # last one cut.
    def wrap(self, prefix, text, most=LINES_PER_VALUE, indent=None):
        indent = " " * (len(prefix) if indent is None else indent)
        lines = wrapped(text, self.width - len(indent))
        if len(lines) > most:
            lines = lines[:most - 1] + [cut_at_word(" ".join(lines[most - 1:]), self.width - len(indent))]
            self.cut = True
        self.add(prefix + lines[0])
        for line in lines[1:]:
            self.add(indent + line)

    def add_cut(self, text):
        if len(text) > self.width:
            text = cut_at_word(text, self.width)
            self.cut = True
        self.add(text)

    def text(self, cut_said=True):
        """The page's lines, then what it left out: the failed tests not
        listed, and, when cut_said, that a line is cut short; and where the
        whole report is."""
        whole = f"; the whole report: {self.whole}" if self.whole else ""
        unlisted = f"{self.left_out} failed test{' is' if self.left_out == 1 else 's are'} not listed"
        said = [f"a line that ends in{CUT} is cut short"] if self.cut and (cut_said or self.left_out) else []
        said += [unlisted] if self.left_out else []
        if said:
            self.wrap("", sentence(", and ".join(said) + whole), most=10)
        return "".join(line + "\n" for line in self.lines)


# The words of text in lines of at most `width` characters, broken at single
# spaces; a word longer than that has a line of its own.
def wrapped(text, width):
    lines = []
    line = None
    for word in text.split(" "):
        if line is not None and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = word
        else:
            line = word if line is None else line + " " + word
    return lines + [line]


def cut_at_word(text, width):
    if len(text) <= width:
        return text
    room = width - len(CUT)
    space = text.rfind(" ", 0, room + 1)
    return text[: space if space > 0 else room] + CUT


# ----- The report -----


def counted(tests, failures=None):
    """How many tests fail (of failures, if given, those counted), of how
    many, and how many checks failed in them."""
    failures = failed(tests) if failures is None else failures
    checks = sum(test.checks for test in failures)
    return (f"{len(failures)} of {len(tests)} tests fail{'s' if len(failures) == 1 else ''}, with {checks} failed "
            f"check{'' if checks == 1 else 's'}"
            if failures else f"none of {len(tests)} tests fails")


def sentence(text):
    return text[:1].upper() + text[1:] + "."


def first_check(test):
    return test.failures[0] if test.failures else check_facts(test)


# How a test that failed in both runs fails otherwise now: how, how many of
# its checks failed, and its first failed check.
def change_of(test, was):
    if was.how != test.how:
        return f"fails otherwise: {test.name} ({test.how}, not {was.how})"
    said = []
    if was.checks != test.checks:
        said.append(f"{test.checks} of its checks failed, not {was.checks}")
    if first_check(was) != first_check(test):
        said.append("its first failed check is another")
    return f"fails otherwise: {test.name} ({', and '.join(said)})" if said else ""


def since_last_run(page, tests, previous):
    before = {test.name: test for test in previous}
    now = {test.name: test for test in tests}
    changes = []
    for test in failed(tests):
        was = before.get(test.name)
        if was is None or was.status != "failed":
            changes.append(f"now fails: {test.name} ({test.how})")
        else:
            changes.append(change_of(test, was))
    for test in failed(previous):
        if test.name in now and now[test.name].status == "passed":
            changes.append(f"now passes: {test.name} (it failed by {test.how})")
    changes = [change for change in changes if change]
    checks = sum(test.checks for test in failed(previous))
    page.wrap("", f"Now {counted(tests)}; in the last run, {len(failed(previous))} with {checks}.", most=10)
    if not changes:
        page.add("Since the last run: the same tests fail, in the same ways, at the same first checks.")
    else:
        page.add("Since the last run:")
        for change in changes:
            page.wrap("  ", change, indent=4)


def in_full(page, test):
    heading = f"{test.name} failed ({test.how}), {test.checks} checks; the first:"
    if test.checks > 1 and test.facts and len(heading) <= page.width:
        page.add(heading)
    elif test.checks > 1 and test.facts:
        page.wrap("", f"{test.name} failed ({test.how}).")
        page.add(f"{test.checks} of its checks failed; the first:")
    else:
        page.wrap("", f"{test.name} failed ({test.how}):")
    for key in ("call", "checked"):
        if key in test.facts:
            page.wrap("  ", test.facts[key], indent=4)
    for key in ("got", "expected"):
        if key in test.facts:
            page.wrap(f"  {key:<8} ", test.facts[key])
    if test.line:
        page.wrap("  ", test.line, indent=4)
    if test.sanitizer:
        page.wrap("  ", f"{test.how}: {test.sanitizer}", indent=4)
    if not (test.facts or test.line or test.sanitizer):
        page.wrap("  ", last_word(test), indent=4)


def last_word(test):
    if test.how == "did not return":
        return f"ctest ended it after {test.timeout:g} s, its time limit."
    if test.how == "assertion":
        return "its checks recorded no details; the whole report has them."
    if test.how == "ended without its results":
        return "its process ended, killed or crashed, before it wrote its results, without saying why."
    return "it ended without saying why."


def listed(page, heading, tests, most=None):
    """A line for each test, under heading if any; at most `most`, if given,
    the others counted as not listed."""
    if not tests:
        return
    shown = tests if most is None else tests[:most]
    if heading:
        page.wrap("", f"{heading} ({len(tests)}):")
    for test in shown:
        page.add_cut("  " + summary(test))
    page.left_out += len(tests) - len(shown)


UNCERTAIN = "but these may not fail on every run: they may read bytes the bug leaves unset"


def report(tests, options, previous):
    """The report: how many tests fail (and what changed since the previous
    results), the first failed test in full, or with brief a line for it,
    and a line for each other. With most, at most that many tests are named,
    and those that may not fail on every run counted in a line."""
    page = Page(options.width, options.log)
    certain, uncertain = certain_and_uncertain(tests, set(options.named.split()))
    if previous is not None:
        since_last_run(page, tests, previous)
        if failed(tests):
            page.add("")
    # Those that may not fail on every run are not counted where they are left out.
    count = counted(tests, certain if options.only_named else None)
    if options.brief:
        page.add(sentence(count)[:-1] + ":" if previous is None else "Tests that failed:")
        listed(page, "", certain, options.most or None)
    else:
        if previous is None:
            page.add(sentence(count))
        if certain:
            in_full(page, certain[0])
            listed(page, "Other tests that failed", certain[1:], options.most - 1 if options.most else None)
    if options.most and uncertain and not options.only_named:
        page.wrap("", f"{len(uncertain)} more failed, {UNCERTAIN}.", most=10)
        page.left_out += len(uncertain)
    elif not options.only_named:
        listed(page, f"Failed as well, {UNCERTAIN}", uncertain)
    return page.text(cut_said=not options.most)


def in_whole(page, test):
    """test with every failed check, each in words."""
    checks = len(test.failures)
    page.wrap("", f"{test.name} failed ({test.how})" + (f", {checks} failed check{'' if checks == 1 else 's'}:"
                                                         if checks else ":"))
    for said in test.failures or [test.line, test.sanitizer and f"{test.how}: {test.sanitizer}"]:
        if said:
            page.wrap("  ", said, most=len(said) + 1, indent=4)
    if not (test.failures or test.line or test.sanitizer):
        page.wrap("  ", last_word(test), indent=4)


def whole_report(tests, options):
    """Every failed test, those that may not fail on every run last, each with
    every failed check."""
    page = Page(options.width, "")
    page.add(sentence(counted(tests)))
    certain, uncertain = certain_and_uncertain(tests, set(options.named.split()))
    for test in certain:
        page.add("")
        in_whole(page, test)
    if uncertain:
        page.add("")
        page.wrap("", f"Failed as well, {UNCERTAIN}:", most=10)
    for test in uncertain:
        page.add("")
        in_whole(page, test)
    return page.text()


# What to run to see a failed run of the program, by the call of its check:
# its output lost on a full disk, whole at its end or, as to a terminal,
# line by line.
FULL_DISK = {
    "the program run with its output to a terminal that has gone":
        ("To run it on a full disk, writing line by line as to a terminal", "stdbuf -oL {program} > /dev/full"),
    "the program run with its output closed": ("To run it with its output closed", "{program} >&-"),
}
LOST_OUTPUT = "the program run with its output "
SIGPIPE = "the program run with its output to a pipe without a reader"
ON_FULL_DISK = ("To run it on a full disk", "{program} > /dev/full")


def watch(tests, options):
    """What to run to see the first failed test's failure: explore on the call
    it failed in, or on main's run where it ran the program, or the program
    where its output was lost. The page explore writes goes in the folder of
    explore's tree."""
    certain, _ = certain_and_uncertain(tests, set(options.named.split()))
    explore = pathlib.Path(options.watch)
    if not certain or not explore.is_file():
        return ""
    call = certain[0].facts.get("call", "")
    program = explore.parent / "1"
    if call.startswith(LOST_OUTPUT) and call != SIGPIPE and program.is_file():
        said, command = FULL_DISK.get(call, ON_FULL_DISK)
        return commanded(said, command.format(program=shlex.quote(str(program))) + '; echo "exit status $?"',
                         options.width)
    arguments = "run" if call.startswith("the program run") else certain[0].explore
    if not arguments:
        return ""
    page = shlex.quote(str(explore.parent.parent / "walk.html"))
    return (commanded("To watch main's run" if arguments == "run" else "To watch that call",
                      f"{shlex.quote(str(explore))} {arguments}", options.width)
            + commanded("In a browser", f"{shlex.quote(str(explore))} --html {page} {arguments}", options.width))


# "said: command", or, where that is wider than width, command on a line of
# its own, whole, so that it can be copied.
def commanded(said, command, width):
    line = f"{said}: {command}"
    return line + "\n" if len(line) <= width else f"{said}:\n  {command}\n"


def oneline(tests):
    first = next(iter(failed(tests)), None)
    return "passed" if first is None else cut_at_word(one_line(first), ONE_LINE_WIDTH)


def verdict_facts(tests):
    """The facts of --oneline --json, as a dict."""
    first = next(iter(failed(tests)), None)
    facts = {"status": "passed", "test": None, "how": None} | dict.fromkeys(FACTS) | {"line": None, "oneline": None}
    if first is not None:
        facts |= {"status": "failed", "test": first.name, "how": first.how} | first.facts
        facts |= {"line": first.line or None, "oneline": oneline(tests)}
    return facts


def verdict(tests, as_json):
    return (json.dumps(verdict_facts(tests)) if as_json else oneline(tests)) + "\n"


@dataclasses.dataclass(frozen=True)
class Asked:
    """What is asked of the report: at most one of brief, list, oneline (with
    json), watch, outputs and whole, and the options of the report itself."""
    brief: bool = False
    list: bool = False
    oneline: bool = False
    json: bool = False
    watch: str = ""  # explore's path
    outputs: bool = False
    whole: bool = False
    named: str = ""
    only_named: bool = False
    previous: str = ""
    width: int = 100
    log: str = ""  # where the whole report is
    most: int = 0  # the failed tests named at most, the first among them; or 0, all


def written(results, asked):
    """What the report says of the results folder, as asked."""
    tests = read_results(results)
    if not tests:
        raise Unreadable(f"no test ran: {results}/{testrun.RESULTS} lists none")
    if asked.list:
        return "".join(f"{test.name}\t{test.how}\n" for test in failed(tests))
    if asked.oneline:
        return verdict(tests, asked.json)
    if asked.watch:
        return watch(tests, asked)
    if asked.outputs:
        return "".join(test.output for test in failed(tests))
    if asked.whole:
        return whole_report(tests, asked)
    return report(tests, asked, previous_results(asked.previous))


def previous_results(folder):
    """The results of the run before, or None where there are none, or none
    that this reader reads (a gallery of another format wrote them)."""
    try:
        return read_results(folder) if folder else None
    except Unreadable:
        return None
