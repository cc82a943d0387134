"""AddressSanitizer's and UndefinedBehaviorSanitizer's reports (in a program's
standard error, or in a ctest report), each different one once, trimmed to
what a learner needs: the kind of error, the access, the frames in 1.cpp and
the one that called into them, and what the address lies in or beside. The
sanitizers write no other form than this text."""

import re

# Only a report's own lines count, not one quoted in a test's failure message.
ADDRESS_ERROR = re.compile(r"^==[0-9]+==ERROR: AddressSanitizer: ")
UNDEFINED = re.compile(r"^[^ ]+: runtime error: ")
ACCESS = re.compile(r"^(READ|WRITE) of size [0-9]+")
FRAME = re.compile(r"^    #[0-9]+ ")
LOCATED = re.compile(r"^(Address )?0x[0-9a-f]+ is located")
VARIABLE = re.compile(r"^ +\[[0-9]+, [0-9]+\) '")


def file_and_line(location):
    return re.sub(r":[0-9]+$", "", re.sub(r"^.*/", "", location), count=1)


class Reader:
    def __init__(self):
        self.reports = []
        self.report = []
        self.reading = False
        self.in_code = False
        self.called = False

    def finish(self):
        text = "".join(line + "\n" for line in self.report)
        if text and text not in self.reports:
            self.reports.append(text)
        self.report = []
        self.reading = False

    def read(self, line):
        if ADDRESS_ERROR.match(line):
            self.finish()
            kind = re.sub(r" on (unknown )?address.*", "", re.sub(r"^.*ERROR: ", "", line), count=1)
            self.report, self.reading, self.in_code, self.called = [kind], True, False, False
        elif UNDEFINED.match(line):
            self.finish()
            self.report = ["UndefinedBehaviorSanitizer: " + re.sub(r"^.*/", "", line)]
            self.finish()
        elif not self.reading:
            return
        elif ACCESS.match(line):
            self.report.append("  " + re.sub(r" at 0x[0-9a-f]+ thread T[0-9]+", "", line, count=1))
        elif FRAME.match(line):
            if not self.called:
                self.frame(line)
        elif LOCATED.match(line):
            where = re.sub(r"^(Address )?0x[0-9a-f]+ ", "", line, count=1)
            where = re.sub(r" of thread T[0-9]+ at offset", " at offset", where, count=1)
            self.report.append("  " + re.sub(r" region \[0x[0-9a-f]+,0x[0-9a-f]+\)", " region", where, count=1))
        elif VARIABLE.match(line):
            self.report.append("    " + line.lstrip(" "))
        elif line.startswith("SUMMARY: "):
            self.finish()

    # A frame: "#N 0x... in FUNCTION PATH:LINE:COLUMN"; the ones in 1.cpp,
    # then the first one outside it, which called in. The path may hold
    # spaces; a function's name holds no " /", before which the path starts.
    def frame(self, line):
        called = re.sub(r"^ +#[0-9]+ 0x[0-9a-f]+ in ", "", line, count=1)
        function, slash, path = called.partition(" /")
        if slash:
            location = "/" + path
        else:
            location = line.split()[-1]
            function = re.sub(r" [^ ]+$", "", called, count=1)
        if "/1.cpp:" in location:
            self.report.append(f"  in {function}, {file_and_line(location)}")
            self.in_code = True
        elif self.in_code:
            if "/tests/" in location:
                self.report.append(f"  called from {function}, {file_and_line(location)}")
            self.called = True


def reports(text):
    """Each different report in text, once, in order: its lines, each ended by
    a line break."""
    reader = Reader()
    for line in text.splitlines():
        reader.read(line)
    reader.finish()
    return reader.reports
