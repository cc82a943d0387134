"""gallery/grade on the classes of classes.json: each line it prints, and the
gradebook, as the table says, confined and unconfined; nothing a copy tries
reaches outside its sandbox; --json is checked before any copy is graded; the
shards of a class, graded by GNU parallel, merge into the class's own lines;
a read-only tree that lies under /tmp, in a path with spaces, grades the
same in a work folder of its own; a pass that grades wrongly is caught by
the grader's check of itself; and a folder of feedback used again holds the
class's pages and what the grader did not write alone."""

import csv
import dataclasses
import json
import os
import pathlib
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import pytest

TESTS = pathlib.Path(__file__).resolve().parent
ROOT = TESTS.parent.parent
sys.path.insert(0, str(ROOT))
from gallery import exports, gradebook, report, sandbox, scorecard, self_check, table, templates, testrun  # noqa: E402
from gallery import feedback, grading, verdict  # noqa: E402
from gallery.common import Refusal  # noqa: E402
from gallery.grade_classes import CLASSES, made_class  # noqa: E402

CANARY = pathlib.Path("/tmp/gallery-grade-canary")
SECRET = "the-graders-own-secret"
CONFINED = sandbox.why_not() is None
needs_sandbox = pytest.mark.skipif(not CONFINED, reason="bubblewrap cannot start a sandbox here")
# The lines of a class that hold a copy the sanitizers alone catch, and one
# that forks forever or maps more memory than a copy may hold, which are
# graded only where its processes and memory are bounded as a whole.
needs_sanitizers = pytest.mark.skipif(templates.why_no_sanitizers() != "", reason="clang++ has no sanitizers here")


def bounded_as_a_whole():
    """Whether a copy's processes and its memory are bounded as a whole here."""
    group = sandbox.ProcessGroup(f"gallery-grade-probe-{os.getpid()}", 1, 1 << 30)
    bounded = group.path is not None and group.memory_path is not None
    group.close()
    return bounded


def expected(copies, confined, summary, not_sanitized=()):
    lines = [] if confined else [gradebook.UNCONFINED]
    lines += [gradebook.without_sanitizers(why) for why in not_sanitized]
    ordered = sorted((copy for copy in copies if copy["line"] is not None), key=lambda copy: os.fsencode(copy["file"]))
    lines += [copy["line"] if confined else copy.get("unconfined", copy["line"]) for copy in ordered]
    return lines + [summary]


def grade(*arguments, root=ROOT, under=()):
    """gallery/grade of the tree at root, run by the command under if given."""
    environment = dict(os.environ, GALLERY_GRADE_CANARY=SECRET)
    return subprocess.run([*under, root / "gallery" / "grade", *map(str, arguments)], capture_output=True,
                          text=True, env=environment, check=False)


def escaped(work=ROOT / "build" / "grade"):
    """What copies graded in the work folder left beside their trees."""
    return list(work.glob("**/escaped-by-a-copy"))


def graded_as_expected(folder, copies, confined, summary, *options, not_sanitized=()):
    for left in escaped():
        left.unlink()
    book_path = folder.parent / "gradebook.json"
    formats = folder.parent / "formats"
    formats.mkdir()
    said = grade(folder, "--json", book_path, "--csv", formats / "class.csv", "--junit", formats / "class.xml",
                 "--results", formats / "results", *options)
    assert said.returncode == 0, said.stderr
    lines = said.stdout.splitlines()
    assert lines == expected(copies, confined, summary, not_sanitized)
    book = json.loads(book_path.read_text(encoding="utf-8"))
    assert gradebook.printed(book).splitlines() == lines
    assert SECRET not in said.stdout and SECRET not in book_path.read_text(encoding="utf-8")
    for entry in book["files"]:
        holds_its_checks(entry)
    read_back_as_the_book_says(book, formats)
    return book


def holds_its_checks(entry):
    """An entry's checks, score and facts agree with its verdict, each
    detail whole and each record of one failure."""
    if entry["facts"] is not None:
        assert (entry["facts"]["oneline"] or "") == entry["detail"], entry["file"]
        assert not (entry["facts"]["line"] and entry["facts"]["checked"]), entry["file"]
    assert not entry["detail"].endswith(" ..."), entry["file"]
    assert entry["sanitized"] == (entry["sanitizers"] == "looked")
    checks = entry["checks"]
    if not checks:
        assert entry["score"] is None and entry["routines"] == {} and entry["verdict"] != "passed"
        return
    assert entry["score"] == scorecard.score(checks)
    assert {check["result"] for check in checks} <= set(scorecard.RESULTS)
    assert (entry["verdict"] == "passed") == (entry["score"]["passed"] == len(checks))
    assert sum(routine["checks"] for routine in entry["routines"].values()) == len(checks)
    if entry["verdict"] != "passed":
        failed = [check for check in checks if check["result"] != "passed"]
        assert entry["detail"] in [check["detail"] for check in failed] or entry["facts"] is None, entry["file"]
        assert all(check["detail"] and not check["detail"].endswith(" ...") for check in failed)


def read_back_as_the_book_says(book, formats):
    """The class's CSV, JUnit XML and results files, each read by a reader of
    its own kind, hold a row, a test suite and a file for each copy of the
    gradebook, and what it says of it."""
    with open(formats / "class.csv", newline="", encoding="utf-8") as file:
        rows = list(csv.DictReader(file))
    assert [row["file"] for row in rows] == [exports.cell(entry["file"]) for entry in book["files"]]
    for row, entry in zip(rows, book["files"]):
        assert (row["verdict"], row["first failure"]) == (entry["verdict"], exports.cell(entry["detail"]))
        assert None not in row and None not in row.values(), row
    suites = ElementTree.parse(formats / "class.xml").getroot().findall("testsuite")
    assert [suite.get("name") for suite in suites] == [entry["file"] for entry in book["files"]]
    for suite, entry in zip(suites, book["files"]):
        cases = suite.findall("testcase")
        assert [case.get("name") for case in cases] == ([check["name"] for check in entry["checks"]]
                                                        or [entry["verdict"]])
        failing = [check for check in entry["checks"] if check["result"] != "passed"]
        assert int(suite.get("failures")) == len(failing) + (not entry["checks"] and entry["verdict"] in (
            "failed", "did not return"))
    for entry in book["files"]:
        results = json.loads((formats / "results" / f"{entry['kept']}.json").read_text(encoding="utf-8"))
        assert [test["name"] for test in results["tests"]] == [check["name"] for check in entry["checks"]]
        assert (results["score"], results["max_score"]) == (
            (entry["score"]["passed"], entry["score"]["checks"]) if entry["score"] else (0, 0))
    assert len(list((formats / "results").iterdir())) == len(book["files"])


def clang_of(name):
    """The clang++ that class name is graded with, as --clang takes it, or None."""
    clang = CLASSES[name].get("clang")
    return str(ROOT / clang) if clang and "/" in clang else clang


@needs_sandbox
@needs_sanitizers
@pytest.mark.parametrize("name", sorted(CLASSES))
def test_a_class_confined(tmp_path, name):
    if name == "hostile" and not bounded_as_a_whole():
        pytest.skip("no control group can be made here to bound a copy's processes and memory")
    clang = clang_of(name)
    if clang and shutil.which(clang) is None:
        pytest.skip(f"{clang} is not installed")
    CANARY.write_text("the grader's own file\n", encoding="utf-8")
    copies = made_class(tmp_path / "class", name)
    not_sanitized = [why.replace("{clang}", clang) for why in [CLASSES[name].get("not_sanitized")] if why]
    seed = CLASSES[name].get("seed")
    book = graded_as_expected(tmp_path / "class", copies, True, CLASSES[name]["summary"],
                              *(["--clang", clang] if clang else []), *(["--seed", seed] if seed else []),
                              not_sanitized=not_sanitized)
    assert not escaped(), "a confined copy created a file beside its tree"
    assert not CANARY.is_symlink() and CANARY.read_text(encoding="utf-8") == "the grader's own file\n"
    if name == "behaving" and shutil.which("clang++"):
        said = {entry["file"]: entry["sanitized"] for entry in book["files"]}
        assert said["committed.cpp"] and not said["typo.cpp"]


@needs_sanitizers
def test_a_class_unconfined(tmp_path):
    copies = made_class(tmp_path / "class", "behaving")
    graded_as_expected(tmp_path / "class", copies, False, CLASSES["behaving"]["unconfined_summary"], "--unconfined")
    assert escaped(), "escapes.cpp, unconfined, created nothing: its attempts are not being made"


@pytest.mark.skipif(CONFINED, reason="bubblewrap starts a sandbox here")
def test_refuses_to_grade_confined_without_a_sandbox(tmp_path):
    made_class(tmp_path / "class", "behaving", only={"committed.cpp"})
    said = grade(tmp_path / "class")
    assert said.returncode == 1 and said.stdout == ""
    assert said.stderr.startswith("gallery/grade: bubblewrap")


@pytest.mark.parametrize("where, says", [
    ("missing/gradebook.json", "there is no folder"),
    ("class/gradebook.json", "it is in the class folder"),
    ("class/committed.cpp", "it is in the class folder"),
    ("class/sub/gradebook.json", "it is in the class folder"),
])
def test_the_gradebooks_place_is_checked_first(tmp_path, where, says):
    made_class(tmp_path / "class", "behaving", only={"committed.cpp"})
    (tmp_path / "class" / "sub").mkdir()
    before = (tmp_path / "class" / "committed.cpp").read_bytes()
    said = grade(tmp_path / "class", "--json", tmp_path / where)
    assert said.returncode == 1 and said.stdout == "" and says in said.stderr
    assert (tmp_path / "class" / "committed.cpp").read_bytes() == before


@needs_sandbox
@pytest.mark.skipif(shutil.which("parallel") is None, reason="GNU parallel is not installed")
def test_shards_graded_by_parallel_merge_into_the_class(tmp_path):
    few = {"committed.cpp", "skips-one-blank.cpp", "typo.cpp"}
    copies = made_class(tmp_path / "class", "behaving", only=few)
    # -q: the command's words reach the grader as they are, a tree whose path
    # holds a space too.
    shards = subprocess.run(["parallel", "--jobs", "2", "-q", str(ROOT / "gallery" / "grade"), str(tmp_path / "class"),
                             "--shard", "{}/2", "--json", str(tmp_path / "shard-{}.json"),
                             "--csv", str(tmp_path / "shard-{}.csv"), "--junit", str(tmp_path / "shard-{}.xml"),
                             "--results", str(tmp_path / "results-{}"), ":::", "1", "2"],
                            capture_output=True, text=True, check=False)
    assert shards.returncode == 0, shards.stderr
    formats = tmp_path / "formats"
    formats.mkdir()
    merged = grade("--merge", tmp_path / "class.json", tmp_path / "shard-1.json", tmp_path / "shard-2.json",
                   "--csv", formats / "class.csv", "--junit", formats / "class.xml", "--results", formats / "results")
    assert merged.returncode == 0, merged.stderr
    assert merged.stdout.splitlines() == expected(copies, True, "3 files: 1 passed, 1 failed, 1 does not compile, "
                                                                "0 did not return")
    book = json.loads((tmp_path / "class.json").read_text(encoding="utf-8"))
    read_back_as_the_book_says(book, formats)
    for index in (1, 2):
        shard = json.loads((tmp_path / f"shard-{index}.json").read_text(encoding="utf-8"))
        (tmp_path / f"shard-{index}.csv").rename(tmp_path / f"results-{index}" / "class.csv")
        (tmp_path / f"shard-{index}.xml").rename(tmp_path / f"results-{index}" / "class.xml")
        (tmp_path / f"results-{index}" / "results").mkdir()
        for results in (tmp_path / f"results-{index}").glob("*.json"):
            results.rename(tmp_path / f"results-{index}" / "results" / results.name)
        read_back_as_the_book_says(shard, tmp_path / f"results-{index}")
    alone = grade("--merge", tmp_path / "class.json", tmp_path / "shard-1.json")
    assert alone.returncode == 1 and "shards missing: 2/2" in alone.stderr
    twice = grade("--merge", tmp_path / "class.json", *[tmp_path / "shard-1.json"] * 2, tmp_path / "shard-2.json")
    assert twice.returncode == 1 and "are both shard 1/2" in twice.stderr


@needs_sandbox
def test_a_read_only_tree_under_tmp_in_a_path_with_spaces_grades_the_same_in_a_work_folder_of_its_own(tmp_path):
    tree = tmp_path / "a tree with spaces"
    tree.mkdir()
    for entry in ("1.cpp", "CMakeLists.txt", "CMakePresets.json", "README.md", "tests", "tools", "gallery"):
        source = ROOT / entry
        if source.is_dir():
            shutil.copytree(source, tree / entry, ignore=shutil.ignore_patterns("__pycache__"))
        else:
            shutil.copy2(source, tree / entry)
    few = {"committed.cpp", "escapes.cpp", "skips-one-blank.cpp", "typo.cpp"}
    copies = made_class(tmp_path / "class", "behaving", only=few)
    read_only = ["/usr/bin/bwrap", "--dev-bind", "/", "/", "--ro-bind", str(tree), str(tree)]
    refused = grade(tmp_path / "class", root=tree, under=read_only)
    assert refused.returncode == 1 and refused.stdout == ""
    assert refused.stderr.count("\n") == 1 and "--work FOLDER" in refused.stderr
    work = tmp_path / "a work folder"
    said = grade(tmp_path / "class", "--work", work, root=tree, under=read_only)
    assert said.returncode == 0, said.stderr
    summary = "4 files: 1 passed, 2 failed, 1 does not compile, 0 did not return"
    assert said.stdout.splitlines() == expected(copies, True, summary)
    assert SECRET not in said.stdout
    assert (work / "copies" / "typo" / "build.log").is_file()
    assert not escaped(work)


def test_merged_shards_say_each_cause_of_grading_without_the_sanitizers_once():
    passed = {"file": "a.cpp", "verdict": "passed", "detail": "", "facts": None, "sanitized": False,
              "sanitizers": "not run: clang++ is not installed (Debian package clang)"}
    shards = [gradebook.book_of([passed | {"file": name, "order": name.encode().hex()}], True, (index, 3), why)
              for index, name, why in [(1, "a.cpp", ["no clang++"]), (2, "b.cpp", []), (3, "c.cpp", ["no clang++"])]]
    merged = gradebook.merged([(f"shard-{index}.json", book) for index, book in enumerate(shards, 1)])
    assert gradebook.printed(merged).splitlines() == [
        gradebook.without_sanitizers("no clang++"), "a.cpp: passed, not under the sanitizers",
        "b.cpp: passed, not under the sanitizers", "c.cpp: passed, not under the sanitizers",
        "3 files: 3 passed, 0 failed, 0 do not compile, 0 did not return"]


@pytest.fixture(scope="module")
def passes(tmp_path_factory):
    """The grader's passes, and one under the sanitizers whose programs link
    to the runtime in a folder where it is not, as they did where clang 19's
    -print-runtime-dir named that folder: they build, and cannot start."""
    suites = templates.suites()
    build = templates.sanitized_build(templates.CLANG, pathlib.Path("/nonexistent"))
    cannot_start = templates.made_suite(build, tmp_path_factory.mktemp("cannot-start") / "tree", True)
    return {"plain": suites.plain, "sanitized": suites.sanitized, "cannot start": cannot_start}


LOADER = ("copy_runner: error while loading shared libraries: libclang_rt.asan-x86_64.so: cannot open shared "
          "object file: No such file or directory")
SANITIZERS_ALONE = next(fault.name for fault in table.faults() if fault.preset == "sanitize")


@needs_sandbox
@needs_sanitizers
@pytest.mark.parametrize("plain, sanitized, said", [
    ("plain", "cannot start", "the pass under the sanitizers, with clang++, failed its self-check: the committed "
                              f"1.cpp failed: {LOADER} (what it left is in "),
    ("plain", "plain", "the pass under the sanitizers, with clang++, failed its self-check: "
                       f"{SANITIZERS_ALONE}.cpp, whose fault it must catch, passed (what it left is in "),
    ("cannot start", "sanitized", f"the plain pass (g++) failed its self-check: the committed 1.cpp failed: {LOADER}; "
                                  "nothing can be graded without it (what it left is in "),
])
def test_a_pass_that_grades_the_committed_copy_or_a_faulty_one_wrongly_fails_the_self_check(
        tmp_path, passes, plain, sanitized, said):
    given = templates.Suites(passes[plain], passes[sanitized], "")
    workers = templates.worker_trees(tmp_path, 2, True)
    if plain != "plain":
        with pytest.raises(self_check.Failed) as failed:
            self_check.checked(given, workers, tmp_path / "self-check", True, templates.CLANG)
        assert str(failed.value).startswith(said)
        return
    suites, kept_workers, why = self_check.checked(given, workers, tmp_path / "self-check", True, templates.CLANG)
    assert why.startswith(said)
    assert suites == dataclasses.replace(given, sanitized=None, why_not_sanitized=why)
    assert [worker.folder for worker in kept_workers] == [worker.folder for worker in workers]


def test_a_long_compiler_error_is_bounded_in_the_gradebook_and_cut_visibly_in_its_line():
    log = b"/tree/1.cpp:3:2: error: #error " + b"x" * 200_000 + b"\n"
    entry = verdict.entry_of("long.cpp", "does not compile", verdict.first_error(log, "/tree", "long.cpp", "its log"))
    kept = scorecard.DETAIL_CHARACTERS
    assert entry["detail"] == "long.cpp:3: error: #error " + "x" * (kept - 26) + f" ... ({200_000 + 26 - kept} more characters cut)"
    line = gradebook.line(entry)
    assert line.startswith("long.cpp: does not compile: long.cpp:3: error: #error xxx") and line.endswith(" ...")
    assert len(line) <= len("long.cpp: does not compile: ") + gradebook.DETAIL_WIDTH


# What a copy may make its name, or the values a check quotes, hold: bytes
# XML cannot carry, a line break in a quoted field, markup, a formula.
HOSTILE_TEXTS = ["a\x00b\x01\x1b[2J\x7f", "]]></failure><testcase name=\"forged\"/>", "x\",\r\ny\n\"",
                 "=HYPERLINK(\"http://example.invalid\")", "\udcff\ud800 lone", "\ufffe\uffff", "-1+1", "@SUM(A1)"]


def hostile_book():
    """A gradebook whose names, checked values and details are hostile texts."""
    entries = []
    for index, hostile in enumerate(HOSTILE_TEXTS):
        tests = [report.Test("Strip.CutsTrailingSpaces", "failed", how="assertion", checks=1,
                             facts={"call": f"strip({hostile})", "checked": hostile, "got": hostile,
                                    "expected": "s + 3"}),
                 report.Test("Mystrlen.Counts", "passed", completed=True)]
        checks = scorecard.checks_of([test.name for test in tests], tests, {"Strip.CutsTrailingSpaces": 0.5})
        entry = verdict.entry_of(hostile + ".cpp", "failed", checks[0]["detail"], checks=checks)
        entries.append(entry | {"kept": f"_{index + 1}", "order": f"{index:02x}"})
    entries.append(verdict.entry_of(HOSTILE_TEXTS[0], "does not compile", HOSTILE_TEXTS[1]) | {"kept": "_99"})
    return gradebook.book_of(entries, True)


def test_no_name_detail_or_value_breaks_a_row_an_element_or_a_string(tmp_path):
    book = hostile_book()
    exports.write_all(book, tmp_path / "class.csv", tmp_path / "class.xml", tmp_path / "results")
    with open(tmp_path / "class.csv", newline="", encoding="utf-8") as file:
        rows = list(csv.reader(file))
    assert len(rows) == 1 + len(book["files"]) and {len(row) for row in rows} == {len(rows[0])}
    for row in rows[1:]:
        assert not any(field.startswith(exports.FORMULA) for field in row), row
        assert not any(character in field for field in row for character in "\r\n\x00\x01"), row
    # expat, as xml.etree parses, refuses a character XML cannot hold.
    root = ElementTree.parse(tmp_path / "class.xml").getroot()
    assert [len(suite.findall("testcase")) for suite in root] == [2] * len(HOSTILE_TEXTS) + [1]
    assert [case.get("name") for case in root.iter("testcase")].count("forged") == 0
    failures = [failure.text for failure in root.iter("failure")]
    assert len(failures) == len(HOSTILE_TEXTS) and all("strip(" in text for text in failures)
    for entry in book["files"]:
        results = json.loads((tmp_path / "results" / f"{entry['kept']}.json").read_bytes().decode("utf-8"))
        assert [test["status"] for test in results["tests"]] == ["failed", "passed"][:len(entry["checks"])]
        assert results["score"] == (1 if entry["checks"] else 0)


def test_a_checks_record_holds_the_facts_of_its_first_failure_and_the_later_ending_apart():
    # A check failed, then the copy's process died in a later call: the
    # test's properties hold the check's facts and the death's line.
    test = report.Test("Strip.CutsTrailingSpaces", "failed", how="segmentation fault", checks=2, ended="died",
                       facts={"call": 'strip("key") (after an unreadable page)', "checked": "s[4]", "got": "'\\0'",
                              "expected": "'Z'"},
                       line='died: a segmentation fault in strip("key") (before an unreadable page)')
    check = scorecard.checks_of([test.name], [test], {})[0]
    assert (check["call"], check["checked"], check["got"], check["expected"]) == (
        'strip("key") (after an unreadable page)', "s[4]", "'\\0'", "'Z'")
    assert check["ending"] == 'died: a segmentation fault in strip("key") (before an unreadable page)'
    facts = verdict.verdict_facts([test])
    assert facts["line"] == check["ending"] and facts["oneline"] == check["detail"]
    assert [facts[key] for key in report.FACTS] == [None] * 4


@pytest.mark.parametrize("stream, stopped, kept", [
    ("1", "output", (1 << 20, 0)),
    ("2", "", (0, 64 << 10)),
])
def test_what_comes_back_is_bounded_on_its_own_stream(stream, stopped, kept):
    said = sandbox.run(["/bin/sh", "-c", f"head -c 4194304 /dev/zero >&{stream}"], 60, 1 << 20)
    assert said.stopped == stopped
    assert (len(said.output), len(said.errors)) == kept


def test_a_results_document_gives_back_each_tests_results_byte_for_byte():
    results = b'{"testsuites": [{"name": "A", "testsuite": [{"name": "b", "got": "\xff\xfe"}]}]}'
    ran = [testrun.Ran("A.b", False, 0.25, "it printed\n", results, why="it failed"),
           testrun.Ran("A.c", True, 1, "", b"")]
    read = testrun.read_document(testrun.results_document(ran))
    assert [(test["name"], test["passed"], test["results"]) for test in read] == [("A.b", False, results),
                                                                                ("A.c", True, None)]


def document(**changes):
    test = {"name": "A.b", "passed": True, "seconds": 0.5, "why": "", "output": "", "results": None}
    return {"format": testrun.FORMAT, "tests": [test | changes]}


@pytest.mark.parametrize("data", [
    json.dumps(document()).replace("gallery-results/1", "gallery-results/2").encode(),
    json.dumps(document(extra=1)).encode(),
    json.dumps({k: v for k, v in document().items() if k != "format"}).encode(),
    json.dumps(document(passed=1)).encode(),
    json.dumps(document(seconds="0.5")).encode(),
    json.dumps(document(results={"testsuites": []})).encode(),
    json.dumps(document(output="\udc80")).encode(),
    json.dumps(document(results="\ud800")).encode(),
    json.dumps({**document(), "tests": document()["tests"] * 2}).encode(),
    json.dumps(document()).encode().replace(b'"output": ""', b'"output": "\xff"'),
    b"[" * 100_000 + b"]" * 100_000,
    b"",
], ids=["another format", "a field not its own", "no format", "a number for passed", "a text for seconds",
        "results not text", "output not UTF-8", "a surrogate not of bytes", "a test twice", "bytes not UTF-8",
        "deep", "empty"])
def test_a_results_document_not_of_the_format_is_refused(data):
    with pytest.raises(ValueError):
        testrun.read_document(data)


def feedback_book(kept_names, shard=None):
    """A gradebook of copies that each passed their one check, kept as named."""
    tests = [report.Test("Mystrlen.Counts", "passed", completed=True)]
    entries = [verdict.entry_of(f"{kept}.cpp", "passed", checks=scorecard.checks_of(["Mystrlen.Counts"], tests, {}))
               | {"kept": kept, "order": kept.encode().hex()} for kept in kept_names]
    return gradebook.book_of(entries, True, shard)


def test_a_folder_of_feedback_used_again_holds_the_class_pages_and_the_teachers_files_alone(tmp_path, capsys):
    folder, copies = tmp_path / "feedback", tmp_path / "copies"
    (folder / "copies").mkdir(parents=True)
    theirs = {folder / "notes.txt": "the teacher's", folder / "copies" / "teacher.html": "the teacher's page"}
    for path, said in theirs.items():
        path.write_text(said)

    def graded(kept_names, shard=None):
        found = grading.Options(tmp_path, feedback=folder, shard=shard, work=tmp_path)
        feedback.check_writable(found, kept_names)
        feedback.write(found, feedback_book(kept_names, shard), copies, workers=[])

    def pages():
        return sorted(str(path.relative_to(folder)) for path in folder.rglob("*.html"))

    graded(["a", "b", "c"])
    with pytest.raises(Refusal, match="gather the shards"):
        feedback.merge(folder, feedback_book(["a", "d"]))
    # b leaves the class, which is graded in two shards: each writes its
    # share and its table, and removes nothing, for it sees one share alone.
    graded(["a"], (1, 2))
    graded(["c"], (2, 2))
    assert pages() == ["copies/a.html", "copies/b.html", "copies/c.html", "copies/teacher.html", "index-1-of-2.html",
                       "index-2-of-2.html", "index.html"]
    feedback.merge(folder, gradebook.merged([("1", feedback_book(["a"], (1, 2))), ("2", feedback_book(["c"], (2, 2)))]))
    assert pages() == ["copies/a.html", "copies/c.html", "copies/teacher.html", "index.html"]
    assert 'href="copies/a.html"' in (folder / "index.html").read_text() and "copies/b.html" not in (
        folder / "index.html").read_text()
    # A page the teacher changed is not the grader's any more: it is left,
    # and said to be, and never written over.
    (folder / "copies" / "c.html").write_text("the teacher's notes on c")
    graded(["a"])
    assert "left " + str(folder / "copies" / "c.html") in capsys.readouterr().err
    assert pages() == ["copies/a.html", "copies/c.html", "copies/teacher.html", "index.html"]
    for kept in ("c", "teacher"):
        with pytest.raises(Refusal, match=f"did not write copies/{kept}.html"):
            graded(["a", kept])
    assert all(path.read_text() == said for path, said in theirs.items())
    assert (folder / "copies" / "c.html").read_text() == "the teacher's notes on c"
