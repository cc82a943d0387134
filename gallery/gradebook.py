"""A class's verdicts: the line each copy gets, the summary, the gradebook
written as JSON, and the gradebooks of a class's shards joined into one."""

import json
import os
import pathlib
import tempfile

from .classfolder import printable
from .scorecard import in_words

VERDICTS = ("passed", "failed", "does not compile", "did not return")
NOT_GRADED = "not graded"
# The widest detail a line shows; the gradebook holds it whole.
DETAIL_WIDTH = 160
UNCONFINED = "Unconfined: the copies ran without a sandbox, as you, with your files and the network."


def line(entry):
    """A file's line: its name, its verdict, its score where a check failed,
    and the rest, cut at a word, none of which can forge another line; a copy
    that passed without the sanitizers is said to."""
    detail = f": {printable(cut(entry['detail']))}" if entry["detail"] else ""
    unsanitized = ", not under the sanitizers" if entry["verdict"] == "passed" and not entry["sanitized"] else ""
    score = f", {in_words(entry['score'])}" if entry.get("score") and entry["verdict"] != "passed" else ""
    return f"{entry['file']}: {entry['verdict']}{unsanitized}{score}{detail}"


def cut(text):
    """text as a line shows it: whole, or cut at a word in its last half, or
    within a long word, and said to be cut."""
    if len(text) <= DETAIL_WIDTH:
        return text
    space = text.rfind(" ", DETAIL_WIDTH // 2, DETAIL_WIDTH - 4)
    return text[:space if space > 0 else DETAIL_WIDTH - 4] + " ..."


def without_sanitizers(why):
    """The line that says why the copies were not graded under the sanitizers:
    the grader's own words, on its own programs."""
    return f"Not graded under the sanitizers: {why}. A copy that passed without them says so."


def counts(files):
    found = {verdict: sum(entry["verdict"] == verdict for entry in files) for verdict in VERDICTS}
    not_graded = sum(entry["verdict"] == NOT_GRADED for entry in files)
    return {"files": len(files)} | found | ({NOT_GRADED: not_graded} if not_graded else {})


def summary(book):
    said = []
    for verdict, count in book["summary"].items():
        if verdict != "files":
            # "2 do not compile", where the verdict of one file says "does not".
            said.append(f"{count} {verdict if count == 1 else verdict.replace('does not', 'do not')}")
    files = book["summary"]["files"]
    return f"{files} file{'' if files == 1 else 's'}: " + ", ".join(said)


def book_of(files, confined, shard=None, not_sanitized=()):
    """The gradebook; not_sanitized says why the pass under the sanitizers
    did not run, once for each cause (the shards of a class may differ)."""
    book = {"confined": confined, "not_sanitized": list(not_sanitized), "files": files, "summary": counts(files)}
    if shard is not None:
        book["shard"] = f"{shard[0]}/{shard[1]}"
    return book


def printed(book):
    lines = ([] if book["confined"] else [UNCONFINED]) + [without_sanitizers(why) for why in book["not_sanitized"]]
    return "".join(f"{text}\n" for text in lines + [line(entry) for entry in book["files"]] + [summary(book)])


def write(book, path):
    """The gradebook at path, written whole or not at all."""
    written(path, (json.dumps(book, indent=2) + "\n").encode())


def written(path, data):
    """data at path, written whole or not at all."""
    path = pathlib.Path(path)
    with tempfile.NamedTemporaryFile("wb", dir=path.parent, prefix=f".{path.name}-", delete=False) as file:
        file.write(data)
    os.replace(file.name, path)


class MergeError(Exception):
    """Gradebooks that are not the shards of one class: the message says why."""


def merged(books):
    """The gradebooks of shards 1/N to N/N of one class as the class's own."""
    shards = {}
    for name, book in books:
        if "shard" not in book:
            raise MergeError(f"{name} is not a shard's gradebook")
        if book["shard"] in shards:
            raise MergeError(f"{name} and {shards[book['shard']]} are both shard {book['shard']}")
        shards[book["shard"]] = name
    count = int(books[0][1]["shard"].split("/")[1])
    wanted = {f"{index}/{count}" for index in range(1, count + 1)}
    if set(shards) != wanted:
        missing = sorted(wanted - set(shards), key=lambda shard: int(shard.split("/")[0]))
        raise MergeError(f"shards missing: {', '.join(missing) or 'none'}; others: "
                         f"{', '.join(sorted(set(shards) - wanted)) or 'none'}")
    if len({book["confined"] for _, book in books}) > 1:
        raise MergeError("some shards ran confined and others not")
    files = sorted((entry for _, book in books for entry in book["files"]), key=lambda entry: entry["order"])
    not_sanitized = dict.fromkeys(why for _, book in books for why in book["not_sanitized"])
    return book_of(files, books[0][1]["confined"], not_sanitized=not_sanitized)
