"""Builds and tests one learner's copy in its tree, and writes what came of it
to standard output as a tar stream, for gallery/grade to read through a pipe.
Run by gallery/grade where the copy's code runs (in the sandbox, confined),
never where its verdict is decided.
  grade_copy.py TREE SOURCE CTEST_FOLDER SKIPPED MEMORY TARGET... [--confined]
TREE is the tree, configured at its own path, whose 1.cpp is the copy;
SOURCE, when not empty, the template's build folder, copied into TREE/build
but for the paths that are already there (the read-only ones); CTEST_FOLDER
a folder whose CTestTestfile.cmake lists the template's tests; MEMORY the
address space, in bytes, that each process of the build may take.
The stream holds status.json (what was built and run), build.log and the
results folder: ctest's JUnit report and GoogleTest's JSON."""

import ctypes
import io
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tarfile
import time

# What of a log is kept: its first bytes hold the compiler's first error.
LOG_BYTES = 256 << 10
PR_SET_DUMPABLE = 4


def not_to_be_traced():
    """A process that is not dumpable cannot be traced, nor its /proc entries
    read, by a process of the same user: the copy's cannot reach this one's
    standard output."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_DUMPABLE, 0, 0, 0, 0)


def copy_build(source, destination):
    """The template's build, but for what is already in place (mounted read-only)."""
    for entry in os.scandir(source):
        target = destination / entry.name
        if entry.is_dir(follow_symlinks=False):
            target.mkdir(exist_ok=True)
            copy_build(pathlib.Path(entry.path), target)
        elif not os.path.lexists(target):
            shutil.copy2(entry.path, target, follow_symlinks=False)


def others_ended():
    """Ends every process of the sandbox but this one and its init: whatever
    the copy left running can no longer write where the results are made."""
    for _ in range(100):
        others = [int(name) for name in os.listdir("/proc") if name.isdigit() and int(name) not in (1, os.getpid())]
        if not others:
            return
        try:
            os.kill(-1, signal.SIGKILL)
        except ProcessLookupError:
            return
        time.sleep(0.01)


def run(command, log, environment=None):
    """command, its output appended to log, which is made anew if the copy
    made it something else than a file."""
    if log.is_symlink() or (log.exists() and not log.is_file()):
        shutil.rmtree(log) if log.is_dir() else log.unlink()
    with open(log, "ab") as output:
        return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                              env=environment, check=False).returncode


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


def test(tree, ctest_folder, skipped):
    """The template's tests on the copy's build, up to the first that fails."""
    results = tree / "results"
    shutil.rmtree(results, ignore_errors=True)
    results.mkdir()
    environment = dict(os.environ, GTEST_OUTPUT=f"json:{results}/")
    return run(["ctest", "--test-dir", ctest_folder, "--output-junit", f"{results}/ctest.xml", "--stop-on-failure",
                "--exclude-regex", skipped], tree / "test.log", environment)


def disk_full(tree):
    """Whether the copy filled the room it may write: less than a MiB is left,
    or a log says that a write found none."""
    room = os.statvfs(tree)
    logs = head(tree / "build.log") + head(tree / "test.log")
    return room.f_bavail * room.f_frsize < 1 << 20 or b"No space left on device" in logs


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


def write_stream(tree, status):
    """status.json, the logs' first bytes, and the results folder as it was
    left (a link stays a link, a FIFO a FIFO: neither is followed here)."""
    with tarfile.open(fileobj=sys.stdout.buffer, mode="w|") as archive:
        add_bytes(archive, "status.json", json.dumps(status).encode())
        add_bytes(archive, "build.log", head(tree / "build.log"))
        add_bytes(archive, "test.log", head(tree / "test.log"))
        results = tree / "results"
        if results.is_dir() and not results.is_symlink():
            for entry in sorted(os.scandir(results), key=lambda entry: entry.name):
                archive.add(entry.path, arcname=f"results/{entry.name}", recursive=False)


def main(tree, source, ctest_folder, skipped, memory, *rest):
    confined = rest[-1:] == ("--confined",)
    targets = rest[:-1] if confined else rest
    if confined:
        not_to_be_traced()
    tree = pathlib.Path(tree)
    os.chdir(tree)
    if source:
        copy_build(pathlib.Path(source), tree / "build")
    (tree / ".tmp").mkdir(exist_ok=True)
    for stale in ("build.log", "test.log"):
        (tree / stale).unlink(missing_ok=True)
    status = {"build": build(tree, targets, memory), "tests": None, "disk_full": False}
    if confined:
        others_ended()
    if status["build"] == 0:
        status["tests"] = test(tree, ctest_folder, skipped)
    if confined:
        others_ended()
        status["disk_full"] = disk_full(tree)
    write_stream(tree, status)


if __name__ == "__main__":
    main(*sys.argv[1:])
