"""What every part of the gallery shares: the top of the tree, what a
learner's tree holds besides its 1.cpp, the one lock on a file, and the two
ways a command refuses: a command line that cannot be run (Misuse), and one
that can but cannot be carried out (Refusal, which the errors of each part
are kinds of)."""

import contextlib
import fcntl
import pathlib

# The top of the tree, which holds the gallery.
ROOT = pathlib.Path(__file__).resolve().parent.parent

# What a learner's tree holds besides its 1.cpp: the course lays them in each
# exercise's folder, and the grader binds the template's read-only into each
# copy's.
TREE_ENTRIES = ("CMakeLists.txt", "CMakePresets.json", "README.md", "tests", "tools")


class Misuse(Exception):
    """A command line that cannot be run: the message says why, and usage
    how the command is run."""

    def __init__(self, message, usage=""):
        super().__init__(message)
        self.usage = usage


class Refusal(Exception):
    """A command that cannot be carried out: the message says why."""


@contextlib.contextmanager
def locked(path, when_held=None):
    """An exclusive lock on the file at path, made if need be, held for the
    block. While another process holds it, when_held() is called first, which
    may raise to give up waiting; then the lock is waited for."""
    path = pathlib.Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "a", encoding="utf-8") as file:
        try:
            fcntl.flock(file, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            if when_held is not None:
                when_held()
            fcntl.flock(file, fcntl.LOCK_EX)
        yield
