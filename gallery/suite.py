"""What the gallery builds a learner's suite from, for the course and the grader alike."""

import pathlib
import shutil

# The top of the tree, which holds the gallery.
ROOT = pathlib.Path(__file__).resolve().parent.parent

# What a learner's tree holds besides its 1.cpp.
TREE_ENTRIES = ("CMakeLists.txt", "CMakePresets.json", "README.md", "tests", "tools")

# What the gallery builds and runs: the program, the copy's process that runs
# its routines, and the tests of its routines and of its run. explore's own tests check its drawings, which any fault in a
# routine changes too.
TARGETS = ("1", "copy_runner", "routine_tests", "guard_page_tests", "corpus_tests", "program_tests")
SKIPPED = r"^Explore\.|_NOT_BUILT$"


def lay_tree(folder):
    """A tree in folder to build the suite from, all but its 1.cpp. The files keep
    their times, so that a build already there rebuilds only what changed."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    for entry in TREE_ENTRIES:
        source = ROOT / entry
        if source.is_dir():
            shutil.copytree(source, folder / entry, copy_function=shutil.copy2, dirs_exist_ok=True)
        else:
            shutil.copy2(source, folder / entry)
