"""The one reader of the tables of edits to 1.cpp: gallery/faults.json, the
course's faults; tests/edits.json, the edits tests/try-edits tries; and
gallery/grade-tests/edits.json, the copies the grader's tests grade. The
gallery's scripts and tests import it; the build runs it at configure time,
to write the faulty copies that explore's tests trace (gallery/table.py
--help). Each entry has a "name", the "from" lines of 1.cpp that it replaces
(a last empty line means that the text ends with a line break) and the "to"
lines that replace them, none to delete them. The text must occur in the
source exactly once, occurrences that overlap counted: an entry whose text
occurs there more or fewer times is refused with its name, rather than made
at a place its author may not have meant. An entry with "traced": true is
drawn by explore's tests, from a copy of the committed 1.cpp with it. A
fault has its hints too."""

import argparse
import dataclasses
import json
import pathlib
import re
import sys

GALLERY = pathlib.Path(__file__).resolve().parent
# The course's faults.
FAULTS = GALLERY / "faults.json"
# The tables whose entries explore's tests may trace, each with the prefix of
# its copies' names.
TRACED_FROM = {FAULTS: "fault", GALLERY.parent / "tests" / "edits.json": "edit"}
# A traced entry's name, which names its copy, a folder and a C++ symbol.
TRACED_NAME = re.compile(r"[a-z0-9]+(-[a-z0-9]+)*")


class TableError(Exception):
    """A table or a source that the edit cannot be made in: the message says why."""


def entries(table):
    """The entries of the table at path table, in order, each checked to have
    a name of its own and its lines."""
    document = json.loads(pathlib.Path(table).read_text(encoding="utf-8"))
    listed = document["faults"] if "faults" in document else document["edits"]
    names = set()
    for entry in listed:
        if not isinstance(entry.get("name"), str) or entry["name"] in names:
            raise TableError(f"{table}: every entry needs a name of its own, not {entry.get('name')!r}")
        names.add(entry["name"])
        for key in ("from", "to"):
            if not isinstance(entry.get(key), list) or not all(isinstance(line, str) for line in entry[key]):
                raise TableError(f"{table}: {entry['name']} needs \"{key}\", a list of lines")
    return listed


def find(table, wanted):
    """The entry named wanted, or the one at that number, counted from 1, with its number."""
    listed = entries(table)
    for number, entry in enumerate(listed, start=1):
        if wanted in (entry["name"], str(number)):
            return number, entry
    raise TableError(f"there is no exercise {wanted}: gallery/run lists them")


def text(lines):
    return "\n".join(lines)


def with_edit(source_text, entry):
    """source_text with entry's text replaced, byte for byte, where it occurs
    exactly once, occurrences that overlap counted."""
    original = text(entry["from"])
    first = source_text.find(original)
    if not original or first == -1 or source_text.find(original, first + 1) != -1:
        where = "is empty" if not original else "no longer occurs" if first == -1 else "occurs more than once"
        raise TableError(f"{entry['name']}: its text {where} in 1.cpp: {original.strip()}")
    return source_text[:first] + text(entry["to"]) + source_text[first + len(original):]


def edit(name):
    """The entry named name of the tables that explore's tests draw from."""
    for table in TRACED_FROM:
        for entry in entries(table):
            if entry["name"] == name:
                return entry
    raise TableError(f"no entry is named {name} in {' or '.join(str(table) for table in TRACED_FROM)}")


def shown(lines):
    """An entry's text as a table or an answer shows it: without the blanks
    around it, its line breaks as ⏎."""
    return text(lines).strip().replace("\n", "⏎")


@dataclasses.dataclass
class Fault:
    """A fault of the course: its number there, from 1, and its entry."""

    number: int
    name: str
    preset: str
    routine: str
    bug: str
    caught_by: list
    entry: dict
    hints: list

    def change(self):
        """Its change, as the table and the answer write it."""
        after = shown(self.entry["to"])
        return f"`{cell(shown(self.entry['from']))}` → " + (f"`{cell(after)}`" if after else "nothing")

    def put_into(self, source_text):
        """source_text with this fault put in."""
        return with_edit(source_text, self.entry)


def cell(value):
    """value as a cell of a Markdown table."""
    return value.replace("|", "\\|")


def faults():
    """The course's faults, in order."""
    return [Fault(number, entry["name"], entry["preset"], entry["routine"], entry["bug"], entry["caught_by"], entry,
                  entry["hints"])
            for number, entry in enumerate(entries(FAULTS), start=1)]


def fault(wanted):
    """The fault named wanted, or the one at that number."""
    number, _ = find(FAULTS, wanted)
    return faults()[number - 1]


def traced():
    """The entries that explore's tests trace, each with its copy's name:
    fault_NAME or edit_NAME, its hyphens as underscores."""
    copies = []
    for table, prefix in TRACED_FROM.items():
        for entry in entries(table):
            drawn = entry.get("traced", False)
            if not isinstance(drawn, bool):
                raise TableError(f"{table}: {entry['name']}'s \"traced\" is true or false, not {drawn!r}")
            if drawn and not TRACED_NAME.fullmatch(entry["name"]):
                raise TableError(f"{table}: {entry['name']!r}, which names a traced copy, must be words of "
                                 "a-z and 0-9 joined by hyphens")
            if drawn:
                copies.append((f"{prefix}_{entry['name'].replace('-', '_')}", entry))
    return copies


def write_if_changed(path, content):
    """Writes content to path where it differs, so that a configure leaves a
    file, and what is built from it, as it was."""
    if not path.exists() or path.read_bytes() != content:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)


def bracketed(path):
    return f"[==[{path}]==]"


def write_traced(source, directory, listing):
    """Each traced copy of source, as directory/NAME/1.cpp, and listing, a
    CMake file that sets traced_faulty_copies to their names and
    traced_made_from to the files they are made from."""
    source_text = pathlib.Path(source).read_bytes().decode("utf-8")
    names = []
    for name, entry in traced():
        write_if_changed(pathlib.Path(directory) / name / "1.cpp", with_edit(source_text, entry).encode("utf-8"))
        names.append(name)
    read = [pathlib.Path(__file__).resolve(), *TRACED_FROM]
    write_if_changed(pathlib.Path(listing),
                     (f"# Written by gallery/table.py at configure time: the faulty copies of {source}\n"
                      f"# that explore's tests trace, and what they are made from.\n"
                      f"set(traced_faulty_copies {' '.join(names)})\n"
                      f"set(traced_made_from {' '.join(bracketed(path) for path in read)})\n").encode("utf-8"))


def main(arguments=None):
    parser = argparse.ArgumentParser(
        prog="gallery/table.py",
        description="Writes the faulty copies that explore's tests trace, as the build does at configure time: "
                    "SOURCE with each entry of gallery/faults.json and tests/edits.json that has \"traced\": true.")
    parser.add_argument("source", help="the 1.cpp the copies are made from")
    parser.add_argument("directory", help="the folder that receives each copy, as NAME/1.cpp")
    parser.add_argument("listing", help="the CMake file written, which sets traced_faulty_copies to the "
                                        "copies' names and traced_made_from to the files they are made from")
    options = parser.parse_args(arguments)
    try:
        write_traced(options.source, options.directory, options.listing)
    except (TableError, OSError, ValueError) as error:
        sys.exit(f"gallery/table.py: {error}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
