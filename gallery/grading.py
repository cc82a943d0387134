"""Grades a class at once: each *.cpp in a folder is taken as a learner's
1.cpp, and the suite that the course builds for an exercise is built and run
on it. One line a file, in name order, says what the tests said: passed, the
first failed check, does not compile (with the compiler's first error), or
did not return; an entry that is not a regular *.cpp (a link, a folder, a
hidden one) is named as not graded; a summary line follows.

Each copy is built and tested in a bubblewrap sandbox (sandbox.py says
what it holds), within limits on its disk, memory, processes and time. A copy
passes only when every test of the suite, as listed from the committed 1.cpp,
ran and gave its result. Where clang++ and its sanitizer runtime are installed,
a copy that passes is graded again under the sanitizers. The copies are graded
in parallel, one a core, each in a tree made from a template built once. What
each left stays in copies/NAME of the work folder. Before any copy, each pass
grades the committed 1.cpp, which must pass, and a copy with a fault that only
it catches, which must fail (what they left stays in self-check/): where the
plain pass does not, nothing is graded; where the pass under the sanitizers
does not, or cannot run, the class is graded without it, and a line says why."""

import dataclasses
import json
import os
import pathlib
import re
import shutil

from . import classfolder, exports, feedback, gradebook, sandbox, self_check, templates, verdict
from .common import Refusal


@dataclasses.dataclass
class Options:
    class_folder: pathlib.Path
    gradebook: pathlib.Path | None = None
    csv: pathlib.Path | None = None
    junit: pathlib.Path | None = None
    results: pathlib.Path | None = None
    confined: bool = True
    shard: tuple[int, int] | None = None
    work: pathlib.Path = templates.WORK
    clang: str = templates.CLANG
    seed: str = ""  # the checks' seed for every copy, or "" for a new one each
    feedback: pathlib.Path | None = None  # where the pages of feedback go, if anywhere


def seed_of(text):
    if not re.fullmatch(r"[0-9]{1,19}", text):
        raise Refusal(f"--seed takes a decimal number below 10^19: {text}")
    return text


def shard_of(text):
    found = re.fullmatch(r"([1-9][0-9]*)/([1-9][0-9]*)", text)
    if not found or int(found.group(1)) > int(found.group(2)):
        raise Refusal(f"--shard takes K/N, 1 <= K <= N: {text}")
    return int(found.group(1)), int(found.group(2))


def checked_output(option, path, class_folder, folder=False):
    """Where option writes: a file, or with folder a folder (made if need
    be), in a folder that exists, outside the class, whose files are the
    learners'."""
    path = pathlib.Path(os.path.abspath(path))
    if not path.parent.is_dir():
        raise Refusal(f"{option} {path}: there is no folder {path.parent}")
    if path.is_dir() != folder and path.exists():
        raise Refusal(f"{option} {path}: {'not a folder' if folder else 'a folder'}")
    where = path.resolve() if folder else path.parent.resolve() / path.name
    if class_folder is not None and class_folder in (where.parent, *where.parent.parents, where):
        raise Refusal(f"{option} {path}: it is in the class folder, whose files are the learners'")
    return where


def checked_outputs(found, class_folder, csv=None, junit=None, results=None):
    """found with the formats asked for, each where it may be written."""
    for option, path, attribute, folder in (("--csv", csv, "csv", False), ("--junit", junit, "junit", False),
                                            ("--results", results, "results", True)):
        if path is not None:
            setattr(found, attribute, checked_output(option, path, class_folder, folder))
    return found


def options(class_folder, gradebook_path=None, work=None, clang=templates.CLANG, seed=None, shard=None,
            unconfined=False, feedback_folder=None, **formats):
    """The grading asked for, each part checked, the work folder made;
    formats, the paths of csv, junit and results, where asked."""
    found = Options(pathlib.Path(class_folder), confined=not unconfined, clang=clang)
    if not found.class_folder.is_dir():
        raise Refusal(f"{found.class_folder} is not a folder")
    found.class_folder = found.class_folder.resolve()
    if gradebook_path is not None:
        found.gradebook = checked_output("--json", gradebook_path, found.class_folder)
    checked_outputs(found, found.class_folder, **formats)
    if work is not None:
        found.work = pathlib.Path(os.path.abspath(work))
    if seed is not None:
        found.seed = seed_of(seed)
    if shard is not None:
        found.shard = shard_of(shard)
    if feedback_folder is not None:
        found.feedback = feedback.checked_folder(feedback_folder, found.class_folder)
    checked_work(found.work)
    return found


def checked_work(work):
    """The work folder, made if need be, where the grader may write."""
    try:
        work.mkdir(parents=True, exist_ok=True)
    except OSError as error:
        raise Refusal(f"cannot make {work} ({error.strerror}): --work FOLDER names another") from error
    if not os.access(work, os.W_OK):
        raise Refusal(f"cannot write in {work}: --work FOLDER names another")


def kept_name(index, entry):
    """The folder that keeps what a copy left: its name less .cpp where that is
    a plain name, else its place in the class after a _, which no plain name
    starts with."""
    stem = entry.name[:-len(".cpp")]
    plain = re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9._+-]*", stem)
    return stem if plain else f"_{index + 1}"


def in_shard(entries, shard):
    if shard is None:
        return entries
    index, count = shard
    return entries[index - 1::count]


def grade_class(found):
    try:
        entries = classfolder.read_class(found.class_folder)
    except OSError as error:
        raise Refusal(f"{found.class_folder} cannot be read: {error.strerror}") from error
    if not entries:
        raise Refusal(f"there is no *.cpp in {found.class_folder}")
    if found.confined:
        why = sandbox.why_not()
        if why:
            raise Refusal(f"{why}, so the copies cannot be kept from your files and the network; "
                          "--unconfined runs them without one.")
    shard = in_shard(list(enumerate(entries)), found.shard)
    if found.feedback is not None:
        feedback.check_writable(found, [kept_name(index, entry) for index, entry in shard])
    work = templates.work_folder(found.work, found.shard)
    with templates.grading_locked(work):
        # Unconfined, each worker's own trees, built from the committed 1.cpp
        # before any copy, are the templates.
        suites = templates.suites(found.work, clang=found.clang) if found.confined else None
        copies = work / "copies"
        shutil.rmtree(copies, ignore_errors=True)
        copies.mkdir(parents=True)
        count = max(1, min(len(os.sched_getaffinity(0)), len(shard)))
        workers = templates.worker_trees(work, count, found.confined, found.clang)
        suites, workers, why = self_check.checked(suites, workers, work / "self-check", found.confined, found.clang)

        def graded(item, worker):
            index, entry = item
            return verdict.graded(entry, suites, copies / kept_name(index, entry), worker, found.confined,
                                          found.seed)

        files = templates.on_workers(workers, shard, graded)
        for (index, entry), file in zip(shard, files):
            file["order"] = os.fsencode(entry.name).hex()
            file["kept"] = kept_name(index, entry)
        book = gradebook.book_of(files, found.confined, found.shard, [why] if why else [])
        if found.feedback is not None:
            feedback.write(found, book, copies, workers)
    return book


def merge(path, shards, feedback_folder=None, **formats):
    """The gradebooks of all the shards of a class joined into one at path,
    and written in the formats asked for (csv, junit, results); with
    feedback_folder, where the shards wrote their pages, the class's table
    there."""
    asked = checked_outputs(Options(pathlib.Path(path)), None, **formats)
    if feedback_folder is not None:
        asked.feedback = feedback.checked_folder(feedback_folder, None)
    books = []
    for name in shards:
        try:
            books.append((name, json.loads(pathlib.Path(name).read_text(encoding="utf-8"))))
        except (OSError, ValueError) as error:
            raise Refusal(f"{name} cannot be read: {error}") from error
    try:
        book = gradebook.merged(books)
    except gradebook.MergeError as error:
        raise Refusal(str(error)) from error
    if asked.feedback is not None:
        feedback.merge(asked.feedback, book)
    gradebook.write(book, checked_path(path))
    write_formats(book, asked)
    return book


def write_formats(book, found):
    exports.write_all(book, found.csv, found.junit, found.results)


def checked_path(path):
    path = pathlib.Path(os.path.abspath(path))
    if not path.parent.is_dir():
        raise Refusal(f"there is no folder {path.parent}")
    return path


def graded_class(found):
    """The class graded as found says, its gradebook written where asked."""
    book = grade_class(found)
    if found.gradebook is not None:
        gradebook.write(book, found.gradebook)
    write_formats(book, found)
    return book
