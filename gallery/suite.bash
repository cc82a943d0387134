# What gallery/grade builds a learner's suite from, sourced from the top of the
# tree: the same as gallery/suite.py, which the course reads.

# A tree in $1 to build the suite from, all but its 1.cpp. The files keep
# their times, so that a build already there rebuilds only what changed.
lay_tree() {
  mkdir -p "$1"
  cp -r --preserve=timestamps CMakeLists.txt CMakePresets.json README.md tests tools "$1"
}

# What the gallery builds and runs: the program, the copy's process that runs
# its routines, and the tests of its routines and of its run. explore's own tests check its drawings, which any fault in a
# routine changes too.
targets=(1 copy_runner routine_tests guard_page_tests corpus_tests program_tests)
skipped='^Explore\.|_NOT_BUILT$'
