"""The grader's check of itself, made before any copy of a class is graded:
each pass grades the committed 1.cpp, which must pass, and a copy with the
first fault of the course that only that pass's preset catches, which must
fail, both made here from 1.cpp and gallery/faults.json. A pass that gives
another verdict is said to, in one line with its cause: without the plain
pass nothing can be graded; without the pass under the sanitizers, the class
is graded without it."""

import dataclasses
import shutil

from . import classfolder, table, templates, verdict
from .common import ROOT, Refusal

# Each pass as Suites names it, the preset whose faults only it catches, and its name in a message.
PASSES = {"plain": ("test", "the plain pass (g++)"), "sanitized": ("sanitize", "the pass under the sanitizers")}


class Failed(Refusal):
    """The plain pass failed its self-check: the message says how."""


@dataclasses.dataclass(frozen=True)
class Check:
    """A grading of the self-check: the pass, the copy, the verdict it must get."""
    grading: str
    entry: classfolder.Entry
    wanted: str


def copies(preset):
    """The committed 1.cpp, which must pass, and the copy with the first
    fault of the course of preset, which must fail."""
    committed = (ROOT / "1.cpp").read_text(encoding="utf-8")
    fault = next(fault for fault in table.faults() if fault.preset == preset)
    return [(classfolder.Entry("committed.cpp", committed.encode()), "passed"),
            (classfolder.Entry(f"{fault.name}.cpp", fault.put_into(committed).encode()), "failed")]


def checks(gradings):
    return [Check(grading, entry, wanted) for grading in gradings for entry, wanted in copies(PASSES[grading][0])]


def kept_in(folder, check):
    return folder / check.grading / check.entry.name[:-len(".cpp")]


def graded(check, suites, worker, folder, confined):
    """check's copy graded by its pass on worker, as a copy of the class is."""
    kept = kept_in(folder, check)
    kept.mkdir(parents=True)
    templates.write_new(worker.folder / "1.cpp", check.entry.source)
    return verdict.graded_under(check.entry, getattr(worker.suites or suites, check.grading), worker, kept, confined)


def loader_error(kept):
    """The loader's words, in the logs of the build and the tests that a
    grading left, on a program that could not start; or ""."""
    said = (templates.loader_error(path.read_bytes().decode(errors="replace"))
            for path in (kept / "build.log", kept / "test.log") if path.is_file())
    return next((words for words in said if words), "")


def failure(check, said, kept):
    """How a grading of the self-check went wrong, or ""."""
    if said["verdict"] == check.wanted:
        return ""
    if check.wanted == "passed":
        return f"the committed 1.cpp {said['verdict']}: {loader_error(kept) or said['detail']}"
    return f"{check.entry.name}, whose fault it must catch, {said['verdict']}"


def absent(suites, workers):
    """Why the pass under the sanitizers is not in every worker's suites, or ""."""
    every = [worker.suites for worker in workers] if suites is None else [suites]
    return next((own.why_not_sanitized for own in every if own.sanitized is None), "")


def without_sanitizers(suites, workers, why):
    def dropped(own):
        return None if own is None else dataclasses.replace(own, sanitized=None, why_not_sanitized=why)

    return dropped(suites), [dataclasses.replace(worker, suites=dropped(worker.suites)) for worker in workers]


def checked(suites, workers, folder, confined, clang):
    """(suites, workers, why): what the class is graded with once each pass
    has graded its two copies on the workers, what each left kept in folder;
    without the pass under the sanitizers where it is absent or failed, and
    why, else "". Failed where the plain pass failed."""
    shutil.rmtree(folder, ignore_errors=True)
    why = absent(suites, workers)
    made = checks(["plain"] if why else ["plain", "sanitized"])
    said = templates.on_workers(workers, made, lambda check, worker: graded(check, suites, worker, folder, confined))
    for check, entry in zip(made, said):
        wrong = failure(check, entry, kept_in(folder, check))
        if wrong and check.grading == "plain":
            raise Failed(f"{PASSES['plain'][1]} failed its self-check: {wrong}; nothing can be graded without it "
                         f"(what it left is in {kept_in(folder, check)})")
        if wrong and not why:
            why = (f"{PASSES['sanitized'][1]}, with {clang}, failed its self-check: {wrong} "
                   f"(what it left is in {kept_in(folder, check)})")
    if why:
        suites, workers = without_sanitizers(suites, workers, why)
    return suites, workers, why
