"""The classes of gallery/grade-tests/classes.json, which the grader's tests
and its benchmark grade, each laid as a folder of copies: a file of the tree,
an edit of 1.cpp, or something that is not a learner's file (a link, a hard
link, a folder, a FIFO)."""

import json
import os
import shutil

from . import table
from .common import ROOT

TESTS = ROOT / "gallery" / "grade-tests"
CLASSES = json.loads((TESTS / "classes.json").read_text(encoding="utf-8"))["classes"]
EDITS = {entry["name"]: entry for entry in table.entries(TESTS / "edits.json")}
# The learner's suite's own edits, which a class may take its copies from too.
SUITE_EDITS = {entry["name"]: entry for entry in table.entries(ROOT / "tests" / "edits.json")}


def lay_copy(folder, copy):
    path = folder / copy["file"]
    if "source" in copy:
        shutil.copy(ROOT / copy["source"], path)
    elif "edit" in copy or "suite_edit" in copy:
        edit = EDITS[copy["edit"]] if "edit" in copy else SUITE_EDITS[copy["suite_edit"]]
        path.write_text(table.with_edit((ROOT / "1.cpp").read_text(encoding="utf-8"), edit), encoding="utf-8")
    elif "link" in copy:
        path.symlink_to(copy["link"])
    elif "hard_link" in copy:
        elsewhere = folder.parent / copy["hard_link"]
        shutil.copy(ROOT / "1.cpp", elsewhere)
        os.link(elsewhere, path)
    elif "folder" in copy:
        path.mkdir()
    elif "fifo" in copy:
        os.mkfifo(path)


def made_class(folder, name, only=None):
    """Class name laid in folder, or those of its copies whose files only
    names: the copies laid, as classes.json gives them."""
    folder.mkdir(parents=True, exist_ok=True)
    copies = [copy for copy in CLASSES[name]["copies"] if only is None or copy["file"] in only]
    for copy in copies:
        lay_copy(folder, copy)
    return copies
