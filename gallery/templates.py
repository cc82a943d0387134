"""The trees the copies are graded in: a template configured and built once
from the committed 1.cpp for each build the grader uses (the test preset, and
where clang++ and its runtime are installed, clang++ with the program and the
copy's process under the sanitizers), its list of tests, taken before any copy
runs, and, unconfined, a tree a worker. Also the one probe of whether a
clang++ builds and runs a program under the sanitizers, which the course
asks too."""

import concurrent.futures
import contextlib
import dataclasses
import functools
import json
import os
import pathlib
import re
import shutil
import subprocess
import tempfile

from . import suite
from .common import ROOT, Refusal, locked

WORK = ROOT / "build" / "grade"
SANITIZER_FLAGS = "-fsanitize=address,undefined"
# The clang++ that builds the pass under the sanitizers unless the teacher names another.
CLANG = "clang++"
# What the loader says when a program cannot start for want of a library:
# the program's path, then the error.
LOADER_ERROR = re.compile(r"(?:[^\s:]*/)?([^\s/:]+): (error while loading shared libraries: .*)")


class TemplateError(Refusal):
    """The committed tree cannot be built: the message says where its log is."""


@dataclasses.dataclass(frozen=True)
class Build:
    """How a template is configured: its tree's name, a preset and options."""
    name: str
    preset: str
    options: tuple[str, ...] = ()


def gold():
    """The option that links with gold where it is installed: each of a
    copy's links takes half the time it takes with ld, a quarter when the
    sanitizers' runtime is linked in."""
    return ["-fuse-ld=gold"] if shutil.which("ld.gold") else []


PLAIN = Build("test", "test", ("-DOPTIMISE_CHECKS=ON", *(f"-DCMAKE_EXE_LINKER_FLAGS={option}" for option in gold())))


def asked(clang, option):
    """What clang prints for option, which asks it a question."""
    return subprocess.run([clang, option], capture_output=True, text=True, check=True).stdout.strip()


@functools.cache
def runtime_folder(clang):
    """The folder of clang's sanitizer runtime as a shared library, for the
    processor it builds for, or None where it has none. -print-runtime-dir
    will not do: clang 19 names a folder by target there
    (lib/x86_64-pc-linux-gnu), which Debian does not install; its runtime
    lies in lib/linux, where -print-file-name finds it, as clang 14's."""
    processor = asked(clang, "-dumpmachine").split("-")[0]
    found = pathlib.Path(asked(clang, f"-print-file-name=libclang_rt.asan-{processor}.so"))
    # Where it finds no such file, clang prints the name as it was given.
    return found.parent if found.is_absolute() else None


def runtime_link_options(runtime):
    """The link to the sanitizers' runtime as a shared library, found in the
    folder runtime when a program starts, by gold where it is installed."""
    return [*gold(), "-shared-libasan", f"-Wl,-rpath,{runtime}"]


def sanitized_build(clang, runtime):
    """clang, with only what runs the copy's code under the sanitizers (the
    checks never link 1.cpp), linked to their runtime in the folder runtime."""
    # A compile that fails is not preprocessed again for a bug report: a copy
    # that made clang++ run out of memory would have it do so twice.
    return Build(f"sanitize-copy-{pathlib.Path(clang).name}", "clang",
                 (f"-DCMAKE_CXX_COMPILER={clang}", "-DSANITIZE_COPY=ON", "-DOPTIMISE_CHECKS=ON",
                  "-DCMAKE_CXX_FLAGS=-fno-crash-diagnostics",
                  f"-DCMAKE_EXE_LINKER_FLAGS={' '.join(runtime_link_options(runtime))}"))


@dataclasses.dataclass(frozen=True)
class Suite:
    build: Build
    template: pathlib.Path
    tests: tuple  # the tests every copy must run, from the template
    shown: bytes  # ctest's list of them in JSON: each one's command and properties
    sanitized: bool


@dataclasses.dataclass(frozen=True)
class Suites:
    plain: Suite
    sanitized: Suite | None
    why_not_sanitized: str


def work_folder(work, shard):
    return work if shard is None else work / f"shard-{shard[0]}-of-{shard[1]}"


def grading_locked(work):
    """The lock of a grading in work, which another one running there holds."""
    def refused():
        raise TemplateError(f"another grading is running in {work}")

    return locked(work / "lock", refused)


def configure(tree, build, output, log):
    """tree/build configured as build says, made anew unless its last
    configure, kept in tree/configured-with, was the same and succeeded."""
    command = ["cmake", "--preset", build.preset, *build.options, "-S", str(tree), "-B", str(tree / "build")]
    stamp = tree / "configured-with"
    said = "\0".join(command)
    if (tree / "build" / "build.ninja").exists() and stamp.exists() and stamp.read_text() == said:
        return
    stamp.unlink(missing_ok=True)
    shutil.rmtree(tree / "build", ignore_errors=True)
    if subprocess.run(command, stdout=output, stderr=subprocess.STDOUT, check=False).returncode != 0:
        raise TemplateError(f"the tree does not configure: {log}")
    stamp.write_text(said)


def build_tree(tree, build, targets=suite.TARGETS):
    """tree laid with the committed 1.cpp, configured as build says at its own
    path and its targets built."""
    suite.lay_tree(tree)
    suite.lay_committed(tree)
    log = tree / "build.log"
    with open(log, "wb") as output:
        configure(tree, build, output, log)
        built = subprocess.run(["cmake", "--build", tree / "build", "--target", *targets],
                               stdout=output, stderr=subprocess.STDOUT, check=False)
    if built.returncode != 0:
        raise TemplateError(f"the committed 1.cpp does not build: {log}")


def names_of(shown):
    return tuple(test["name"] for test in json.loads(shown)["tests"])


def made_suite(build, tree, sanitized):
    build_tree(tree, build)
    shown = suite.shown_tests(tree / "build")
    return Suite(build, tree, names_of(shown), shown, sanitized)


def packages(clang):
    """The Debian packages of clang and of its sanitizers' runtime: clang++-19
    is clang-19's, its runtime libclang-rt-19-dev's."""
    version = re.search(r"-[0-9]+$", pathlib.Path(clang).name)
    suffix = version.group(0) if version else ""
    return f"clang{suffix}", f"libclang-rt{suffix}-dev"


def first_line(text):
    lines = text.decode(errors="replace").strip().splitlines()
    return lines[0] if lines else ""


def loader_error(text):
    """The loader's words in text on a program that could not start, named
    without its folder; or ""."""
    found = LOADER_ERROR.search(text)
    return ": ".join(found.groups()) if found else ""


@functools.cache
def why_no_sanitizers(clang=CLANG):
    """Why clang cannot build a program under the sanitizers, linked to their
    runtime as the pass under them links a copy's, that then runs; or ""."""
    compiler, runtime_package = packages(clang)
    try:
        runtime = runtime_folder(clang)
    except FileNotFoundError:
        return f"{clang} is not installed (Debian package {compiler})"
    except subprocess.CalledProcessError:
        return f"{clang} does not say which processor it builds for, or where its runtime lies"
    if runtime is None:
        return f"{clang} has no sanitizer runtime (Debian package {runtime_package})"
    with tempfile.TemporaryDirectory() as folder:
        probe = pathlib.Path(folder) / "probe"
        built = subprocess.run([clang, SANITIZER_FLAGS, *runtime_link_options(runtime), "-x", "c++", "-", "-o", probe],
                               input=b"int main() { return 0; }\n", capture_output=True, check=False)
        if built.returncode != 0:
            return (f"{clang} cannot link a program under the sanitizers (Debian package {runtime_package}): "
                    + first_line(built.stderr))
        ran = subprocess.run([probe], capture_output=True, env={}, check=False)
    if ran.returncode != 0:
        said = loader_error(ran.stderr.decode(errors="replace")) or first_line(ran.stderr)
        return f"a program that {clang} links under the sanitizers does not start: {said or f'status {ran.returncode}'}"
    return ""


def linking(build, checks_of):
    """build, linking the checks' code that the tree checks_of(build) of the
    same build compiled, when checks_of is given."""
    if checks_of is None:
        return build
    return dataclasses.replace(build, options=(*build.options, f"-DCHECKS_BUILT={checks_of(build) / 'build'}"))


def sanitized_suite(clang, where, checks_of):
    """The template of the pass under the sanitizers built with clang, and
    why there is none where it cannot be built."""
    why = why_no_sanitizers(clang)
    if why:
        return None, why
    build = sanitized_build(clang, runtime_folder(clang))
    try:
        return made_suite(linking(build, checks_of), where(build), True), ""
    except TemplateError as error:
        return None, f"{clang} does not build the committed 1.cpp under them: {error}"


def suites(work=WORK, tree_of=None, checks_of=None, clang=CLANG):
    """The template of each build in work, built if need be, under a lock
    that the shards of a class share; tree_of(build) names another tree to
    build, and checks_of(build) a built tree whose checks' code it links.
    clang builds the pass under the sanitizers."""
    shared = tree_of is None
    with locked(work / "template.lock") if shared else contextlib.nullcontext():
        where = tree_of or (lambda build: work / ("template" if build == PLAIN else f"template-{build.name}"))
        plain = made_suite(linking(PLAIN, checks_of), where(PLAIN), False)
        sanitized, why = sanitized_suite(clang, where, checks_of)
    return Suites(plain, sanitized, why)


@dataclasses.dataclass(frozen=True)
class Worker:
    """Where a worker grades: its own folder and, unconfined, its own trees."""
    folder: pathlib.Path
    suites: Suites | None = None


def worker_trees(work, count, confined, clang=CLANG):
    """The workers' folders; unconfined, each with trees of its own, which
    link the checks' code that the first worker's compiled."""
    workers = []
    first = work / "worker-0"
    for index in range(count):
        folder = work / f"worker-{index}"
        folder.mkdir(parents=True, exist_ok=True)
        own = None
        if not confined:
            own = suites(tree_of=lambda build, folder=folder: folder / build.name,
                         checks_of=None if index == 0 else lambda build: first / build.name, clang=clang)
        workers.append(Worker(folder, own))
    return workers


def on_workers(workers, items, job):
    """job(item, worker) for each item, in order, each on a worker that no
    other item is using, as many at once as there are workers."""
    free = list(workers)

    def run(item):
        worker = free.pop()
        try:
            return job(item, worker)
        finally:
            free.append(worker)

    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        return list(pool.map(run, items))


def write_new(path, data):
    """data in a file made anew at path, whatever was there."""
    if path.is_dir() and not path.is_symlink():
        raise TemplateError(f"{path} is a folder")
    path.unlink(missing_ok=True)
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644)
    with os.fdopen(descriptor, "wb") as file:
        file.write(data)
