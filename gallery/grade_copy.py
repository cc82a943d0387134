"""Builds and tests one learner's copy in its tree, and writes what came of it
to standard output as a tar stream, for gallery/grade to read through a pipe.
Run by gallery/grade where the copy's code runs (in the sandbox, confined),
never where its verdict is decided.
  grade_copy.py TREE SOURCE TESTS MEMORY TARGET... [--confined]
TREE is the tree, configured at its own path, whose 1.cpp is the copy;
SOURCE, when not empty, the template's build folder, copied into TREE/build
but for the paths that are already there (the read-only ones); TESTS the
template's tests as ctest --show-only=json-v1 lists them; MEMORY the
address space, in bytes, that each process of the build may take.
The tests are run here, one after another up to the first that fails, as
ctest --stop-on-failure would run them, but by this process, which the
copy's cannot trace: confined, it is the sandbox's first process, and no
process the copy's code runs in holds its standard output or can change a
test's status. The stream holds status.json (what was built and run),
build.log, test.log and the results folder: a JUnit report as ctest writes
it (each test's name, status, time and output) and GoogleTest's JSON."""

import ctypes
import io
import json
import os
import pathlib
import re
import selectors
import shutil
import signal
import subprocess
import sys
import tarfile
import time
import xml.etree.ElementTree as ElementTree

# What of a log is kept: its first bytes hold the compiler's first error.
LOG_BYTES = 256 << 10
PR_SET_DUMPABLE = 4
# What of a test's output is kept, as ctest keeps of a failed test's.
OUTPUT_BYTES = 300 << 10
# ctest's time limit for a test that sets none.
DEFAULT_TIMEOUT = 1500
# What XML cannot hold, which a copy's output may.
NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]")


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


def reaped():
    """Every child that has ended, reaped: as the sandbox's first process,
    this one inherits whatever the copy's processes leave."""
    try:
        while os.waitpid(-1, os.WNOHANG)[0] != 0:
            pass
    except ChildProcessError:
        pass


def others_ended():
    """Ends every process of the sandbox but this one, its first: whatever
    the copy left running can no longer write where the results are made."""
    for _ in range(100):
        reaped()
        others = [int(name) for name in os.listdir("/proc") if name.isdigit() and int(name) != os.getpid()]
        if not others:
            return
        try:
            os.kill(-1, signal.SIGKILL)
        except ProcessLookupError:
            pass
        time.sleep(0.01)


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


def properties_of(test):
    return {item["name"]: item["value"] for item in test.get("properties", [])}


def output_of(process, seconds):
    """process's output, its first OUTPUT_BYTES kept, read until it ends or
    seconds pass on the clock; and whether they passed."""
    kept = bytearray()
    deadline = time.monotonic() + seconds
    with selectors.DefaultSelector() as selector:
        selector.register(process.stdout, selectors.EVENT_READ)
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return bytes(kept), True
            if selector.select(left):
                chunk = os.read(process.stdout.fileno(), 1 << 16)
                if not chunk:
                    return bytes(kept), False
                kept += chunk[:max(0, OUTPUT_BYTES - len(kept))]


def run_test(test, environment):
    """One test as ctest runs it: its status (run, fail or notrun), its time
    and its output."""
    properties = properties_of(test)
    environment = dict(environment, **dict(item.split("=", 1) for item in properties.get("ENVIRONMENT", [])))
    started = time.monotonic()
    process = subprocess.Popen(test["command"], cwd=properties.get("WORKING_DIRECTORY"), env=environment,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True)
    limit = float(properties.get("TIMEOUT", DEFAULT_TIMEOUT))
    output, stopped = output_of(process, limit)
    try:
        returned = None if stopped else process.wait(max(0, started + limit - time.monotonic()))
    except subprocess.TimeoutExpired:
        stopped = True
    if stopped:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
    process.stdout.close()
    seconds = time.monotonic() - started
    text = NOT_XML.sub("\ufffd", output.decode(errors="replace"))
    if stopped:
        return "fail", seconds, text
    if any(re.search(pattern, text) for pattern in properties.get("SKIP_REGULAR_EXPRESSION", [])):
        return "notrun", seconds, text
    return ("run" if returned == 0 else "fail"), seconds, text


def junit(ran):
    """The JUnit report ctest writes, of what gallery/report.py reads."""
    suite = ElementTree.Element("testsuite", name="(empty)", tests=str(len(ran)))
    for name, status, seconds, output in ran:
        case = ElementTree.SubElement(suite, "testcase", name=name, classname=name, time=f"{seconds:g}",
                                      status=status)
        if status == "fail":
            ElementTree.SubElement(case, "failure", message="")
        elif status == "notrun":
            ElementTree.SubElement(case, "skipped", message="SKIP_REGULAR_EXPRESSION_MATCHED")
        ElementTree.SubElement(case, "system-out").text = output
    return ElementTree.tostring(suite, encoding="UTF-8", xml_declaration=True)


def test(tree, tests, confined):
    """The template's tests on the copy's build, in order, up to the first
    that fails: 0 when every one ran or was skipped, else 1; their log and
    their JUnit report, kept here, out of the copy's reach and its disk."""
    results = tree / "results"
    shutil.rmtree(results, ignore_errors=True)
    results.mkdir()
    environment = dict(os.environ, GTEST_OUTPUT=f"json:{results}/")
    ran = []
    for listed in json.loads(pathlib.Path(tests).read_bytes())["tests"]:
        status, seconds, output = run_test(listed, environment)
        if confined:
            reaped()
        ran.append((listed["name"], status, seconds, output))
        if status == "fail":
            break
    if confined:
        others_ended()
    log = "".join(output for *_, output in ran).encode()[:LOG_BYTES]
    return (1 if ran and ran[-1][1] == "fail" else 0), log, junit(ran)


def disk_full(tree, test_log):
    """Whether the copy filled the room it may write: less than a MiB is left,
    or a log says that a write found none."""
    room = os.statvfs(tree)
    logs = head(tree / "build.log") + test_log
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


def write_stream(tree, status, log, report):
    """status.json, the build log's first bytes, the tests' log and report,
    and the rest of the results folder as it was left (a link stays a link,
    a FIFO a FIFO: neither is followed here)."""
    with tarfile.open(fileobj=sys.stdout.buffer, mode="w|") as archive:
        add_bytes(archive, "status.json", json.dumps(status).encode())
        add_bytes(archive, "build.log", head(tree / "build.log"))
        add_bytes(archive, "test.log", log)
        results = tree / "results"
        if report is not None:
            add_bytes(archive, "results/ctest.xml", report)
        if results.is_dir() and not results.is_symlink():
            for entry in sorted(os.scandir(results), key=lambda entry: entry.name):
                if entry.name != "ctest.xml":
                    archive.add(entry.path, arcname=f"results/{entry.name}", recursive=False)


def main(tree, source, tests, memory, *rest):
    confined = rest[-1:] == ("--confined",)
    targets = rest[:-1] if confined else rest
    if confined:
        not_to_be_traced()
        # As the first process of its namespace, this one gets from the
        # copy's only the signals it handles: it handles none.
        signal.signal(signal.SIGINT, signal.SIG_DFL)
    tree = pathlib.Path(tree)
    os.chdir(tree)
    if source:
        copy_build(pathlib.Path(source), tree / "build")
    (tree / ".tmp").mkdir(exist_ok=True)
    (tree / "build.log").unlink(missing_ok=True)
    status = {"build": build(tree, targets, memory), "tests": None, "disk_full": False}
    if confined:
        others_ended()
    log, report = b"", None
    if status["build"] == 0:
        status["tests"], log, report = test(tree, tests, confined)
    if confined:
        status["disk_full"] = disk_full(tree, log)
    write_stream(tree, status, log, report)


if __name__ == "__main__":
    main(*sys.argv[1:])
