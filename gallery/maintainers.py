"""The commands of those who keep the gallery: the tables of gallery/ANSWERS.md,
a fault by its name, and an exercise's first report, as CI checks them. Each
fault is put into a copy of 1.cpp in build/gallery/PRESET/, never into the
work tree. A table run stops with an error when a fault's text no longer
occurs exactly once in 1.cpp, when a fault does not build, and when a test
the fault names passes. The table lists only the named tests; any other test
that fails is reported on standard error as not named for the fault."""

import pathlib
import shutil
import sys

from . import course, suite, table
from .common import Refusal


def tree_for(preset):
    """The tree that the tables and the views of preset build in."""
    tree = suite.Tree(f"build/gallery/{preset}")
    suite.lay_tree(tree.path)
    return tree


def unbuilt(tree, what):
    sys.stderr.write(tree.log.read_text(errors="replace"))
    return Refusal(f"{what} does not build")


def try_fault(fault, tree, preset):
    """Puts fault into tree and runs its suite with preset. Every test the
    fault names must fail: how each did, in that order."""
    (tree.path / "1.cpp").write_text(fault.put_into(pathlib.Path("1.cpp").read_text(encoding="utf-8")),
                                     encoding="utf-8")
    if not tree.make(preset):
        raise unbuilt(tree, fault.name)
    failed = tree.failures()
    caught = []
    for test in fault.caught_by:
        how = next((how for name, how in failed if name == test), None)
        if how is None:
            raise Refusal(f"{fault.name}: {test} no longer catches it")
        caught.append((test, how))
    for test, how in failed:
        if test not in fault.caught_by:
            print(f"gallery: {fault.name}: {test} also failed here ({how}); it is not named for this fault",
                  file=sys.stderr)
    return caught


def print_table(preset):
    """The table of the faults whose suite is preset, each caught as it must be."""
    tree = tree_for(preset)
    (tree.path / "1.cpp").write_bytes(pathlib.Path("1.cpp").read_bytes())
    if not tree.make(preset):
        raise unbuilt(tree, "the unchanged 1.cpp")
    if tree.failures():
        sys.stderr.write(tree.log.read_text(errors="replace"))
        raise Refusal("the suite fails with no fault in place")
    print("| Exercise | Fault | The bug | The change in `1.cpp` | Caught by, on x86-64 |")
    print("|---|---|---|---|---|")
    for fault in table.faults():
        if fault.preset != preset:
            continue
        caught = "<br>".join(f"`{test}` ({how})" for test, how in try_fault(fault, tree, preset))
        print(f"| {fault.number} | `{fault.name}` | {table.cell(fault.bug)} | {fault.change()} | {caught} |")


def show(wanted, preset):
    """A fault with its change, and what the suite of its preset says of it."""
    fault = table.fault(wanted)
    preset = preset or fault.preset
    tree = tree_for(preset)
    print(f"{fault.name}: {fault.bug}\nIn 1.cpp, {fault.change()}.\n")
    try_fault(fault, tree, preset)
    print(tree.shown_failures(preset), end="")


def view(wanted):
    """Exercise wanted's first report on a fresh copy, what a learner first
    reads, built in the folder the tables use. It leaves out the tests not
    named for the fault, which may fail or not by the bytes the fault leaves
    unset."""
    fault = table.fault(wanted)
    tree = tree_for(fault.preset)
    (tree.path / "1.cpp").write_text(fault.put_into(pathlib.Path("1.cpp").read_text(encoding="utf-8")),
                                     encoding="utf-8")
    if not tree.make(fault.preset, "explore"):
        raise unbuilt(tree, fault.name)
    shutil.rmtree(tree.previous, ignore_errors=True)
    text = course.failure_report(fault, tree, " ".join(fault.caught_by), only_named=True)
    print(text.replace(str(tree.path), f"build/exercise/{fault.number}"), end="")
