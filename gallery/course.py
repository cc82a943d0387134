"""The course: each fault of gallery/faults.json is an exercise, put into a copy
of 1.cpp in build/exercise/N/ (never into the work tree), where the learner
fixes it and the suite is built and run on it. The commands run at the top of
the tree, and print the paths from there."""

import difflib
import pathlib
import shutil
import threading

from . import suite, table, templates
from .common import Refusal, locked

EXERCISES = pathlib.Path("build/exercise")
CURRENT = EXERCISES / "current"
# The trees, one a preset, whose checks' and explore's code every exercise's
# tree links: they never compile a learner's 1.cpp, so each exercise after
# the first builds in seconds.
SHARED = EXERCISES / "shared"
COMMITTED = pathlib.Path("1.cpp")


def folder(number):
    return EXERCISES / str(number)


def copy_of(number):
    return folder(number) / "1.cpp"


def status(number):
    """How far exercise number is: started once it has a copy of 1.cpp; its
    folder may hold its hints before that."""
    if (folder(number) / "fixed").is_file():
        return "fixed"
    if copy_of(number).is_file():
        return "started"
    return "not started"


def fixed_count(faults):
    return sum(status(fault.number) == "fixed" for fault in faults)


def next_exercise(faults):
    """The first exercise not fixed, or None when all are."""
    return next((fault.number for fault in faults if status(fault.number) != "fixed"), None)


def current(wanted, faults):
    """The exercise given, or the one last taken while it is not fixed, or the
    next one not fixed; None when all are."""
    if wanted:
        return wanted
    last = CURRENT.read_text().strip() if CURRENT.is_file() else ""
    if last and status(last) != "fixed":
        return last
    return next_exercise(faults)


def all_fixed():
    print("Every exercise is fixed. gallery/run --reset starts the course over.")


def faulty_text(fault):
    """1.cpp with fault put in, byte for byte."""
    return fault.put_into(COMMITTED.read_text(encoding="utf-8")).encode("utf-8")


def course():
    faults = table.faults()
    sanitized = ", built under the sanitizers" + ("" if templates.why_no_sanitizers() == "" else ": needs clang")
    print(f"The gallery: {len(faults)} exercises, each 1.cpp with one bug put in, for you to find and fix.")
    print()
    for fault in faults:
        print(f"  {fault.number:2d}  {fault.routine:<14} {status(fault.number)}"
              + ("" if fault.preset == "test" else sanitized))
    print()
    number = next_exercise(faults)
    if number is None:
        print(f"All {len(faults)} fixed. gallery/run --reset starts the course over.")
        return 0
    print(f"{fixed_count(faults)} of {len(faults)} fixed. Next: gallery/run --exercise "
          f"(exercise {number}, in {faults[number - 1].routine}).")
    print("Stuck? gallery/run --hint gives a hint, one more each time; gallery/run --answer N, the answer.")
    return 0


def exercise_locked(number):
    """Exercise number's lock, held for the block, so that two commands never
    build in its folder at once. While another command holds it, says so and
    waits."""
    return locked(EXERCISES / f"{number}.lock", lambda: print(
        f"Exercise {number} is being checked by another gallery/run: waiting until it is done."))


def open_exercise(fault):
    """Exercise fault's copy of 1.cpp, laid with its bug when it has none yet,
    and remembered as the exercise the learner is on."""
    where = folder(fault.number)
    CURRENT.write_text(f"{fault.number}\n")
    # Laid again at every check, so that a copy started before the project
    # changed is tested by the project's tests of today.
    suite.lay_tree(where)
    if copy_of(fault.number).is_file():
        print(f"Exercise {fault.number}, in {fault.routine}: the tests on your {where}/1.cpp.")
        return
    faulty = where / "faulty.cpp"
    faulty.write_bytes(faulty_text(fault))
    faulty.rename(copy_of(fault.number))
    print(f"Exercise {fault.number}, in {fault.routine}: a bug has been put into {where}/1.cpp, your copy to fix.")


def show_build_error(fault, tree):
    where = folder(fault.number)
    if tree.configured():
        print(f"Your {where}/1.cpp does not build:")
        print(tree.build_error(), end="")
        print(f"Fix it in {where}/1.cpp and run gallery/run --exercise {fault.number} again.")
        return
    print(f"The build of {where} could not be set up:")
    print(tree.build_error(), end="")
    if fault.preset != "test":
        print("Install clang++ and its sanitizers' runtime: sudo apt-get install -y clang libclang-rt-dev")
    print(f"Then run gallery/run --exercise {fault.number} again: your copy is kept.")


# The failed tests a report names at most, the first in full among them, so
# that a first report stays within 20 lines; the whole report has every one.
LISTED = 3


def whole_report(number):
    return f"gallery/run --exercise {number} --all"


def failure_report(fault, tree, named, only_named=False):
    """What the tests say of exercise fault's copy in tree, and what to run
    to see it fail: the report, after what changed since the last run."""
    return (tree.shown_failures(fault.preset, named, only_named=only_named, most=LISTED, log="")
            + "\n" + tree.explore_command(named))


def check_exercise(fault, shown="report"):
    """Exercise fault's copy of 1.cpp built and tested: what the tests say,
    and whether it is fixed. shown is what of it: the report, all of it
    (every failed check) or the log (the tests' raw output)."""
    number, where = fault.number, folder(fault.number)
    tree = suite.Tree(where, shared=suite.Tree(SHARED / fault.preset))
    if fault.preset != "test":
        print("It is built with clang++ under the sanitizers.")
    (where / "fixed").unlink(missing_ok=True)
    if not tree.make(fault.preset, "explore"):
        show_build_error(fault, tree)
        return False
    if not tree.failures():
        (where / "fixed").touch()
        print(f"Fixed: every test passes on your {where}/1.cpp. {fixed_count(table.faults())} of "
              f"{len(table.faults())} fixed.")
        return True
    # While the copy holds the fault as it was put in, a failed test it does
    # not name may have failed by bytes the fault leaves unset; once the
    # learner has changed it, every failure is theirs alike.
    named = " ".join(fault.caught_by) if copy_of(number).read_bytes() == faulty_text(fault) else ""
    print()
    if shown == "report":
        print(failure_report(fault, tree, named), end="")
    else:
        print(tree.shown_failures(fault.preset, named, whole_log=shown == "log", whole=shown == "all"), end="")
        print()
        if shown == "all":
            print(f"The tests' raw output: gallery/run --exercise {number} --log.")
    print(f"Fix the bug in {where}/1.cpp, then gallery/run --exercise {number} again, or --watch {number}.")
    print(f"Stuck? gallery/run --hint {number}. The whole report, nothing cut: {whole_report(number)}.")
    return False


def say_next():
    number = next_exercise(table.faults())
    if number is None:
        all_fixed()
    else:
        print(f"Next: gallery/run --exercise (exercise {number}).")


def exercise(wanted, shown="report"):
    wanted = wanted or next_exercise(table.faults())
    if wanted is None:
        all_fixed()
        return 0
    fault = table.fault(str(wanted))
    with exercise_locked(fault.number):
        open_exercise(fault)
        if not check_exercise(fault, shown):
            return 1
    say_next()
    return 0


def saved_state(copy):
    """What changes at each save of copy, however the editor saves it; None
    while it is not there, as between an editor's removing it and writing it."""
    try:
        found = copy.stat()
    except FileNotFoundError:
        return None
    return found.st_mtime_ns, found.st_ctime_ns, found.st_ino, found.st_size


def await_save(copy, seen):
    """Returns once copy is there and saved since its state was seen."""
    try:
        from watchdog.events import FileSystemEventHandler
        from watchdog.observers import Observer
    except ImportError as missing:
        raise Refusal("--watch needs python3-watchdog: sudo apt-get install -y python3-watchdog") from missing
    changed = threading.Event()

    class Changes(FileSystemEventHandler):
        def on_any_event(self, event):
            changed.set()

    observer = Observer()
    observer.schedule(Changes(), str(copy.parent))
    observer.start()
    try:
        while saved_state(copy) in (seen, None):
            changed.wait()
            changed.clear()
    finally:
        observer.stop()
        observer.join()


def watch(wanted):
    """Checks exercise wanted, or the next one not fixed, again at each save of
    its copy; once it is fixed, goes on to the next one not fixed."""
    wanted = wanted or next_exercise(table.faults())
    while wanted is not None:
        fault = table.fault(str(wanted))
        with exercise_locked(fault.number):
            open_exercise(fault)
            # The state of the copy that the check reads: a save made during
            # the check is checked next.
            seen = saved_state(copy_of(fault.number))
            fixed = check_exercise(fault)
        if fixed:
            wanted = next_exercise(table.faults())
            if wanted is not None:
                print(f"\nOn to exercise {wanted}, the next one not fixed.")
            continue
        print(f"Watching {copy_of(fault.number)}: each time you save it, the tests run again. Ctrl-C stops.")
        await_save(copy_of(fault.number), seen)
        print()
    all_fixed()
    return 0


def hint(wanted):
    wanted = current(wanted, table.faults())
    if wanted is None:
        all_fixed()
        return 0
    fault = table.fault(str(wanted))
    given_file = folder(fault.number) / "hints"
    folder(fault.number).mkdir(parents=True, exist_ok=True)
    given = int(given_file.read_text()) if given_file.is_file() else 0
    if not fault.hints:
        raise Refusal(f"gallery/faults.json has no hint for {fault.name}")
    if given >= len(fault.hints):
        print(f"That was the last hint for exercise {fault.number}. "
              f"gallery/run --answer {fault.number} shows the bug and its fix.")
        return 0
    print(f"Hint {given + 1} of {len(fault.hints)}, exercise {fault.number} ({fault.routine}):")
    print(fault.hints[given].replace("{N}", str(fault.number)))
    given_file.write_text(f"{given + 1}\n")
    return 0


def answer(wanted):
    fault = table.fault(wanted)
    copy = copy_of(fault.number)
    print(f"Exercise {fault.number}, {fault.name}: {fault.bug}")
    print(f"In 1.cpp, {fault.change()}.")
    print(f"Caught by: {' '.join(fault.caught_by)}")
    if not copy.is_file():
        return 0
    print()
    committed, yours = COMMITTED.read_bytes(), copy.read_bytes()
    if committed == yours:
        print(f"Your {copy} is the committed 1.cpp again.")
        return 0
    print(f"Your {copy} differs from the committed 1.cpp here:")
    lines = [text.decode("utf-8", errors="replace").splitlines(keepends=True) for text in (committed, yours)]
    for line in difflib.unified_diff(*lines, fromfile=str(COMMITTED), tofile=str(copy)):
        print(line, end="" if line.endswith("\n") else "\n\\ No newline at end of file\n")
    return 0


def reset_exercise(number):
    """Removes exercise number's folder, once no command is checking it."""
    with exercise_locked(number):
        shutil.rmtree(folder(number), ignore_errors=True)


def reset(wanted):
    if wanted:
        fault = table.fault(wanted)
        reset_exercise(fault.number)
        print(f"Exercise {fault.number} starts over: gallery/run --exercise {fault.number}.")
        return 0
    for fault in table.faults():
        reset_exercise(fault.number)
    CURRENT.unlink(missing_ok=True)
    print("The course starts over: gallery/run shows it.")
    return 0
