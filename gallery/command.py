"""The gallery's one command, gallery/run, and its one parser: the course,
whose forms need no subcommand, and the subcommands grade (gallery/grade),
maintain (gallery/maintain), remake and report."""

import argparse
import os
import signal
import subprocess
import sys

from . import course, grading, maintainers, remake, report, table, templates
from .common import ROOT, Misuse, Refusal

COURSE = """\
gallery/run                    the course: each exercise, how far you are, what to type next
gallery/run --exercise [N]     exercise N, or the next one not fixed: your copy, and what the tests say
gallery/run --watch [N]        the same, again each time you save your copy; once fixed, the next
gallery/run --hint [N]         the next hint for exercise N, or for the one you are on
gallery/run --answer N         exercise N's fault, and how your copy differs
gallery/run --reset [N]        starts exercise N, or the whole course, over
--all, with --exercise:        the whole report: every failed check of every failed test
--log, with --exercise:        the failed tests' raw output, not the report
gallery/run --help             this list
gallery/run --grade DIR [--json FILE] [--clang CLANG] [--unconfined]
                               each *.cpp in DIR tested as a learner's 1.cpp, a line each (gallery/grade);
                               --clang names the clang++ of the pass under the sanitizers (clang++-19)
gallery/run grade --help       the grader's every option; maintain --help, the maintainers' checks;
                               report --help, the report on a folder of results; remake --help,
                               what remakes every file that quotes 1.cpp
"""
MODES = {
    "exercise": "exercise N, or the next one not fixed: your copy, and what the tests say",
    "watch": "the same, again each time you save your copy; once fixed, the next",
    "hint": "the next hint for exercise N, or for the one you are on",
    "answer": "exercise N's fault, and how your copy differs",
    "reset": "starts exercise N, or the whole course, over",
}
GRADING = ("--json", "--clang", "--unconfined")
MAINTAINERS = ("--table", "--view", "--sanitize")
# What each subcommand's messages start with.
SPEAKERS = {"course": "gallery", "maintain": "gallery", "grade": "gallery/grade", "remake": "gallery/run remake",
            "report": "report"}


class Parser(argparse.ArgumentParser):
    """A parser whose errors are Misuse, with the usage to show with them:
    shown_on_misuse, or argparse's own."""

    def __init__(self, *arguments, shown_on_misuse=None, **options):
        super().__init__(*arguments, allow_abbrev=False, **options)
        self.shown_on_misuse = shown_on_misuse

    def error(self, message):
        raise Misuse(message, self.shown_on_misuse or self.format_usage())


def course_parser(commands):
    parser = commands.add_parser("course", prog="gallery/run", shown_on_misuse=COURSE, description=COURSE,
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 help="the course, a learner's; gallery/run takes it when no subcommand is named")
    modes = parser.add_mutually_exclusive_group()
    for mode, said in MODES.items():
        modes.add_argument(f"--{mode}", dest="mode", action="store_const", const=mode, help=said)
    shown = parser.add_mutually_exclusive_group()
    shown.add_argument("--all", dest="shown", action="store_const", const="all", default="report",
                       help="with --exercise: the whole report, every failed check of every failed test")
    shown.add_argument("--log", dest="shown", action="store_const", const="log",
                       help="with --exercise: the failed tests' raw output, not the report")
    parser.add_argument("wanted", nargs="?", metavar="N", help="an exercise's number")
    parser.set_defaults(mode="course")


def grade_parser(commands):
    parser = commands.add_parser("grade", prog="gallery/grade", description=grading.__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 help="grades a class at once, a line each copy")
    parser.add_argument("class_folder", nargs="?", metavar="DIR", help="the class: each *.cpp in it is graded "
                                                                       "as a learner's 1.cpp")
    parser.add_argument("--json", metavar="FILE", dest="gradebook_path",
                        help="also writes the gradebook: an object a file, with its verdict and facts, "
                             "and the summary")
    parser.add_argument("--csv", metavar="FILE",
                        help="also writes a row a copy for a spreadsheet: file, verdict, score, a column a "
                             "routine, and its first failure")
    parser.add_argument("--junit", metavar="FILE",
                        help="also writes JUnit XML, which a CI system shows: a test suite a copy, a test case "
                             "a check")
    parser.add_argument("--results", metavar="DIR",
                        help="also writes in DIR, made if need be, a results file a copy, as a hosted "
                             "autograding service reads from its test runner: NAME.json, NAME as in "
                             "copies/NAME of the work folder")
    parser.add_argument("--work", metavar="FOLDER",
                        help="where the templates are built and what each copy left is kept (build/grade of "
                             "the tree by default): a tree on a read-only system grades with a folder of its own")
    parser.add_argument("--clang", metavar="CLANG", default=templates.CLANG,
                        help="the clang++ that builds the pass under the sanitizers (clang++ by default), "
                             "such as clang++-19")
    parser.add_argument("--seed", metavar="N",
                        help="the seed of the checks' random calls for every copy, to grade a class again with "
                             "the calls of another grading (a new seed for each copy by default, kept in its "
                             "status.json)")
    parser.add_argument("--unconfined", action="store_true",
                        help="runs the copies without a sandbox, where bubblewrap cannot start one")
    parser.add_argument("--shard", metavar="K/N", help="grades the Kth of N shards of the class (every Nth "
                                                       "file, from the Kth)")
    parser.add_argument("--feedback", metavar="DIR",
                        help="also writes a page for each copy into DIR/copies, which a browser opens from the "
                             "disk: its verdict, each check, and the walk of each routine's first failing call on "
                             "the copy's code; and DIR/index.html, the class by routines, each cell a link to "
                             "a copy's page (a shard's, DIR/index-K-of-N.html); of what it wrote there before, "
                             "it removes what is not the class's, and writes over no file it did not write")
    parser.add_argument("--merge", nargs="+", metavar=("FILE", "SHARD.json"),
                        help="joins the gradebooks of all N shards of a class into FILE, and prints its lines; "
                             "with --csv, --junit or --results, writes the class's in them too, and with --feedback "
                             "DIR, where the shards wrote their pages, the class's table DIR/index.html; no class "
                             "is graded")


def maintain_parser(commands):
    parser = commands.add_parser("maintain", prog="gallery/maintain", description=maintainers.__doc__,
                                 help="the checks of those who keep the gallery")
    modes = parser.add_mutually_exclusive_group()
    modes.add_argument("--table", action="store_true",
                       help="the table of the faults the suite catches; with --sanitize, of those only the "
                            "sanitizers catch")
    modes.add_argument("--view", metavar="N",
                       help="exercise N's first report on a fresh copy, as a learner sees it")
    parser.add_argument("--sanitize", action="store_true",
                        help="with --table or NAME: the suite of the sanitize preset")
    parser.add_argument("name", nargs="?", metavar="NAME",
                        help="one fault by its name: its change, and what the tests say")


def remake_parser(commands):
    parser = commands.add_parser("remake", prog="gallery/run remake", description=remake.__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 help="remakes every file that quotes 1.cpp or what its build prints")
    parser.add_argument("--build", metavar="DIR", default="build/maintain",
                        help="the tree of the maintain preset that builds explore's tests (build/maintain "
                             "by default)")
    parser.add_argument("--no-gallery", action="store_true",
                        help="leaves out the gallery's tables and views, which gallery/test-pages checks")
    parser.add_argument("--no-pictures", action="store_true",
                        help="leaves out the page's pictures, which need Chromium and Firefox ESR")


def report_parser(commands):
    parser = commands.add_parser("report", prog="gallery/run report", description=report.__doc__,
                                 help="what the tests said, from a folder of results",
                                 epilog="Without --brief, --list, --oneline, --watch, --outputs or --whole: the report, the "
                                        "first failed test in full and a line for each other one. Exits 2 when "
                                        "RESULTS holds no readable results.")
    parser.add_argument("results", metavar="RESULTS", help="the results folder of one run of the tests")
    modes = parser.add_mutually_exclusive_group()
    modes.add_argument("--brief", action="store_true",
                       help="a line for each failed test, the first too, rather than the first in full")
    modes.add_argument("--list", action="store_true", help="each failed test: its name, a tab, how it failed")
    modes.add_argument("--oneline", action="store_true",
                       help='"passed", or the first failed test and check in one line, cut at a word near '
                            "160 characters")
    modes.add_argument("--watch", metavar="EXPLORE", default="",
                       help='"To watch that call: EXPLORE ARGUMENTS" for the first failed test the report shows, '
                            "when it names explore's arguments and EXPLORE is a program; else nothing")
    modes.add_argument("--outputs", action="store_true", help="the whole output of every failed test")
    modes.add_argument("--whole", action="store_true",
                       help="every failed test with every failed check, those not named for the fault last")
    parser.add_argument("--json", action="store_true",
                        help="with --oneline: its facts as one JSON object: status, test, how, call, checked, "
                             "got, expected, line (how the copy's process ended, in words) and oneline")
    parser.add_argument("--named", default="", metavar='"TEST..."',
                        help="the tests named for the fault: any other failed test may have failed by bytes "
                             "the fault leaves unset, and is shown apart (with none of the named failing, all "
                             "are shown alike)")
    parser.add_argument("--only-named", action="store_true",
                        help="leaves those other tests out, for a report that is the same on every run")
    parser.add_argument("--previous", default="", metavar="DIR",
                        help="the results of the run before: which tests newly fail or newly pass")
    parser.add_argument("--width", type=int, default=100, metavar="N",
                        help="the widest line; longer ones are wrapped at a space or cut at one")
    parser.add_argument("--log", default="", metavar="WHERE", help="where the whole report is, said when a "
                                                                   "line is cut or a test not listed")
    parser.add_argument("--most", type=int, default=0, metavar="N",
                        help="names at most N failed tests, the first among them, and counts the others; those "
                             "that may not fail on every run in a line of their own")


def parser():
    """The one parser, and its subparsers by name, one a subcommand."""
    found = Parser(prog="gallery/run", description=__doc__)
    commands = found.add_subparsers(dest="command", required=True, metavar="COMMAND")
    for made in (course_parser, grade_parser, maintain_parser, remake_parser, report_parser):
        made(commands)
    return found, commands.choices


def subcommand_of(arguments):
    """The arguments with their subcommand first: today's forms of the
    course name none, and --grade first is grade."""
    if arguments[:1] == ["--grade"]:
        return ["grade", *arguments[1:]]
    if arguments[:1] and arguments[0] in SPEAKERS:
        return arguments
    return ["course", *arguments]


def misplaced(options, extras):
    """Misuse for the arguments that no option of the subcommand took."""
    if options.command != "course":
        return Misuse(f"unrecognized arguments: {' '.join(extras)}")
    argument = extras[0]
    if argument == "--grade":
        return Misuse("--grade comes first: gallery/run --grade DIR ...", COURSE)
    if argument in GRADING:
        return Misuse("--json, --clang and --unconfined go with --grade", COURSE)
    if argument in MAINTAINERS:
        return Misuse(f"{argument} is for those who keep the gallery: gallery/maintain {argument}", COURSE)
    if argument.startswith("-"):
        return Misuse(f"unknown option {argument}", COURSE)
    return Misuse(f"one at a time: {options.wanted} or {argument}?", COURSE)


def run_course(options):
    wanted = options.wanted
    if options.mode == "answer" and wanted is None:
        raise Misuse("--answer needs an exercise's number", COURSE)
    if options.mode == "course" and wanted is not None:
        if not wanted.isdigit():
            raise Misuse(f"{wanted}: a fault by its name is for those who keep the gallery: "
                         f"gallery/maintain {wanted}", COURSE)
        # A number alone would give an exercise's answer away.
        print(f"gallery: {wanted} is an exercise's number: gallery/run --exercise {wanted} takes it.",
              file=sys.stderr)
        return 2
    commands = {
        "course": course.course,
        "exercise": lambda: course.exercise(wanted, options.shown),
        "watch": lambda: course.watch(wanted),
        "hint": lambda: course.hint(wanted),
        "answer": lambda: course.answer(wanted),
        "reset": lambda: course.reset(wanted),
    }
    os.chdir(ROOT)
    sys.stdout.reconfigure(line_buffering=True)
    return commands[options.mode]()


def run_grade(options):
    if options.merge is not None:
        if options.class_folder is not None or len(options.merge) < 2:
            raise Misuse("--merge FILE SHARD.json... takes the gradebooks of the shards, and no class")
        book = grading.merge(options.merge[0], options.merge[1:], feedback_folder=options.feedback,
                             **formats_of(options))
    else:
        if options.class_folder is None:
            raise Misuse("the class's folder is missing: gallery/grade DIR")
        book = grading.graded_class(grading.options(
            options.class_folder, gradebook_path=options.gradebook_path, work=options.work, clang=options.clang,
            seed=options.seed, shard=options.shard, unconfined=options.unconfined, feedback_folder=options.feedback,
            **formats_of(options)))
    sys.stdout.write(grading.gradebook.printed(book))
    return 0


def formats_of(options):
    return {"csv": options.csv, "junit": options.junit, "results": options.results}


def run_maintain(options):
    if options.view is not None and options.name is not None:
        raise Misuse(f"one at a time: {options.view} or {options.name}?")
    if not options.table and options.view is None and options.name is None:
        raise Misuse("nothing to do: gallery/maintain --help lists what it does")
    preset = "sanitize" if options.sanitize else None
    os.chdir(ROOT)
    sys.stdout.reconfigure(line_buffering=True)
    if options.table:
        maintainers.print_table(preset or "test")
    elif options.view is not None:
        maintainers.view(options.view)
    else:
        maintainers.show(options.name, preset)
    return 0


def run_remake(options):
    os.chdir(ROOT)
    sys.stdout.reconfigure(line_buffering=True)
    remake.remake(options.build, with_gallery=not options.no_gallery, with_pictures=not options.no_pictures)
    return 0


def run_report(options):
    if options.json and not options.oneline:
        raise Misuse("--json goes with --oneline")
    asked = vars(options).copy()
    for name in ("command", "results"):
        del asked[name]
    try:
        sys.stdout.write(report.written(options.results, report.Asked(**asked)))
    except report.Unreadable as error:
        print(f"report: {error}", file=sys.stderr)
        return 2
    return 0


RUN = {"course": run_course, "grade": run_grade, "maintain": run_maintain, "remake": run_remake,
       "report": run_report}


def main(arguments):
    """gallery/run with arguments: its exit status."""
    # A reader that goes, as head does, ends the command as it ends any Unix tool.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    arguments = subcommand_of(arguments)
    speaker = SPEAKERS[arguments[0]]
    whole, subparsers = parser()
    try:
        options, extras = whole.parse_known_args(arguments)
        if extras:
            raise misplaced(options, extras)
        return RUN[options.command](options)
    except Misuse as misuse:
        print(f"{speaker}: {misuse}", file=sys.stderr)
        sys.stderr.write(misuse.usage or subparsers[arguments[0]].format_usage())
        return 2
    except (Refusal, table.TableError, subprocess.SubprocessError) as refusal:
        print(f"{speaker}: {refusal}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
