"""What the course says of a build that failed: the compiler's or the linker's
own first error, or that a compile ran out of memory or of processor time."""

import pathlib
import subprocess
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

from gallery import suite  # noqa: E402

# A constant that takes the compiler far longer than a second to work out.
SLOW = """constexpr long spin() { long n = 0; for (long i = 0; i < 4000000000; ++i) n += i % 7; return n; }
constexpr long value = spin();
int main() { return value == 0; }
"""


def said(tmp_path, log):
    tree = suite.Tree(tmp_path)
    tree.log.write_text(log)
    return tree.build_error()


def test_a_compile_stopped_by_its_limit_on_processor_time_ran_out_of_time(tmp_path):
    (tmp_path / "slow.cpp").write_text(SLOW)
    compiled = subprocess.run(["prlimit", "--cpu=1:5", "g++", "-std=c++20", "-fconstexpr-loop-limit=2147483647",
                               "-fconstexpr-ops-limit=9223372036854775807", "-c", "slow.cpp", "-o", "/dev/null"],
                              cwd=tmp_path, capture_output=True, text=True, check=False)
    assert compiled.returncode != 0
    assert said(tmp_path, compiled.stderr).startswith("The build ran out of time: ")


@pytest.mark.parametrize("line", [
    "cc1plus: out of memory allocating 336 bytes after a total of 312805088 bytes",
    "virtual memory exhausted: Cannot allocate memory",
    "g++: fatal error: Killed signal terminated program cc1plus",
    "LLVM ERROR: out of memory",
])
def test_a_compiler_out_of_memory_is_said_to_be(tmp_path, line):
    assert said(tmp_path, f"[1/4] Building CXX object 1.cpp.o\nFAILED: 1.cpp.o\n{line}\nninja: build stopped\n") \
        == f"The build ran out of memory: {line}\n"


def test_a_link_error_shows_the_linkers_own_lines_not_only_collect2s(tmp_path):
    log = ("FAILED: 1\n: && /usr/bin/g++ -o 1 1.cpp.o && :\n"
           "/usr/bin/ld: CMakeFiles/1.dir/1.cpp.o: in function `main':\n"
           "1.cpp:80: multiple definition of `main'; other.o:other.cpp:3: first defined here\n"
           "collect2: error: ld returned 1 exit status\nninja: build stopped: subcommand failed.\n")
    assert said(tmp_path, log) == ("/usr/bin/ld: CMakeFiles/1.dir/1.cpp.o: in function `main':\n"
                                   "1.cpp:80: multiple definition of `main'; other.o:other.cpp:3: first defined here\n"
                                   "collect2: error: ld returned 1 exit status\n")
