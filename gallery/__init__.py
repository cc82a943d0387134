"""The gallery of classic faults: the course of exercises made from them, the
grader of a class, and the checks of those who keep the gallery, behind one
command (command.py, which gallery/run starts). Its modules: command, the
command line; course, the course; grading, a class graded at once, each copy
by verdict, in a sandbox (sandbox), by the driver grade_copy, after the
grader's check of itself (self_check), from templates (templates), into a
gradebook (gradebook), the class read by classfolder; maintainers, the
maintainers' checks; pages, the gallery's pages checked; suite, a learner's tree built, run and read; testrun,
the tests run so that nothing a copy writes decides a verdict; report, what
the tests said; sanitizer, what a sanitizer reported; table, the tables of
faults and edits; common, what they all share."""
