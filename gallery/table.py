"""The scripts' reader of the tables of edits to 1.cpp: gallery/faults.json, the
course's faults, and tests/edits.json, the edits tests/try-edits tries (the
build reads them with gallery/fault.cmake). Each entry has a "name", the
"from" lines of 1.cpp that it replaces (the text must occur there exactly
once; a last empty line means that it ends with a line break) and the "to"
lines that replace them, none to delete them. A fault has its hints too."""

import dataclasses
import json
import pathlib

# The course's faults.
FAULTS = pathlib.Path(__file__).resolve().parent / "faults.json"


class TableError(Exception):
    """A table or a source that the edit cannot be made in: the message says why."""


def entries(table):
    """The entries of the table at path table, in order."""
    document = json.loads(pathlib.Path(table).read_text(encoding="utf-8"))
    return document["faults"] if "faults" in document else document["edits"]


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
    """source_text with entry's text replaced, byte for byte."""
    original = text(entry["from"])
    found = source_text.count(original)
    if found != 1:
        where = "no longer occurs" if found == 0 else "occurs more than once"
        raise TableError(f"{entry['name']}: its text {where} in 1.cpp: {original.strip()}")
    return source_text.replace(original, text(entry["to"]))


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

