"""Feedback a learner can open: one page a copy, written from what its
grading kept, and one page for the teacher. A copy's page holds its verdict,
each check (its call, what came back and what was expected, as the checks
say them in C's words), grouped by routine, and for each routine that failed
the walk of its first failing call that explore can draw, on the copy's own
code, as explore's page steps through it (walks.py draws it, confined as the
grading is). The teacher's page is a table of the copies by routines, each
cell a link to the copy's page at that routine. Every page is one file, its
walks inside it, that a browser opens from the disk and that fetches
nothing; what came from a copy (its name, source, output and walks) is in
it as text alone."""

import dataclasses
import html
import json
import os
import pathlib
import shlex
import string

from . import exports, feedback_files, gradebook, report, templates, testrun, walks
from .common import ROOT, Refusal

# What a routine of the gradebook's records is called where it is no routine.
TITLES = {"program": "the program", "every routine": "every routine, on the fuzzer's corpus",
          "exercise": "what the exercise allows"}
# A check's results that are failures, which a walk may show.
FAILED = ("failed", "did not return")
PAGE = string.Template((pathlib.Path(__file__).parent / "feedback-page.html").read_text(encoding="utf-8"))
# The page explore writes, and where it puts the walk.
WALK_PAGE = ROOT / "tools" / "page.html"
WALK_MARKER = "WALK_JSON"
# What of a failed check's output a page shows.
OUTPUT_CHARACTERS = 4096
INDEX = "index.html"
COPIES = "copies"


@dataclasses.dataclass
class Check:
    name: str
    routine: str
    result: str  # the gradebook's, or not run where the grading did not run it
    how: str = ""  # how it failed, or why it did not run
    facts: dict = dataclasses.field(default_factory=dict)  # call, checked, got and expected
    line: str = ""  # how the copy's process ended, in words
    output: str = ""
    call: list | None = None  # explore's arguments for its failing call


@dataclasses.dataclass
class Copy:
    entry: dict  # its gradebook entry
    kept: pathlib.Path  # what its grading kept
    checks: list
    walks: dict = dataclasses.field(default_factory=dict)  # routine: walks.Walk


def checked_folder(path, class_folder):
    """Where the pages go: a folder, made if need be, outside the class (None
    where there is none)."""
    path = pathlib.Path(os.path.realpath(path))
    if class_folder is not None and (path == class_folder or class_folder in path.parents):
        raise Refusal(f"--feedback {path}: it is in the class folder, whose files are the learners'")
    if (path / COPIES).is_symlink():
        raise Refusal(f"--feedback {path}: its {COPIES} is a symbolic link, which may lead anywhere")
    try:
        (path / COPIES).mkdir(parents=True, exist_ok=True)
    except OSError as error:
        raise Refusal(f"--feedback {path}: cannot make it ({error.strerror})") from error
    return path


def page_name(entry):
    """A copy's page, in the folder of feedback, named by what its grading kept."""
    return f"{COPIES}/{entry['kept']}.html"


def anchor(routine):
    return "routine-" + routine.replace(" ", "-")


def results_of(entry, kept):
    """The results folder of the pass that gave the verdict."""
    return kept / "sanitize" / "results" if entry.get("sanitized") else kept / "results"


def checks_of(entry, kept):
    """Each check of the copy's gradebook entry, and of what its grading kept
    of it, whether it ran and what it printed."""
    results = results_of(entry, kept)
    try:
        why = {test["name"]: test["why"] for test in testrun.read_document((results / testrun.RESULTS).read_bytes())}
        output = {test.name: test.output for test in report.read_results(results)}
    except (OSError, ValueError, report.Unreadable):
        why, output = {}, {}
    checks = []
    for record in entry["checks"]:
        name = record["name"]
        not_run = why.get(name, "").startswith("it was not run")
        failed = record["result"] in FAILED and not not_run
        checks.append(Check(name, record["routine"], "not run" if not_run else record["result"],
                            why[name].removeprefix("it was not run, ") if not_run else record["how"],
                            {key: record.get(key) or "" for key in report.FACTS}, record.get("ending") or "",
                            output.get(name, "")[:OUTPUT_CHARACTERS],
                            walks.call_of(record.get("explore") or "") if failed else None))
    return checks


def first_calls(copy):
    """For each routine that failed, the first failing call that explore can draw."""
    calls = {}
    for check in copy.checks:
        if check.call is not None:
            calls.setdefault(check.routine, check.call)
    return calls


def with_walks(copies, workers, work, confined):
    """The copies, each with the walks of its first failing calls, drawn on
    the workers, one copy at a time each; explore is built only for a walk."""
    wanted = [(copy, first_calls(copy)) for copy in copies]
    wanted = [(copy, calls) for copy, calls in wanted if calls]
    if not wanted:
        return copies
    tree = walks.template(work, confined)

    def walked(item, worker):
        copy, calls = item
        drawn = walks.walked((copy.kept / "1.cpp").read_bytes(), list(calls.values()), tree, worker, confined)
        copy.walks = dict(zip(calls, drawn))

    templates.on_workers(workers if confined else workers[:1], wanted, walked)
    return copies


# ----- The pages -----


def text(value):
    """Anything a copy made, as text in a page: escaped, no control byte."""
    return html.escape(str(value).translate(testrun.CONTROLS), quote=True)


def page(title, body):
    return PAGE.substitute(title=text(title), body=body)


def walk_page(walk):
    """explore's page of the walk, as explore writes it: tools/page.html with
    the walk in its script element, re-serialised here in ASCII, with <, >
    and & escaped, so that nothing in it can end that element."""
    said = json.dumps(walk, ensure_ascii=True)
    for character in "<>&":
        said = said.replace(character, f"\\u{ord(character):04x}")
    return WALK_PAGE.read_text(encoding="utf-8").replace(WALK_MARKER, said, 1)


def kind(result):
    """A result's class on the page: passed, failed, or not run."""
    return "passed" if result == "passed" else "failed" if result in FAILED else "not-run"


def score(checks):
    passed = sum(check.result == "passed" for check in checks)
    return f"{passed} of {len(checks)} checks passed" if checks else "no check ran"


def cell(value):
    return f'<td class="text">{text(value)}</td>'


def checks_table(checks):
    rows = ["<tr><th>check</th><th>result</th><th>call</th><th>checked</th><th>got</th><th>expected</th></tr>"]
    for check in checks:
        result = check.result + (f" ({check.how})" if check.how and check.result != "passed" else "")
        facts = [check.facts.get(key, "") for key in report.FACTS]
        rows.append(f'<tr class="{kind(check.result)}">{cell(check.name)}{cell(result)}'
                    + "".join(cell(fact) for fact in facts) + "</tr>")
    return "<table>" + "".join(rows) + "</table>"


def failure(check):
    """What a failed check says beyond its facts: how the copy's process
    ended, and what it printed."""
    said = f"<p>{text(check.line)}</p>" if check.line else ""
    if check.output:
        said += f"<details><summary>what {text(check.name)} printed</summary><pre>{text(check.output)}</pre></details>"
    return said


def walk_section(routine, walk):
    if walk is None:
        return ("<p>No walk of it: none of its failed checks recorded a call that explore draws (a string "
                "of at most 50 bytes).</p>")
    call = shlex.join(walk.call)
    if walk.walk is None:
        return (f'<p>The walk of its first failing call, <code class="call">{text(call)}</code>, could not be drawn: '
                f"{text(walk.why)}.</p>")
    return (f'<p>The walk of its first failing call on your code, <code class="call">explore {text(call)}</code>: '
            "click in it, then step with the arrow keys or the buttons.</p>"
            f'<iframe class="walk" id="walk-{routine}" title="the walk of {text(call)}" '
            f'srcdoc="{text(walk_page(walk.walk))}"></iframe>')


def routine_title(routine):
    return TITLES.get(routine, routine)


def routine_section(copy, routine):
    checks = [check for check in copy.checks if check.routine == routine]
    failed = [check for check in checks if check.result in FAILED]
    heading = f'<h2 id="{anchor(routine)}">{text(routine_title(routine))}: {score(checks)}</h2>'
    if not checks:
        return heading + f"<p>No check of it ran: {text(copy.entry['verdict'])}.</p>"
    first = failure(failed[0]) if failed else ""
    walk = walk_section(routine, copy.walks.get(routine)) if failed else ""
    return heading + checks_table(checks) + first + walk


def copy_page(copy, routines, index):
    """A copy's page, a part for each of the class's routines, which the
    teacher's table links to."""
    entry = copy.entry
    body = [f'<p><a href="../{index}">the class</a></p>', f"<h1>{text(entry['file'])}</h1>",
            f'<p class="verdict" id="verdict">{text(gradebook.line(entry))}</p>', f"<p>{score(copy.checks)}</p>"]
    body += [routine_section(copy, routine) for routine in routines]
    source = copy.kept / "1.cpp"
    if source.is_file():
        body.append(f"<h2>your copy</h2><pre id=\"source\">{text(source.read_bytes().decode('utf-8', 'replace'))}</pre>")
    return page(entry["file"], "\n".join(body))


def index_cell(entry, routine):
    """A copy's cell of a routine, from its gradebook entry's records."""
    results = [check["result"] for check in entry["checks"] if check["routine"] == routine]
    failed = any(result in FAILED for result in results)
    passed = results.count("passed")
    shown = "failed" if failed else "passed" if results and passed == len(results) else "not-run"
    said = f"{passed}/{len(results)}" if results else "none ran"
    return f'<td class="{shown}"><a href="{page_name(entry)}#{anchor(routine)}">{said}</a></td>'


def index_page(book):
    """The teacher's table of the gradebook's copies by routines."""
    routines = exports.routines_of(book)
    head = "".join(f"<th>{text(routine_title(routine))}</th>" for routine in routines)
    rows = [f"<tr><th>copy</th><th>verdict</th>{head}</tr>"]
    for entry in book["files"]:
        rows.append(f'<tr><td class="text"><a href="{page_name(entry)}">{text(entry["file"])}</a></td>'
                    f'{cell(entry["verdict"])}' + "".join(index_cell(entry, routine) for routine in routines)
                    + "</tr>")
    body = f"<h1>The class: {text(gradebook.summary(book))}</h1><table>{''.join(rows)}</table>"
    return page("the class", body)


def index_name(shard):
    """The teacher's page: the class's, or a shard's, which the shards of a
    class each write beside the others'."""
    return INDEX if shard is None else f"index-{shard[0]}-of-{shard[1]}.html"


def check_writable(found, kept_names):
    """Before any grading: refuses where a page to be written is a file
    the grader did not write."""
    names = [index_name(found.shard), *(page_name({"kept": kept}) for kept in kept_names)]
    feedback_files.check_writable(found.feedback, names)


def write(found, book, copies, workers):
    """The pages of the gradebook's copies, what each grading kept in the
    folder copies, in the folder that the grading found asks for, and the
    teacher's; the walks drawn on the workers. A grading of the whole class
    removes the pages of its earlier gradings that are not the class's."""
    pages = [Copy(entry, copies / entry["kept"], checks_of(entry, copies / entry["kept"])) for entry in book["files"]]
    with_walks(pages, workers, found.work, found.confined)
    index = index_name(found.shard)
    routines = exports.routines_of(book)
    for copy in pages:
        templates.write_new(found.feedback / page_name(copy.entry), copy_page(copy, routines, index).encode("utf-8"))
    templates.write_new(found.feedback / index, index_page(book).encode("utf-8"))
    names = [index, *(page_name(entry) for entry in book["files"])]
    if found.shard is None:
        feedback_files.cleared(found.feedback, index, names)
    else:
        feedback_files.kept_in_list(found.feedback, index, names)


def merge(folder, book):
    """The class's table, of the merged gradebook, where its shards wrote
    their pages; the files of earlier gradings that are not the class's
    removed, the shards' tables among them."""
    names = [page_name(entry) for entry in book["files"]]
    feedback_files.check_held(folder, names)
    feedback_files.check_writable(folder, [INDEX])
    templates.write_new(folder / INDEX, index_page(book).encode("utf-8"))
    feedback_files.cleared(folder, INDEX, [INDEX, *names])
