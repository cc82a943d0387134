"""The gallery's pages checked, for gallery/test-pages: the first table of
gallery/ANSWERS.md is `gallery/maintain --table`, its second `--table
--sanitize`, and each gallery/views/N is exercise N's first report (`--view
N`), as gallery/run remake makes them; and no page a learner reads on the
way, the README, the course's page and the teacher's guide, names a fault or
holds a table of them. Prints a diff for each page that differs, and each
answer given, and exits 1 then."""

import difflib
import sys

from . import remake, table
from .common import ROOT, Refusal

ANSWERLESS = (ROOT / "README.md", remake.GALLERY / "README.md", remake.GALLERY / "TEACHING.md")


def answers_given(path):
    """Where a page gives an exercise away: each fault it names, and a table
    of faults."""
    text = path.read_text(encoding="utf-8")
    given = [f"{remake.said(path)} names the fault {fault.name}" for fault in table.faults() if fault.name in text]
    if any(line.startswith(remake.TABLE_HEAD) for line in text.splitlines()):
        given.append(f"{remake.said(path)} holds a table of the faults")
    return given


def main():
    try:
        made = remake.gallery_pages()
    except Refusal as refusal:
        sys.exit(f"test-pages: {refusal}")
    found = []
    for path, text in made.items():
        name = remake.said(path)
        found += difflib.unified_diff(path.read_text(encoding="utf-8").splitlines(), text.splitlines(),
                                      f"{name}, as kept", f"{name}, as remade", lineterm="")
    for path in ANSWERLESS:
        found += answers_given(path)
    print("\n".join(found) if found else
          "test-pages: the tables and views are what gallery/run remake makes, and no page on the way gives an answer")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
