"""gallery/table.py, the reader of the tables of edits to 1.cpp: the rule by
which an edit is made or refused, and every table's entries made in 1.cpp.
Run by gallery/test-table."""

import json
import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(ROOT / "gallery"))

import table  # noqa: E402

TABLES = [ROOT / "gallery" / "faults.json", ROOT / "tests" / "edits.json", ROOT / "gallery" / "grade-tests" / "edits.json"]


def entry(original, replacement, name="the-edit", **more):
    return {"name": name, "from": original, "to": replacement, **more}


@pytest.mark.parametrize("source, edit, made", [
    ("a\nb\nc\n", entry(["b"], ["B"]), "a\nB\nc\n"),
    ("a\nb\nc\n", entry(["b", ""], []), "a\nc\n"),
    ("a;\r\n", entry(["a;"], ["x", "y;"]), "x\ny;\r\n"),
    ("x\nxy\n", entry(["xy"], ["z"]), "x\nz\n"),
])
def test_an_edit_whose_text_occurs_once_is_made_byte_for_byte(source, edit, made):
    assert table.with_edit(source, edit) == made


@pytest.mark.parametrize("source, edit, said", [
    ("x\nx\nx\n", entry(["x", "x"], ["y"]), "occurs more than once"),
    ("x\ny\nx\n", entry(["x"], ["y"]), "occurs more than once"),
    ("aaa", entry(["aa"], ["b"]), "occurs more than once"),
    ("a\n", entry(["b"], ["c"]), "no longer occurs"),
    ("a\n", entry([], ["c"]), "is empty"),
])
def test_an_edit_whose_text_does_not_occur_exactly_once_is_refused_by_name(source, edit, said):
    with pytest.raises(table.TableError, match=f"^the-edit: its text {said} in 1.cpp"):
        table.with_edit(source, edit)


@pytest.mark.parametrize("path", TABLES, ids=[str(path.relative_to(ROOT)) for path in TABLES])
def test_every_entry_of_every_table_is_made_in_1cpp(path):
    source = (ROOT / "1.cpp").read_text(encoding="utf-8")
    for edit in table.entries(path):
        assert table.with_edit(source, edit) != source, edit["name"]


@pytest.mark.parametrize("listed, said", [
    ([entry(["a"], ["b"], "x"), entry(["c"], ["d"], "x")], "every entry needs a name of its own, not 'x'"),
    ([{"from": ["a"], "to": []}], "every entry needs a name of its own, not None"),
    ([{"name": "x", "from": "a", "to": []}], 'x needs "from", a list of lines'),
    ([{"name": "x", "from": ["a"]}], 'x needs "to", a list of lines'),
])
def test_a_table_whose_entries_cannot_be_told_apart_or_made_is_refused(tmp_path, listed, said):
    path = tmp_path / "edits.json"
    path.write_text(json.dumps({"edits": listed}), encoding="utf-8")
    with pytest.raises(table.TableError, match=f": {said}$"):
        table.entries(path)
