"""The walks of a copy's failing calls, as explore draws them: explore built
once from the committed 1.cpp in a tree of its own, then, for each copy, its
traced code built again from the copy's 1.cpp and run on each call, where
the copy's code may run (in the sandbox, within the limits of its grading);
what came back checked and read here, where its code never runs."""

import dataclasses
import json
import os
import re
import shlex

from . import sandbox, templates, verdict, walk_copy
from .common import TREE_ENTRIES, locked

# explore alone, without the tests, which the walks need none of.
EXPLORE = templates.Build("explore", "test", ("-DBUILD_TESTING=OFF",))
ROUTINES = ("mystrlen", "mystrcpy", "mystrchr", "strip")
# What may come back: the driver's status and build log, and each walk's
# output and standard error.
MEMBERS = re.compile(r"status\.json|build\.log|walk-[0-9]{1,4}\.(html|err)")
# Where explore's page holds the walk, which it writes with <, > and &
# escaped: the element ends at the first </script> after it.
WALK_START = '<script type="application/json" id="walk">'
WALK_END = "</script>"
# explore's code but the traced copies, which no copy's 1.cpp changes:
# read-only in the copy's tree.
SHARED = ("CMakeFiles/explore_tool.dir", "CMakeFiles/explore_layers.dir", "CMakeFiles/explore.dir",
          "libexplore_tool.a", "libexplore_layers.a")
DRIVER = ("walk_copy.py", "grade_copy.py", "testrun.py", "sandbox.py")


@dataclasses.dataclass
class Walk:
    call: list  # explore's arguments, the routine first
    walk: dict | None = None  # explore's JSON of it, where it drew one
    why: str = ""  # why it drew none


def template(work, confined):
    """The tree that builds explore from the committed 1.cpp, built if need
    be, under the lock that the shards of a class share. Unconfined, a copy's
    1.cpp is written into it: that tree is another."""
    tree = work / ("template-explore" if confined else "template-explore-unconfined")
    with locked(work / "template.lock"):
        templates.build_tree(tree, EXPLORE, targets=("explore",))
    return tree


def call_of(said):
    """explore's arguments from what a failed check recorded, the routine
    first; None where they are not a routine's call: the copy's process may
    have written them."""
    try:
        words = shlex.split(said)
    except ValueError:
        return None
    if len(words) < 3 or words[0] != "--steps" or words[1] not in ROUTINES:
        return None
    return words[1:]


def confined_command(tree, worker):
    binds = [(tree / name, tree / name) for name in TREE_ENTRIES]
    binds += [(tree / "build" / part, tree / "build" / part) for part in SHARED]
    binds += [(worker.folder / "1.cpp", tree / "1.cpp"), (worker.folder / "walks.json", verdict.INSIDE / "walks.json"),
              *((verdict.GALLERY / name, verdict.INSIDE / name) for name in DRIVER),
              (tree / "build", verdict.INSIDE / "template")]
    environment = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "TMPDIR": str(tree / ".tmp")}
    command = walk_copy.command(verdict.INSIDE, tree, verdict.INSIDE / "template", verdict.LIMITS.memory,
                                verdict.INSIDE / "walks.json", confined=True)
    return sandbox.confined(tree, verdict.LIMITS, binds, command, environment)


def unconfined_command(tree, worker):
    templates.write_new(tree / "1.cpp", (worker.folder / "1.cpp").read_bytes())
    return walk_copy.command(verdict.GALLERY, tree, "", verdict.LIMITS.memory, worker.folder / "walks.json",
                             confined=False)


def limited(command):
    """command within the limits of the plain pass of a copy's grading."""
    limits = verdict.LIMITS
    return ["/usr/bin/prlimit", f"--as={limits.memory}", f"--stack={limits.stack}:", f"--fsize={limits.disk}", *command]


def ran(tree, worker, confined):
    """The driver on the worker's copy, bounded as the copy's grading is: what
    came back, or why it was stopped."""
    limits = verdict.LIMITS
    command = (confined_command if confined else unconfined_command)(tree, worker)
    group = sandbox.ProcessGroup(f"gallery-walk-{os.getpid()}-{worker.folder.name}", limits.processes,
                                 limits.whole_memory)
    try:
        outcome = sandbox.run(group.entered(limited(command)), limits.seconds, limits.output,
                              environment=None if confined else verdict.UNCONFINED_ENVIRONMENT,
                              working=str(worker.folder), halted=lambda: group.hit() == "processes")
        reached = group.hit()
    finally:
        group.close()
    if reached:
        return None, f"the copy reached its limit of {reached} while explore was built or ran"
    if outcome.stopped == "time":
        return None, f"explore's build and walks were stopped after {limits.seconds} s on the clock"
    if outcome.stopped:
        return None, f"explore's build and walks sent back more than {limits.output >> 20} MiB"
    try:
        return verdict.unpacked(outcome.output, MEMBERS), ""
    except verdict.BadResults as error:
        return None, f"what came back is not explore's walks: {error}"


def read_walk(page):
    """The walk in explore's page, as JSON, or None where it holds none: the
    copy's code ran in explore's process, and may have written the page."""
    _, start, rest = page.decode("utf-8", errors="replace").partition(WALK_START)
    try:
        walk = json.loads(rest.partition(WALK_END)[0]) if start else None
    except (ValueError, RecursionError):
        return None
    fields = {"title": str, "accesses": list, "buffers": list, "outcome": dict, "source": dict}
    if not isinstance(walk, dict) or not all(isinstance(walk.get(key), kind) for key, kind in fields.items()):
        return None
    return walk


def first_line(data):
    lines = data.decode("utf-8", errors="replace").strip().splitlines()
    return lines[0] if lines else ""


def read_back(members, calls, tree):
    """Each call's walk, or why there is none, from what came back."""
    try:
        status = json.loads(members["status.json"])
        build, said = status["build"], status["walks"]
    except (ValueError, KeyError, TypeError) as error:
        return [Walk(call, why=f"what came back does not say how explore was built ({error})") for call in calls]
    if build != 0:
        error = verdict.first_error(members.get("build.log", b""), tree, "1.cpp", "its log")
        return [Walk(call, why=f"explore did not build from this copy: {error}") for call in calls]
    walks = []
    for number, call in enumerate(calls):
        ended = said[number] if number < len(said) and isinstance(said[number], dict) else {}
        walk = read_walk(members.get(f"walk-{number}.html", b""))
        if ended.get("stopped") == "time":
            why = f"explore did not end within {walk_copy.WALK_SECONDS} s on the clock"
        elif ended.get("status") != 0:
            words = first_line(members.get(f"walk-{number}.err", b""))
            why = f"explore ended with status {ended.get('status')}" + (f": {words}" if words else "")
        elif walk is None:
            why = "the page explore wrote holds no walk"
        else:
            why = ""
        walks.append(Walk(call, walk if not why else None, why))
    return walks


def walked(source, calls, tree, worker, confined):
    """The walks of calls on the copy whose 1.cpp is source."""
    worker.folder.chmod(0o700)
    templates.write_new(worker.folder / "1.cpp", source)
    templates.write_new(worker.folder / "walks.json", json.dumps(calls).encode())
    members, why = ran(tree, worker, confined)
    if members is None:
        return [Walk(call, why=why) for call in calls]
    return read_back(members, calls, tree)
