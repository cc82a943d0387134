"""The scripts' reader of the tables of edits to 1.cpp: gallery/faults.json,
the course's faults; tests/edits.json, the edits tests/try-edits tries; and
gallery/grade-tests/edits.json, the copies the grader's tests grade (the
build reads the first two with gallery/fault.cmake). Each entry has a
"name", the "from" lines of 1.cpp that it replaces (a last empty line means
that the text ends with a line break) and the "to" lines that replace them,
none to delete them. The text must occur in the source exactly once,
occurrences that overlap counted: an entry whose text occurs there more or
fewer times is refused with its name, rather than made at a place its author
may not have meant. A fault has its hints too."""

import dataclasses
import json
import pathlib

# The course's faults.
FAULTS = pathlib.Path(__file__).resolve().parent / "faults.json"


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
