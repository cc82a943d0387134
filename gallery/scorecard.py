"""A copy's scorecard: a record for every check of the suite, read from the
report's tests of the copy, and what a teacher reads of them, the score and
a summary for each routine. Each record's facts are those of one failure:
the first failed check, or the call the copy's process ended in."""

import re

from . import report

# The routines a check is about, as its name says them, in the order of 1.cpp.
ROUTINES = ("mystrlen", "mystrcpy", "mystrchr", "strip", "split")
# What the other suites check: the whole program, every routine on the
# fuzzer's corpus, and what the exercise allows a copy to use.
OTHERS = {"Program": "program", "Corpus": "every routine", "Exercise": "exercise"}
ORDER = (*ROUTINES, *OTHERS.values())
# A detail is kept whole up to this many characters, and said to be cut past it.
DETAIL_CHARACTERS = 4000
RESULTS = ("passed", "failed", "did not return", "gave no result")


def routine_of(name):
    """The routine a check's name is about: its suite's name, or the first
    word of its own that names one (GuardPage.StripTrimsLongStrings)."""
    suite, _, case = name.partition(".")
    words = [suite, *re.findall(r"[A-Z][a-z0-9]*", case)]
    found = next((word.lower() for word in words if word.lower() in ROUTINES), None)
    return found or OTHERS.get(suite, suite.lower())


def bounded(text):
    """text whole, or its first DETAIL_CHARACTERS and how much more was cut."""
    if len(text) <= DETAIL_CHARACTERS:
        return text
    return text[:DETAIL_CHARACTERS] + f" ... ({len(text) - DETAIL_CHARACTERS} more characters cut)"


def first_failure(test):
    """The facts of the test's first failure, each of that one failure:
    call, checked, got and expected when it was a check, the call alone
    when the copy's process ended in it; and ending, how the process ended
    in a call, in words, which may be a later one than the call."""
    facts = dict.fromkeys(report.FACTS) | {key: value for key, value in test.facts.items() if key in report.FACTS}
    return facts | {"ending": test.line or None}


def record(name, test, seconds):
    """A check's record: test, the report's, or None where it gave none, and
    its time on the clock."""
    if test is None:
        return {"name": name, "routine": routine_of(name), "result": "gave no result", "how": "",
                "detail": "its results hold no record of it", "seconds": seconds,
                **dict.fromkeys((*report.FACTS, "ending", "explore"))}
    passed = test.status == "passed"
    result = "passed" if passed else "did not return" if test.how == "did not return" else "failed"
    return {"name": name, "routine": routine_of(name), "result": result, "how": test.how,
            "detail": "" if passed else bounded(report.one_line(test)), "seconds": seconds,
            **first_failure(test), "explore": test.explore or None}


def checks_of(names, tests, seconds):
    """A record for each check named, in their order, from the report's
    tests, and the seconds of each test by its name."""
    by_name = {test.name: test for test in tests}
    return [record(name, by_name.get(name), seconds.get(name, 0.0)) for name in names]


def score(checks):
    return {"passed": sum(check["result"] == "passed" for check in checks), "checks": len(checks)}


def routines(checks):
    """For each routine in ORDER that a check is about: its score, and the
    first of its checks that failed."""
    summary = {}
    for routine in sorted({check["routine"] for check in checks}, key=lambda found: (
            ORDER.index(found) if found in ORDER else len(ORDER), found)):
        own = [check for check in checks if check["routine"] == routine]
        failed = next((check["name"] for check in own if check["result"] != "passed"), None)
        summary[routine] = score(own) | {"first_failed": failed}
    return summary


def in_words(book_score):
    return f"{book_score['passed']} of {book_score['checks']} checks"
