"""What the grader wrote in a folder of feedback, so that a folder used again
holds no page left to look current: each grading, or shard of one, lists the
files it wrote, each with a digest of what it wrote, in a hidden list of its
own beside its table. A grading of the whole class, or the merge of its
shards, removes every file that a list in the folder holds but the class's
pages; a shard, which sees only its share of the class, removes nothing and
keeps in its list what it wrote before, for the merge. A file is removed, or
written over, only where it holds what the grader wrote; any other is left,
and said to be, or the grading refused before it starts."""

import hashlib
import json
import os
import re
import stat
import sys

from .common import Refusal
from .gradebook import written

# A list's name, by the table it lists with; and the names a list may hold:
# a table, or a copy's page in the folder of the copies.
LIST = ".written-{}.json"
LISTED = re.compile(r"index(-[0-9]+-of-[0-9]+)?\.html|copies/[A-Za-z0-9_][A-Za-z0-9._+-]*\.html")


def list_name(index):
    return LIST.format(index.removesuffix(".html"))


def digest(path):
    """The SHA-256 of a regular file, or None where there is none (a link is none)."""
    try:
        if not stat.S_ISREG(os.lstat(path).st_mode):
            return None
        return hashlib.sha256(path.read_bytes()).hexdigest()
    except OSError:
        return None


def read_list(path):
    """A list's names and digests; nothing where it cannot be read or holds
    other names, which the grader never writes."""
    try:
        found = json.loads(path.read_bytes())
    except (OSError, ValueError):
        return {}
    if not isinstance(found, dict):
        return {}
    return {name: said for name, said in found.items() if LISTED.fullmatch(name) and isinstance(said, str)}


def lists(folder):
    return sorted(folder.glob(LIST.format("*")))


def known(folder):
    """Every file the grader wrote in the folder, by any list, with the
    digests of what it wrote there."""
    found = {}
    for path in lists(folder):
        for name, said in read_list(path).items():
            found.setdefault(name, set()).add(said)
    return found


def as_written(folder, name, wrote):
    """Whether the file holds what the grader wrote there, by its lists
    (wrote, as known gives them)."""
    return digest(folder / name) in wrote.get(name, ())


def check_writable(folder, names):
    """Refuses before any grading where a file to be written is there and is
    not what the grader wrote: someone else's, or changed since."""
    wrote = known(folder)
    theirs = [name for name in names if os.path.lexists(folder / name) and not as_written(folder, name, wrote)]
    if theirs:
        raise Refusal(f"--feedback {folder}: the grader did not write {', '.join(theirs)} as it is now, and "
                      "writes over nothing else: move it, or give another folder")


def check_held(folder, names):
    """Refuses where a page the merged table links to is not in the folder
    as a shard wrote it."""
    wrote = known(folder)
    missing = [name for name in names if not as_written(folder, name, wrote)]
    if missing:
        raise Refusal(f"--feedback {folder}: it holds no page as its shard wrote it of {', '.join(missing)}: "
                      "gather the shards' folders of feedback into it first")


def listed(folder, names):
    return {name: digest(folder / name) for name in names}


def write_list(folder, index, wrote):
    written(folder / list_name(index), (json.dumps(wrote, indent=1) + "\n").encode())


def kept_in_list(folder, index, names):
    """After a shard wrote names: its list, of names and of what it wrote
    before that is still as it wrote it."""
    before = read_list(folder / list_name(index))
    still = {name: said for name, said in before.items() if digest(folder / name) == said}
    write_list(folder, index, still | listed(folder, names))


def cleared(folder, index, names):
    """After the whole class's pages, names, were written: removes every
    other file that a list holds, where it is as the grader wrote it, saying
    what it leaves; then the lists, and writes the class's of names."""
    wrote = known(folder)
    for name in sorted(set(wrote) - set(names)):
        if as_written(folder, name, wrote):
            (folder / name).unlink()
        elif os.path.lexists(folder / name):
            print(f"gallery/grade: left {folder / name}: it changed since the grader wrote it", file=sys.stderr)
    for path in lists(folder):
        path.unlink()
    write_list(folder, index, listed(folder, names))
