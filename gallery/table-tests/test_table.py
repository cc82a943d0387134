"""gallery/table.py, the one reader of the tables of edits to 1.cpp: the rule by
which an edit is made or refused, every table's entries made in 1.cpp, the
faulty copies it writes for the build, and a course's table with an exercise
added in its middle and at its end, with which these tests, CMake's configure
and the course's scenarios that take numbers from the table, one for each
number, still pass. Run by
gallery/test-table."""

import json
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(ROOT))

from gallery import table  # noqa: E402

COMMITTED = ROOT / "tests" / "committed" / "1.cpp"


def numbered():
    """For each number that the course's scenarios take from its table, the
    first scenario that takes it: the others take theirs the same way."""
    first = {}
    for path in sorted((ROOT / "gallery" / "course-tests").glob("*.scenario")):
        for taken in re.findall(r"\{\{[^}]*\}\}", path.read_text(encoding="utf-8")):
            first.setdefault(taken, path.stem)
    return sorted(set(first.values()))


NUMBERED = numbered()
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


def traced_table(tmp_path, monkeypatch, *listed):
    """A table of faults of its own as the one explore's tests trace from."""
    path = tmp_path / "faults.json"
    path.write_text(json.dumps({"faults": list(listed)}), encoding="utf-8")
    monkeypatch.setattr(table, "TRACED_FROM", {path: "fault"})


@pytest.mark.parametrize("listed, said", [
    (entry(["std::int32_t length = 0;"], ["x"], "a\"b", traced=True), "'a\"b', which names a traced copy, must be"),
    (entry(["std::int32_t length = 0;"], ["x"], "A-b", traced=True), "'A-b', which names a traced copy, must be"),
    (entry(["std::int32_t length = 0;"], ["x"], traced="yes"), "the-edit's \"traced\" is true or false, not 'yes'"),
    (entry(["std::int32_t length = 9;"], ["x"], traced=True), "the-edit: its text no longer occurs in 1.cpp"),
])
def test_the_build_is_refused_a_traced_copy_it_could_not_make_or_name(tmp_path, monkeypatch, listed, said):
    traced_table(tmp_path, monkeypatch, listed)
    with pytest.raises(SystemExit) as stopped:
        table.main([str(COMMITTED), str(tmp_path / "copies"), str(tmp_path / "copies.cmake")])
    assert said in str(stopped.value)
    assert not (tmp_path / "copies.cmake").exists()


def read_by_cmake(listing, tmp_path):
    """What CMake reads in the listing: the copies' names, and the files they are made from."""
    script = tmp_path / "read.cmake"
    script.write_text(f'include([==[{listing}]==])\n'
                      'message("${traced_faulty_copies}")\nmessage("${traced_made_from}")\n', encoding="utf-8")
    said = subprocess.run(["cmake", "-P", str(script)], capture_output=True, text=True, check=True).stderr
    return [line.split(";") for line in said.splitlines()]


def test_the_build_is_given_each_traced_copy_and_their_list_as_cmake_reads_it(tmp_path):
    copies, listing = tmp_path / "copies", tmp_path / "copies" / "traced.cmake"
    subprocess.run([sys.executable, str(ROOT / "gallery" / "table.py"), str(COMMITTED), str(copies), str(listing)],
                   check=True)
    source = COMMITTED.read_text(encoding="utf-8")
    marked = {f"{prefix}_{edit['name'].replace('-', '_')}": edit
              for path, prefix in [(ROOT / "gallery" / "faults.json", "fault"), (ROOT / "tests" / "edits.json", "edit")]
              for edit in json.loads(path.read_text(encoding="utf-8"))[f"{prefix}s"] if edit.get("traced")}
    names, made_from = read_by_cmake(listing, tmp_path)
    assert names == list(marked)
    assert set(made_from) == {str(ROOT / "gallery" / "table.py"), str(ROOT / "gallery" / "faults.json"),
                              str(ROOT / "tests" / "edits.json")}
    for name, edit in marked.items():
        assert (copies / name / "1.cpp").read_text(encoding="utf-8") == table.with_edit(source, edit), name
    # A configure again leaves every file as it was, so that nothing is built again.
    written = {path: path.stat().st_mtime_ns for path in copies.rglob("*") if path.is_file()}
    table.main([str(COMMITTED), str(copies), str(listing)])
    assert {path: path.stat().st_mtime_ns for path in copies.rglob("*") if path.is_file()} == written


def with_added_exercises(document):
    """The course's table with an exercise added in its middle and one at its
    end, each its neighbour's fault under a name of its own, and traced."""
    faults = document["faults"]
    middle = len(faults) // 2
    added = [{**faults[middle], "name": "added-in-the-middle", "traced": True},
             {**faults[-1], "name": "added-at-the-end", "traced": True}]
    return {**document, "faults": [*faults[:middle], added[0], *faults[middle:], added[1]]}


def run(command, cwd):
    done = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True, check=False)
    assert done.returncode == 0, f"{' '.join(map(str, command))}:\n{done.stdout}\n{done.stderr}"


def test_an_exercise_added_in_the_middle_and_at_the_end_passes_every_check_of_the_table(tmp_path):
    tree = tmp_path / "tree"
    shutil.copytree(ROOT, tree, symlinks=True, ignore=lambda folder, _: {"build", ".git", "node_modules"}
                    if pathlib.Path(folder) == ROOT else set())
    faults = tree / "gallery" / "faults.json"
    faults.write_text(json.dumps(with_added_exercises(json.loads(faults.read_text(encoding="utf-8")))),
                      encoding="utf-8")
    run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "gallery/table-tests", "-k", "not added"],
        tree)
    build = tmp_path / "build"
    run(["cmake", "--preset", "maintain", "-B", str(build)], tree)
    linked = (build / "tests" / "traced_copies.inc").read_text(encoding="utf-8")
    for name in ("fault_added_in_the_middle", "fault_added_at_the_end"):
        assert f'{{"{name}", ' in linked
        assert (build / "tests" / name / "1.cpp").is_file()
    run([str(ROOT / "gallery" / "test-run"), "--faults", str(faults), "-k", " or ".join(NUMBERED)], ROOT)
