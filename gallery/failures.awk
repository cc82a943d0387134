# Reads the report of `ctest --output-on-failure` and prints, for each test
# that failed, how it failed and its first failed check in a few lines: where
# it is, the case (the call as a learner would write it), what came back and
# what was expected. A test that died says which case it died on. With
# list=1, only the failed tests, one a line: the name, a tab, how it failed.
#   awk [-v list=1] -f gallery/failures.awk REPORT

function flush_check() {
    if (checks != 1 || reported) return
    for (i = 1; i <= notes; i++) text = text "  " note[i] "\n"
    if (got != "") text = text "  got      " cut(got) "\n"
    if (expected != "") text = text "  expected " cut(expected) "\n"
    reported = 1
}

function flush_test() {
    if (test == "") return
    if (sanitized) how = "AddressSanitizer"
    if (list) { print test "\t" how; test = ""; return }
    flush_check()
    printf "%s (%s)", test, how
    if (checks > 1) printf ", %d checks failed; the first, at %s:", checks, where
    else if (checks == 1) printf ", at %s:", where
    print ""
    printf "%s", text
    if (died != "") print "  " died
    test = ""
}

# A value cut short: some are the program's whole output, or a sanitizer's.
function cut(value) {
    return length(value) > 100 ? substr(value, 1, 100) "..." : value
}

function add_note(line) {
    if (checks == 1 && notes < 4) note[++notes] = line
}

# The ctest line that starts a test's output: only a failed one is read.
/ Test +#[0-9]+: / {
    flush_test()
    if (match($0, /\*\*\*[A-Za-z: ]*[A-Za-z]/)) {
        how = substr($0, RSTART + 3, RLENGTH - 3)
        how = how == "Failed" ? "assertion" : how == "Exception: SegFault" ? "segmentation fault" : how
        test = $4; checks = 0; text = ""; died = ""; state = ""; sanitized = 0
    }
    next
}
test == "" { next }
/ERROR: AddressSanitizer:/ { sanitized = 1 }

# A failed check, at /path/FILE:LINE.
/^\/.*:[0-9]+: Failure$/ {
    flush_check()
    checks++
    if (checks == 1) {
        where = $0; sub(/: Failure$/, "", where); sub(/^.*\//, "", where)
        notes = 0; got = ""; expected = ""; sides = 0; reported = 0
    }
    state = "check"
    next
}
/^died in / { died = $0; next }
# A sanitizer's own report in the test's output, not one quoted in a value.
/^==[0-9]+==ERROR: AddressSanitizer:|^[^ ]+: runtime error: / && died == "" {
    died = $0; sub(/^==[0-9]+==/, "", died); sub(/ on (unknown )?address.*/, "", died)
    died = died " (see the sanitizers' report below)"
    next
}
/^\[  FAILED  \]|^\[       OK \]/ { state = ""; next }
state == "" || checks > 1 { next }

/^Expected equality of these values:$/ { next }
/^With diff:$/ { state = "skip"; next }
/^ +As Text: / { state = "text"; next }
state == "text" { if (/"$/) state = "check"; next }
/^Google Test trace:$/ { state = "trace"; next }
state == "trace" && /^\/.*:[0-9]+: / { sub(/^\/[^ ]*:[0-9]+: /, ""); add_note($0); next }
state == "skip" { next }
# The two sides of EXPECT_EQ(actual, expected): an expression, then its value
# unless the expression is a literal.
/^  [^ ]/ {
    side = substr($0, 3)
    if (++sides == 1) got = side
    else expected = side
    next
}
/^    Which is: / {
    sub(/^    Which is: /, "")
    if (sides == 1) got = got " = " $0
    else expected = expected " = " $0
    next
}
{ add_note($0) }

END { flush_test() }
