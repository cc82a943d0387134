"""Where a copy's code runs: a bubblewrap sandbox with no network, no
capabilities, an empty environment and a /proc of its own, the system's
folders read-only, one tmpfs of fixed size as all it may write, and its
processes bounded in number and in memory as a whole where the machine lets
a control group be made. What comes out of it comes through a pipe, read
only so far and only for so long."""

import dataclasses
import os
import pathlib
import selectors
import signal
import subprocess
import time

BWRAP = "/usr/bin/bwrap"
SYSTEM_FOLDERS = ("/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32")


@dataclasses.dataclass(frozen=True)
class Limits:
    disk: int = 256 << 20  # all it may write, as one tmpfs
    memory: int = 4 << 30  # each process's address space
    stack: int = 8 << 20  # each process's stack, whatever the teacher's shell allows
    processes: int = 256  # all its processes at once, where a group can be made
    whole_memory: int = 1 << 30  # all its processes' memory and its tmpfs, where a group can be made
    seconds: int = 150  # its build and tests, on the clock
    output: int = 64 << 20  # what it may send back


def system_mounts():
    mounts = ["--ro-bind", "/usr", "/usr"]
    for folder in SYSTEM_FOLDERS:
        if os.path.islink(folder):
            mounts += ["--symlink", os.readlink(folder), folder]
        elif os.path.isdir(folder):
            mounts += ["--ro-bind", folder, folder]
    return mounts


def base(environment):
    """The sandbox before its own folders: nothing of the machine's but the
    system, read-only."""
    arguments = [BWRAP, "--unshare-all", "--die-with-parent", "--new-session", "--cap-drop", "ALL", "--clearenv"]
    for name, value in environment.items():
        arguments += ["--setenv", name, value]
    # The /dev that bubblewrap makes holds a writable /dev/shm: an empty,
    # read-only one stands in its place.
    return arguments + system_mounts() + ["--proc", "/proc", "--dev", "/dev", "--tmpfs", "/dev/shm",
                                          "--remount-ro", "/dev/shm"]


def writable_top(tree):
    """The first folder of tree's path, made a read-only tmpfs of its own in
    the sandbox (unless the system's), so that the folders above the tree,
    which bubblewrap makes, are not writable wherever the tree lies."""
    top = "/" + pathlib.PurePath(tree).parts[1]
    return [] if top in ("/usr",) + SYSTEM_FOLDERS else [top]


def confined(tree, limits, binds, command, environment):
    """command in a sandbox where tree is a tmpfs of limits.disk bytes, with
    binds, pairs of (host path, path inside), read-only. command is the
    sandbox's first process: no process of bubblewrap's, which the copy's
    could trace, holds the pipe that the results come back through."""
    tops = writable_top(tree)
    arguments = base(environment) + ["--as-pid-1"]
    for top in tops:
        arguments += ["--tmpfs", top]
    arguments += ["--size", str(limits.disk), "--tmpfs", str(tree)]
    for source, inside in binds:
        arguments += ["--ro-bind", str(source), str(inside)]
    for top in tops:
        arguments += ["--remount-ro", top]
    return arguments + ["--remount-ro", "/", "--chdir", str(tree), *command]


def why_not():
    """Why no sandbox can start here, or None."""
    if not os.access(BWRAP, os.X_OK):
        return "bubblewrap is not installed (Debian package bubblewrap)"
    said = subprocess.run(base({}) + ["--remount-ro", "/", "/bin/true"], capture_output=True, env={}, check=False)
    if said.returncode != 0:
        first = said.stderr.decode(errors="replace").strip().splitlines()[:1]
        return f"bubblewrap cannot start a sandbox here ({first[0] if first else 'status ' + str(said.returncode)})"
    return None


CGROUP = pathlib.Path("/sys/fs/cgroup")


def made_group(root, name, settings):
    """The control group root/name with settings written; None where it
    cannot be made or set."""
    path = root / name
    if not (root / "cgroup.procs").exists():
        return None
    try:
        path.mkdir()
    except OSError:
        return None
    if settings_written(path, settings):
        return path
    path.rmdir()
    return None


def count_in(path, name):
    """The count called name in a file of the kernel's "name count" lines."""
    for line in path.read_text().splitlines():
        if line.startswith(name + " "):
            return int(line.split()[1])
    return 0


def settings_written(path, settings):
    """Whether settings, pairs of (file, value), could be written in the
    group at path: the first always, the others where the kernel has them."""
    try:
        for index, (file, value) in enumerate(settings):
            if index == 0 or (path / file).exists():
                (path / file).write_text(str(value))
        return True
    except OSError:
        return False


def ended(path):
    """The group at path, its processes killed, removed."""
    for _ in range(100):
        pids = (path / "cgroup.procs").read_text().split()
        if not pids:
            break
        for pid in pids:
            try:
                os.kill(int(pid), signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.01)
    try:
        path.rmdir()
    except OSError:
        pass


class ProcessGroup:
    """Control groups that bound how many processes a copy runs at once, and
    the memory they and its tmpfs hold as a whole, where the machine lets
    them be made (cgroup v2, or v1's pids and memory controllers); else
    nothing bounds its processes but the clock, and its memory but each
    process's own bound."""

    def __init__(self, name, most, memory):
        self.path = made_group(CGROUP, name, [("pids.max", most)])
        self.memory_path = None
        if self.path is not None:
            if settings_written(self.path, [("memory.max", memory), ("memory.swap.max", 0)]):
                self.memory_path = self.path
            return
        self.path = made_group(CGROUP / "pids", name, [("pids.max", most)])
        self.memory_path = made_group(CGROUP / "memory", name, [("memory.limit_in_bytes", memory),
                                                                ("memory.memsw.limit_in_bytes", memory)])

    def paths(self):
        return [path for path in dict.fromkeys((self.path, self.memory_path)) if path is not None]

    def hit(self):
        """Which limit the copy reached: "processes" when a fork was refused
        for it, "memory" when the kernel ended one of its processes for want
        of memory; else ""."""
        if self.path is not None and count_in(self.path / "pids.events", "max") > 0:
            return "processes"
        if self.memory_path is not None:
            events = self.memory_path / "memory.events"
            if count_in(events if events.exists() else self.memory_path / "memory.oom_control", "oom_kill") > 0:
                return "memory"
        return ""

    def close(self):
        for path in self.paths():
            ended(path)

    def entered(self, command):
        """command run from inside the groups."""
        procs = [str(path / "cgroup.procs") for path in self.paths()]
        if not procs:
            return command
        return ["/bin/sh", "-c", 'while [ "$1" != -- ]; do echo $$ >"$1" || exit 125; shift; done; shift; exec "$@"',
                "sh", *procs, "--", *command]


@dataclasses.dataclass
class Outcome:
    status: int | None  # None when it was stopped
    output: bytes
    errors: bytes
    stopped: str = ""  # "time", "output" or "halted" when it was stopped for that


def run(command, seconds, most, environment=None, working=None, halted=lambda: False):
    """command, its standard output read up to most bytes and its standard
    error up to 64 KiB, stopped (its whole session) at seconds on the clock,
    or as soon as halted() says so (asked every tenth of a second)."""
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env={} if environment is None else environment, cwd=working, start_new_session=True)
    deadline = time.monotonic() + seconds
    kept = {process.stdout: bytearray(), process.stderr: bytearray()}
    limit = {process.stdout: most, process.stderr: 64 << 10}
    stopped = ""
    with selectors.DefaultSelector() as selector:
        for stream in kept:
            selector.register(stream, selectors.EVENT_READ)
        while selector.get_map() and not stopped:
            left = deadline - time.monotonic()
            if left <= 0:
                stopped = "time"
                break
            if halted():
                stopped = "halted"
                break
            for key, _ in selector.select(min(left, 0.1)):
                chunk = os.read(key.fileobj.fileno(), 1 << 16)
                if not chunk:
                    selector.unregister(key.fileobj)
                    continue
                kept[key.fileobj] += chunk
                if len(kept[key.fileobj]) > limit[key.fileobj]:
                    if key.fileobj is process.stdout:
                        stopped = "output"
                    del kept[key.fileobj][limit[key.fileobj]:]
    if stopped:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    status = process.wait()
    process.stdout.close()
    process.stderr.close()
    return Outcome(None if stopped else status, bytes(kept[process.stdout]), bytes(kept[process.stderr]), stopped)
