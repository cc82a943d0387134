# Reads the report of `ctest --output-on-failure` and prints what failed, in
# C's words: the first failed test in full (the call as C writes it, what came
# back and what was expected, or the call it died in), then a line for each
# other failed test. The tests' own C++ expressions are left out: only their
# values and their messages are shown. With brief=1, a line for each failed
# test, the first too. With list=1, only the failed tests, one a line: the
# name, a tab, how it failed.
#   awk [-v brief=1] [-v list=1] -f gallery/failures.awk REPORT

function flush_check() {
    if (checks != 1 || kept) return
    for (i = 1; i <= calls; i++) first[++lines] = call[i]
    for (i = 1; i <= notes; i++) first[++lines] = note[i]
    if (got != "") first[++lines] = "got      " cut(got)
    if (expected != "") first[++lines] = "expected " cut(expected)
    summary = calls > 0 ? call[1] : notes > 0 ? note[1] : got != "" ? "got " cut(got) : ""
    kept = 1
}

function flush_test() {
    if (test == "") return
    if (sanitized != "") how = sanitized
    if (list) { print test "\t" how; test = ""; return }
    flush_check()
    if (died != "") summary = died
    ++failed
    if (failed == 1 && !brief) {
        printf "%s failed (%s)%s:\n", test, how, (checks > 1 ? ", the first of " checks " failed checks" : "")
        for (i = 1; i <= lines; i++) print "  " first[i]
        if (died != "") print "  " died
    } else {
        others[failed] = test " (" how ")" (summary == "" ? "" : ": " cut(summary))
    }
    test = ""
}

# A value cut short: some are the program's whole output, or a sanitizer's.
function cut(value) {
    return length(value) > 100 ? substr(value, 1, 100) "..." : value
}

# A check's message, or the trace that names its call.
function add_note(line) {
    if (checks == 1 && notes < 4) note[++notes] = line
}

function add_call(line) {
    if (checks == 1 && calls < 2) call[++calls] = line
}

# The ctest line that starts a test's output: only a failed one is read.
/ Test +#[0-9]+: / {
    flush_test()
    if (match($0, /\*\*\*[A-Za-z: ]*[A-Za-z]/)) {
        how = substr($0, RSTART + 3, RLENGTH - 3)
        how = how == "Failed" ? "assertion" : how == "Exception: SegFault" ? "segmentation fault" : how
        test = $4; checks = 0; died = ""; state = ""; sanitized = ""; lines = 0; kept = 0; summary = ""
    }
    next
}
test == "" { next }
# A sanitizer's report, even one quoted in a failed check's value, says how
# the test failed.
/ERROR: AddressSanitizer:/ { sanitized = "AddressSanitizer" }
/: runtime error: / && sanitized == "" { sanitized = "UndefinedBehaviorSanitizer" }
# ctest's own lines, and a sanitizer's last one.
/^ +Start +[0-9]+: |^SUMMARY: / { next }

# A failed check, at /path/FILE:LINE.
/^\/.*:[0-9]+: Failure$/ {
    flush_check()
    checks++
    if (checks == 1) { notes = 0; calls = 0; got = ""; expected = ""; sides = 0 }
    state = "check"
    next
}
/^died in / { died = $0; next }
# A sanitizer's own report in the test's output, not one quoted in a value.
/^==[0-9]+==ERROR: AddressSanitizer:|^[^ ]+: runtime error: / && died == "" {
    died = $0; sub(/^==[0-9]+==ERROR: /, "", died); sub(/ on (unknown )?address.*/, "", died); sub(/^.*: runtime error: /, "runtime error: ", died)
    died = died " (the sanitizer's report is below)"
    next
}
/^\[  FAILED  \]|^\[       OK \]/ { state = ""; next }
state == "" || checks > 1 { next }

/^Expected equality of these values:$|^Value of: / { next }
/^With diff:$/ { state = "skip"; next }
/^ +As Text: / { state = "text"; next }
state == "text" { if (/"$/) state = "check"; next }
/^Google Test trace:$/ { state = "trace"; next }
state == "trace" && /^\/.*:[0-9]+: / { sub(/^\/[^ ]*:[0-9]+: /, ""); add_call($0); next }
state == "skip" { next }
/^  Actual: / { sub(/^  Actual: /, ""); got = $0; next }
/^Expected: / { sub(/^Expected: /, ""); expected = $0; next }
# The two sides of EXPECT_EQ(actual, expected): an expression, and then its
# value unless the expression is a literal. Only the values are kept.
/^  [^ ]/ {
    side = substr($0, 3)
    if (++sides == 1) got = side
    else expected = side
    next
}
/^    Which is: / {
    sub(/^    Which is: /, "")
    if (sides == 1) got = $0
    else expected = $0
    next
}
{ add_note($0) }

END {
    flush_test()
    if (list) exit
    shown = brief ? 1 : 2
    if (failed < shown) exit
    print failed - shown + 1 (brief ? "" : " more") " " (failed == shown ? "test" : "tests") " failed:"
    for (i = shown; i <= failed; i++) print "  " others[i]
}
