# Reads AddressSanitizer's and UndefinedBehaviorSanitizer's reports (in a
# program's standard error, or in a ctest report) and prints each different
# one once, trimmed to what a learner needs: the kind of error, the access,
# the frames in 1.cpp and the one that called into them, and what the address
# lies in or beside.
#   awk -f gallery/sanitizer.awk FILE...

function finish() {
    if (report != "" && !(report in seen)) { seen[report] = 1; printf "%s\n", report }
    report = ""; reading = 0
}

function file_and_line(location) {
    sub(/^.*\//, "", location)
    sub(/:[0-9]+$/, "", location)  # the column
    return location
}

# Only a report's own lines count, not one quoted in a test's failure message.
/^==[0-9]+==ERROR: AddressSanitizer: / {
    finish()
    line = $0
    sub(/^.*ERROR: /, "", line)
    sub(/ on (unknown )?address.*/, "", line)
    report = line "\n"; reading = 1; in_code = 0; called = 0
    next
}
/^[^ ]+: runtime error: / {
    finish()
    line = $0
    sub(/^.*\//, "", line)
    report = "UndefinedBehaviorSanitizer: " line "\n"
    finish()
    next
}
!reading { next }
/^(READ|WRITE) of size [0-9]+/ { line = $0; sub(/ at 0x[0-9a-f]+ thread T[0-9]+/, "", line); report = report "  " line "\n"; next }
# A frame: "#N 0x... in FUNCTION PATH:LINE:COLUMN"; the ones in 1.cpp, then
# the first one outside it, which called in.
/^    #[0-9]+ / && !called {
    location = $NF
    function_name = $0
    sub(/^ +#[0-9]+ 0x[0-9a-f]+ in /, "", function_name)
    sub(/ [^ ]+$/, "", function_name)
    if (location ~ /\/1\.cpp:/) {
        report = report "  in " function_name ", " file_and_line(location) "\n"
        in_code = 1
    } else if (in_code) {
        if (location ~ /\/tests\//) report = report "  called from " function_name ", " file_and_line(location) "\n"
        called = 1
    }
    next
}
/^(Address )?0x[0-9a-f]+ is located/ {
    line = $0
    sub(/^(Address )?0x[0-9a-f]+ /, "", line)
    sub(/ of thread T[0-9]+ at offset/, " at offset", line)
    sub(/ region \[0x[0-9a-f]+,0x[0-9a-f]+\)/, " region", line)
    report = report "  " line "\n"
    next
}
/^ +\[[0-9]+, [0-9]+\) '/ { line = $0; sub(/^ +/, "", line); report = report "    " line "\n"; next }
/^SUMMARY: / { finish() }

END { finish() }
