"""The gradebook in the formats that teachers' tools read: CSV for a
spreadsheet, a row a copy; JUnit XML for a CI system's view of tests, a test
suite a copy and a test case a check; and a results file a copy, as a hosted
autograding service reads from its test runner: the score, the most it can
be, and each check's name, status, score, maximum score and output.
Everything in them comes from the gradebook, whose names and details a copy
may have chosen: each is written by a writer of its format, every text
holding only what the format can carry, and a CSV field that a spreadsheet
would take as a formula starts with an apostrophe."""

import csv
import io
import json
import pathlib
import re
import xml.etree.ElementTree as ElementTree

from . import scorecard
from .classfolder import printable
from .gradebook import line, written

# What XML 1.0 cannot hold, even escaped, and what would end a CSV row in
# a reader that does not know quotes: each shown as U+FFFD.
NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ud800-\udfff\ufffe\uffff]")
FORMULA = ("=", "+", "-", "@", "\t", "\r")


def text(value):
    """A name, a detail or an output as one line of text any format holds:
    as it is, or as a C string literal where it holds a control byte, a line
    break or what is not UTF-8 (a lone surrogate as the bytes it stands for)."""
    whole = str(value).encode("utf-8", "surrogatepass").decode("utf-8", "surrogateescape")
    return NOT_XML.sub("\ufffd", printable(whole))


def cell(value):
    found = text(value)
    return "'" + found if found.startswith(FORMULA) else found


def routines_of(book):
    """Every routine a copy of the class has a check about, in order."""
    found = {routine for entry in book["files"] for routine in entry["routines"]}
    return sorted(found, key=lambda routine: (scorecard.ORDER.index(routine) if routine in scorecard.ORDER
                                              else len(scorecard.ORDER), routine))


def score_words(score):
    """A score as a spreadsheet keeps it, "11 of 26", which no reader takes
    for a date or a fraction."""
    return f"{score['passed']} of {score['checks']}" if score else ""


def csv_text(book):
    """A row a copy: file, verdict, score, a column a routine (its score, or
    empty where its checks did not run), and the first failure."""
    routines = routines_of(book)
    written = io.StringIO()
    writer = csv.writer(written, lineterminator="\r\n")
    writer.writerow(["file", "verdict", "score", *routines, "first failure"])
    for entry in book["files"]:
        scores = [score_words(entry["routines"].get(routine)) for routine in routines]
        writer.writerow(map(cell, [entry["file"], entry["verdict"], score_words(entry["score"]), *scores,
                                   entry["detail"]]))
    return written.getvalue()


def suite_of(entry):
    """A copy's test suite: a test case a check, or one for the copy as a
    whole where no check ran (it did not compile, or was not graded)."""
    checks = entry["checks"]
    suite = ElementTree.Element("testsuite", name=text(entry["file"]), tests=str(max(1, len(checks))))
    if not checks:
        case = ElementTree.SubElement(suite, "testcase", name=text(entry["verdict"]), classname=text(entry["file"]))
        if entry["verdict"] != "passed":
            kind = {"not graded": "skipped", "does not compile": "error"}.get(entry["verdict"], "failure")
            ElementTree.SubElement(case, kind, message=text(entry["detail"])).text = text(line(entry))
    for check in checks:
        case = ElementTree.SubElement(suite, "testcase", name=check["name"], classname=text(entry["file"]),
                                      time=f"{check['seconds']:g}")
        if check["result"] != "passed":
            failure = ElementTree.SubElement(case, "failure", message=text(check["detail"]), type=check["result"])
            failure.text = text(check["detail"])
    failed = [case for case in suite if case.find("failure") is not None]
    errors = [case for case in suite if case.find("error") is not None]
    skipped = [case for case in suite if case.find("skipped") is not None]
    suite.set("failures", str(len(failed)))
    suite.set("errors", str(len(errors)))
    suite.set("skipped", str(len(skipped)))
    return suite


def junit_bytes(book):
    root = ElementTree.Element("testsuites", name="gallery/grade")
    root.extend(suite_of(entry) for entry in book["files"])
    ElementTree.indent(root)
    return ElementTree.tostring(root, encoding="utf-8", xml_declaration=True) + b"\n"


def results_of(entry):
    """A copy's results file: the score of its checks (none where it did
    not compile or was not graded), and a test a check."""
    tests = [{"name": check["name"], "status": "passed" if check["result"] == "passed" else "failed",
              "score": int(check["result"] == "passed"), "max_score": 1, "output": text(check["detail"])}
             for check in entry["checks"]]
    said = ": ".join(part for part in (entry["verdict"], entry["detail"]) if part)
    return {"score": sum(test["score"] for test in tests), "max_score": len(tests), "output": text(said),
            "tests": tests}


def write_results(book, folder):
    """A results file for each copy, named by the folder that keeps what the
    copy left: a plain name, or its place in the class after a _."""
    folder = pathlib.Path(folder)
    folder.mkdir(exist_ok=True)
    for entry in book["files"]:
        written(folder / f"{entry['kept']}.json", (json.dumps(results_of(entry), indent=2) + "\n").encode())


def write_all(book, csv_path=None, junit_path=None, results_folder=None):
    """The gradebook in each format asked for."""
    if csv_path is not None:
        written(csv_path, csv_text(book).encode("utf-8"))
    if junit_path is not None:
        written(junit_path, junit_bytes(book))
    if results_folder is not None:
        write_results(book, results_folder)
