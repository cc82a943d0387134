"""The course's scenarios, each a file of gallery/course-tests/ that
test_scenarios.py there plays in a fresh copy of the tree, and what a failed
build is said to be (test_build_errors.py), by pytest: gallery/test-run runs
them. Options are pytest's (-k NAME runs the scenarios whose file names hold
NAME). They need python3-pytest, and what the gallery needs, clang++ and its
sanitizers' runtime included: one scenario takes an exercise before clang++
is on the PATH, then after."""

import pathlib

TESTS = pathlib.Path(__file__).resolve().parent / "course-tests"


def main(arguments):
    """pytest's status, the scenarios run with pytest's arguments."""
    import pytest  # only the scenarios need it

    return pytest.main(["-q", "-p", "no:cacheprovider", str(TESTS), *arguments])
