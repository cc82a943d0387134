"""Times gallery/grade on a class of N copies, the behaving class of
gallery/grade-tests/classes.json again and again, on the processors given
(two by default), after runs to warm it: each run's seconds on the clock
and of processor time (user and system, of every process the grader ran),
then their medians and spread. On a shared machine the clock's figure
follows the load; the processor's, much less. With --against TREE, the grader of TREE, another checkout
(the tree before a change), is timed in turn with this one, run for run on
the same class, so that both see the same load. With --feedback, each
grading writes its pages of feedback too. A figure for people, never a gate.
  gallery/grade-bench [--copies N] [--runs R] [--cpus LIST] [--warmups W] [--against TREE] [--feedback]"""

import argparse
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import tempfile
import time

from .common import ROOT
from .grade_classes import made_class as laid_class


def made_class(folder, copies):
    source = folder / "source"
    laid = laid_class(source, "behaving")
    for index in range(copies):
        name = laid[index % len(laid)]["file"]
        shutil.copy(source / name, folder / f"{index:04d}-{name}")
    shutil.rmtree(source)


def processor_seconds():
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return used.ru_utime + used.ru_stime


def timed(tree, folder, cpus, options=()):
    """The grader of tree, with options, on the class in folder: its seconds
    on the clock and of processor time."""
    start, used = time.monotonic(), processor_seconds()
    subprocess.run(["taskset", "-c", cpus, str(tree / "gallery" / "grade"), str(folder), *options],
                   stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - start, processor_seconds() - used


def said(tree, times, options):
    clock, processor = ([run[index] for run in times] for index in (0, 1))
    return (f"{tree}: {options.copies} copies on cpus {options.cpus}, {options.runs} runs: median "
            f"{statistics.median(clock):.1f} s ({min(clock):.1f} to {max(clock):.1f} s), processor time "
            f"{statistics.median(processor):.1f} s ({min(processor):.1f} to {max(processor):.1f} s); "
            f"load average {os.getloadavg()[0]:.1f}")


def main(arguments):
    parser = argparse.ArgumentParser(prog="gallery/grade-bench", description=__doc__.splitlines()[0])
    parser.add_argument("--copies", type=int, default=100)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cpus", "--pin", default="0,1", help="the processors, as taskset -c takes them")
    parser.add_argument("--warmups", type=int, default=1)
    parser.add_argument("--against", metavar="TREE", type=pathlib.Path,
                        help="another checkout, whose grader is timed in turn with this one")
    parser.add_argument("--feedback", action="store_true", help="each grading writes its pages of feedback too")
    options = parser.parse_args(arguments)
    trees = [ROOT] + ([options.against.resolve()] if options.against else [])
    times = {tree: [] for tree in trees}
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as pages:
        made_class(pathlib.Path(folder), options.copies)
        for run in range(options.warmups + options.runs):
            for number, tree in enumerate(trees):
                # Each tree's pages in a folder of their own, which no other grader writes over.
                graded_with = ["--feedback", f"{pages}/{number}"] if options.feedback else []
                clock, processor = timed(tree, folder, options.cpus, graded_with)
                if run >= options.warmups:
                    times[tree].append((clock, processor))
                    print(f"{tree} run {len(times[tree])}: {clock:.1f} s, {processor:.1f} s of processor time",
                          flush=True)
    for tree in trees:
        print(said(tree, times[tree], options))
    return 0
