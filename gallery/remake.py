"""gallery/run remake: remakes from 1.cpp every file that quotes it or what its
build prints, so that a change to 1.cpp is: edit, remake, read the diff.

In this order: the committed copy, tests/committed/1.cpp, a byte copy of
1.cpp; explore's drawings, in README.md and tests/drawn/, which explore's
tests write as explore draws them (REMAKE_DRAWINGS=1), built in the maintain
preset's tree, g++'s Debug build, which reads the lines and the variables;
the gallery's tables in gallery/ANSWERS.md and its views, gallery/views/N;
and the page's pictures, which tests/page-test --remake-pictures takes in
Chromium and Firefox ESR, with the teacher's guide's of the pages of
feedback. A file is written only when its bytes change."""

import contextlib
import io
import os
import subprocess
import sys

from . import maintainers
from .common import ROOT, Refusal

COMMITTED = ROOT / "tests" / "committed" / "1.cpp"
GALLERY = ROOT / "gallery"
# The page of the answers, which holds the tables; the course names it.
ANSWERS = GALLERY / "ANSWERS.md"
VIEWS = GALLERY / "views"
# The tests that hold explore's kept drawings: each is named Draws...
DRAWING_TESTS = "Explore.Draws*"
# A table of the page starts with this line and ends at its last row.
TABLE_HEAD = "| Exercise |"


def remade(path, made):
    """Writes the bytes made at path when it holds others; True then."""
    if path.is_file() and path.read_bytes() == made:
        return False
    path.write_bytes(made)
    return True


def said(path):
    return str(path.relative_to(ROOT))


def run(command, **options):
    """Runs command, its output kept to be shown if it fails."""
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, check=False,
                          cwd=ROOT, **options)
    if done.returncode != 0:
        raise Refusal(f"{' '.join(map(str, command))} failed:\n{done.stdout}{done.stderr}")
    return done.stdout


def drawings(tree):
    """explore's drawings, remade by explore's tests built in tree, which is
    configured with the maintain preset unless it was before: a tree
    configured with settings of its own keeps them."""
    if not (ROOT / tree / "build.ninja").is_file():
        run(["cmake", "--preset", "maintain", "-B", tree])
    run(["cmake", "--build", tree, "--target", "explore_tests"])
    run([ROOT / tree / "tests" / "explore_tests", f"--gtest_filter={DRAWING_TESTS}", "--gtest_brief=1"],
        env={**os.environ, "REMAKE_DRAWINGS": "1"})


def printed(command, *arguments):
    """What a command of the maintainers' prints. What it says on standard
    error, such as the tests that also failed for a fault, is shown only
    when it fails."""
    said_aside = io.StringIO()
    try:
        with contextlib.redirect_stdout(io.StringIO()) as text, contextlib.redirect_stderr(said_aside):
            command(*arguments)
    except Exception:
        sys.stderr.write(said_aside.getvalue())
        raise
    return text.getvalue()


def with_tables(page, tables):
    """The page with each of its tables, in order, replaced by tables'."""
    lines = page.splitlines(keepends=True)
    starts = [at for at, line in enumerate(lines) if line.startswith(TABLE_HEAD)]
    if len(starts) != len(tables):
        raise Refusal(f"{said(ANSWERS)} has {len(starts)} tables of exercises, not {len(tables)}")
    for start, table in reversed(list(zip(starts, tables))):
        end = start
        while end < len(lines) and lines[end].startswith("|"):
            end += 1
        lines[start:end] = [table]
    return "".join(lines)


def gallery_pages():
    """What the page of the answers and each of the gallery's views are made of now: their
    paths and texts. A view is added as an empty gallery/views/N."""
    tables = [printed(maintainers.print_table, preset) for preset in ("test", "sanitize")]
    made = {ANSWERS: with_tables(ANSWERS.read_text(encoding="utf-8"), tables)}
    for view in sorted(VIEWS.iterdir(), key=lambda path: int(path.name)):
        made[view] = printed(maintainers.view, view.name)
    return made


def pictures():
    run([ROOT / "tests" / "page-test", "--remake-pictures"])


def remake(tree, with_gallery=True, with_pictures=True):
    """Remakes each part, saying which as it goes; the files that changed are
    what git diff shows."""
    print("the committed copy:", "remade" if remade(COMMITTED, (ROOT / "1.cpp").read_bytes()) else "unchanged")
    print(f"explore's drawings, with explore's tests built in {tree}")
    drawings(tree)
    if with_gallery:
        print("the gallery's tables and views")
        changed = [said(path) for path, text in gallery_pages().items() if remade(path, text.encode("utf-8"))]
        print("  remade:", " ".join(changed) if changed else "nothing")
    if with_pictures:
        print("the page's pictures, in Chromium and Firefox ESR")
        pictures()
    print("done: git diff shows what changed")
