"""The scenarios' option: --faults FILE, the course's table each copy of the
tree is given in place of gallery/faults.json."""

import pathlib


def pytest_addoption(parser):
    parser.addoption("--faults", type=pathlib.Path,
                     help="the course's table that each copy of the tree is given, in place of gallery/faults.json")
