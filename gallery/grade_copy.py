"""Builds and tests one learner's copy in its tree, and writes what came of it
to standard output as a tar stream, for gallery/grade to read through a pipe.
Run by the grader where the copy's code runs (in the sandbox, confined),
never where its verdict is decided, by its path beside testrun.py, with the
arguments that command() gives:
  grade_copy.py TREE SOURCE TESTS MEMORY TARGET... [--confined]
TREE is the tree, configured at its own path, whose 1.cpp is the copy;
SOURCE, when not empty, the template's build folder, copied into TREE/build
but for the paths that are already there (the read-only ones); TESTS the
template's tests as ctest --show-only=json-v1 lists them; MEMORY the
address space, in bytes, that each process of the build may take.
Every test is run here, each bounded on its own (gallery/testrun.py), by this
process, which the copy's cannot trace: confined, it is the sandbox's first
process, and no process the copy's code runs in holds its standard output
or a test's results. The stream holds status.json (what was built and run),
build.log, test.log and results/results.json, the results document of
testrun.py (each test's name, verdict, time and output, and its own results,
GoogleTest's JSON as they came back from the test's process); nothing the
copy left in its tree."""

import io
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tarfile

if __package__:
    from . import testrun
else:
    # Run by its path, as the sandbox runs it, beside testrun.py alone: no
    # package to import, nor a start slower by one.
    import testrun

# What of a log is kept: its first bytes hold the compiler's first error.
LOG_BYTES = 256 << 10


def command(folder, tree, source, tests, memory, targets, confined):
    """The command that runs this driver, which lies in folder beside
    testrun.py, on tree: its arguments as the docstring says."""
    return ["/usr/bin/python3", "-B", str(folder / "grade_copy.py"), str(tree), str(source), str(tests), str(memory),
            *targets, *(["--confined"] if confined else [])]


def copy_build(source, destination):
    """The template's build, but for what is already in place (mounted read-only)."""
    for entry in os.scandir(source):
        target = destination / entry.name
        if entry.is_dir(follow_symlinks=False):
            target.mkdir(exist_ok=True)
            copy_build(pathlib.Path(entry.path), target)
        elif not os.path.lexists(target):
            shutil.copy2(entry.path, target, follow_symlinks=False)


def run(command, log):
    """command, its output appended to log, which is made anew if the copy
    made it something else than a file."""
    if log.is_symlink() or (log.exists() and not log.is_file()):
        shutil.rmtree(log) if log.is_dir() else log.unlink()
    with open(log, "ab") as output:
        return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                              check=False).returncode


def build(tree, targets, memory):
    """The program first, so that an error in 1.cpp is reported once, then the
    tests; by ninja itself, which cmake --build would start, in a third of
    the time; each of its processes within memory, under the sanitizers too."""
    log = tree / "build.log"
    ninja = ["/usr/bin/prlimit", f"--as={memory}", "ninja", "-C", "build", "-j", "1"]
    status = run([*ninja, "1"], log)
    if status == 0:
        status = run([*ninja, *targets], log)
    return status


def test(tests, environment):
    """Every test of the template on the copy's build: 0 when each passed,
    else 1; their log and their results document."""
    listed = json.loads(pathlib.Path(tests).read_bytes())["tests"]
    ran = testrun.run_tests(listed, environment, every=True)
    log = "".join(test.output for test in ran).encode()[:LOG_BYTES]
    return (0 if all(test.passed for test in ran) else 1), log, testrun.results_document(ran)


def disk_full(tree):
    """Whether the copy filled the room it may write: less than a MiB is left,
    or the compiler found none for what it wrote."""
    room = os.statvfs(tree)
    return room.f_bavail * room.f_frsize < 1 << 20 or b"No space left on device" in head(tree / "build.log")


def head(path):
    try:
        with open(path, "rb", opener=lambda name, flags: os.open(name, flags | os.O_NOFOLLOW | os.O_NONBLOCK)) as log:
            return log.read(LOG_BYTES)
    except OSError:
        return b""


def add_bytes(archive, name, data):
    member = tarfile.TarInfo(name)
    member.size = len(data)
    archive.addfile(member, io.BytesIO(data))


def write_stream(tree, status, log, results):
    """status.json, the build log's first bytes, the tests' log and the
    results document, which this process made: nothing the copy left."""
    with tarfile.open(fileobj=sys.stdout.buffer, mode="w|") as archive:
        add_bytes(archive, "status.json", json.dumps(status).encode())
        add_bytes(archive, "build.log", head(tree / "build.log"))
        add_bytes(archive, "test.log", log)
        if results:
            add_bytes(archive, f"results/{testrun.RESULTS}", results)


def entered(tree, source, confined):
    """This process guarded, in tree, the template's build copied from source
    where one is given: tree, as a path."""
    testrun.guarded()
    if confined:
        # As the first process of its namespace, this one gets from the
        # copy's only the signals it handles: it handles none.
        signal.signal(signal.SIGINT, signal.SIG_DFL)
    tree = pathlib.Path(tree)
    os.chdir(tree)
    if source:
        copy_build(pathlib.Path(source), tree / "build")
    (tree / ".tmp").mkdir(exist_ok=True)
    return tree


def main(tree, source, tests, memory, *rest):
    confined = rest[-1:] == ("--confined",)
    targets = rest[:-1] if confined else rest
    tree = entered(tree, source, confined)
    (tree / "build.log").unlink(missing_ok=True)
    status = {"build": build(tree, targets, memory), "tests": None, "disk_full": False}
    testrun.descendants_ended()
    log, results = b"", b""
    # The random cases of the checks differ at each grading; their seed is
    # in any failure they find, and kept here. Read from os.urandom: the
    # secrets module takes longer to import than the seed is worth.
    seed = os.environ.get("CHECKS_SEED") or str(int.from_bytes(os.urandom(4), "little"))
    status["seed"] = seed
    if status["build"] == 0:
        status["tests"], log, results = test(tests, dict(os.environ, CHECKS_SEED=seed))
    if confined:
        status["disk_full"] = disk_full(tree)
    write_stream(tree, status, log, results)


if __name__ == "__main__":
    main(*sys.argv[1:])
