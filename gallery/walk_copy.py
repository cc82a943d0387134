"""Builds explore for one learner's copy in its tree and draws the walks of
its failing calls, writing what came of it to standard output as a tar
stream, for the grader's feedback to read through a pipe. Run where the
copy's code runs (in the sandbox, confined), beside grade_copy.py,
testrun.py and sandbox.py, with the arguments that command() gives:
  walk_copy.py TREE SOURCE MEMORY WALKS [--confined]
TREE is the tree, configured at its own path, whose 1.cpp is the copy;
SOURCE, when not empty, the explore template's build folder, copied into
TREE/build but for the paths already there (the read-only ones); MEMORY the
address space, in bytes, that each process may take; WALKS a JSON list of
explore's arguments for each call, the routine first. The stream holds
status.json (the build's status, and each walk's exit status, or null where
it was stopped, with its seconds), build.log, and for walk N, walk-N.html,
the page that explore --html wrote, and walk-N.err, its standard error,
each bounded; nothing else the copy left in its tree."""

import json
import os
import pathlib
import stat
import sys
import tarfile
import time

if __package__:
    from . import grade_copy, sandbox, testrun
else:
    import grade_copy
    import sandbox
    import testrun

# A walk of 50 bytes is a few hundred KiB, one that explore stops a few MiB;
# past these it is cut, and the page says it could not be drawn.
WALK_BYTES = 8 << 20
WALK_SECONDS = 20


def command(folder, tree, source, memory, walks, confined):
    """The command that runs this driver, which lies in folder, on tree."""
    return ["/usr/bin/python3", "-B", str(folder / "walk_copy.py"), str(tree), str(source), str(memory), str(walks),
            *(["--confined"] if confined else [])]


def bounded(path, most):
    """The first most bytes of the regular file at path, not following a
    link nor waiting on a FIFO; or none."""
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return b""
    with os.fdopen(descriptor, "rb") as file:
        return file.read(most) if stat.S_ISREG(os.fstat(descriptor).st_mode) else b""


def walked(tree, memory, arguments, page):
    """explore's page of one call, written to page within memory and
    WALK_SECONDS: its status (None when stopped), its seconds and its
    standard error. What it draws on standard output, among which the copy's
    own code may print, is not kept."""
    began = time.monotonic()
    page.unlink(missing_ok=True)
    explore = ["/usr/bin/prlimit", f"--as={memory}", str(tree / "build" / "explore"), "--html", str(page), "--",
               *arguments]
    quiet = ["/bin/sh", "-c", 'exec "$@" >/dev/null', "sh", *explore]
    outcome = sandbox.run(quiet, WALK_SECONDS, 0, environment=dict(os.environ), working=str(tree))
    testrun.descendants_ended()
    seconds = float(f"{time.monotonic() - began:g}")
    return {"status": outcome.status, "seconds": seconds, "stopped": outcome.stopped}, outcome.errors


def main(tree, source, memory, walks, *rest):
    tree = grade_copy.entered(tree, source, confined=rest == ("--confined",))
    log = tree / "build.log"
    log.unlink(missing_ok=True)
    built = grade_copy.run(["/usr/bin/prlimit", f"--as={memory}", "ninja", "-C", "build", "-j", "1", "explore"], log)
    testrun.descendants_ended()
    status = {"build": built, "walks": []}
    drawn = []
    if built == 0:
        for number, arguments in enumerate(json.loads(pathlib.Path(walks).read_bytes())):
            page = tree / ".tmp" / f"walk-{number}.html"
            said, errors = walked(tree, memory, arguments, page)
            status["walks"].append(said)
            drawn.append((bounded(page, WALK_BYTES), errors))
    with tarfile.open(fileobj=sys.stdout.buffer, mode="w|") as archive:
        grade_copy.add_bytes(archive, "status.json", json.dumps(status).encode())
        grade_copy.add_bytes(archive, "build.log", grade_copy.head(log))
        for number, (page, errors) in enumerate(drawn):
            grade_copy.add_bytes(archive, f"walk-{number}.html", page)
            grade_copy.add_bytes(archive, f"walk-{number}.err", errors)


if __name__ == "__main__":
    main(*sys.argv[1:])
