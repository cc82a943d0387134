"""A class folder, read as the teacher without trusting it: its entries are
listed without following links, and a copy is read only from a regular file,
opened without following a link or waiting on a FIFO, and only so far."""

import dataclasses
import errno
import os
import re
import stat

# A learner's 1.cpp is a hundred lines: a file larger than this is not one.
MOST_BYTES = 1 << 20


@dataclasses.dataclass
class Entry:
    name: str  # as the folder holds it, undecodable bytes kept as surrogates
    source: bytes | None = None  # the copy, when it can be graded
    problem: str = ""  # why it is not graded


def printable(text):
    """text as it may be printed on a line of its own: as it is, or as a C
    string literal where it holds a control byte, a line break or bytes that
    are not UTF-8, so that no name can forge a line."""
    raw = os.fsencode(text)
    try:
        decoded = raw.decode("utf-8")
        if decoded.isprintable():
            return decoded
    except UnicodeDecodeError:
        pass
    return literal(raw)


# What makes a printed name read as more than a name: a run of spaces, a
# space at either end, or ": ", which stands between a name and its verdict.
MISLEADING = re.compile(r"  |^ | $|: ")


def printable_name(name):
    """A file's name as printed before its verdict: printable, and quoted
    where it could be misread, so that no name can forge a verdict."""
    shown = printable(name)
    return literal(os.fsencode(name)) if MISLEADING.search(shown) else shown


def literal(raw):
    named = {ord("\n"): "\\n", ord("\t"): "\\t", ord("\r"): "\\r", ord('"'): '\\"', ord("\\"): "\\\\"}
    return '"' + "".join(named.get(byte) or (chr(byte) if 0x20 <= byte < 0x7F else f"\\{byte:03o}")
                         for byte in raw) + '"'


def considered(name):
    """Whether an entry is a copy to grade or to name as not graded: a *.cpp,
    a hidden one among them, which a teacher may not see."""
    return name.endswith(".cpp")


def read_entry(folder, name):
    entry = Entry(name)
    if name.startswith("."):
        entry.problem = "a hidden file"
        return entry
    # Looked at before it is opened, for opening a device may do something.
    kind = os.stat(name, dir_fd=folder, follow_symlinks=False).st_mode
    if not stat.S_ISREG(kind):
        entry.problem = ("a symbolic link" if stat.S_ISLNK(kind) else "a folder" if stat.S_ISDIR(kind)
                         else "not a regular file")
        return entry
    try:
        descriptor = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=folder)
    except OSError as error:
        entry.problem = {errno.ELOOP: "a symbolic link", errno.ENXIO: "not a regular file"}.get(
            error.errno, f"it cannot be read ({os.strerror(error.errno)})")
        return entry
    with os.fdopen(descriptor, "rb") as file:
        kind = os.fstat(file.fileno()).st_mode
        if stat.S_ISDIR(kind):
            entry.problem = "a folder"
        elif not stat.S_ISREG(kind):
            entry.problem = "not a regular file"
        elif os.fstat(file.fileno()).st_nlink > 1:
            entry.problem = "a file of more than one link, which may be another's file"
        else:
            source = file.read(MOST_BYTES + 1)
            if len(source) > MOST_BYTES:
                entry.problem = f"larger than {MOST_BYTES >> 20} MiB"
            else:
                entry.source = source
    return entry


def read_or_vanished(folder, name):
    try:
        return read_entry(folder, name)
    except FileNotFoundError:
        return Entry(name, problem="it went while the class was read")


def read_class(path):
    """The class folder's entries to grade or to name, in name order (by bytes)."""
    folder = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        names = sorted((name for name in os.listdir(folder) if considered(name)), key=os.fsencode)
        return [read_or_vanished(folder, name) for name in names]
    finally:
        os.close(folder)
