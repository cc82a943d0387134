# Bytes per second against string length for each routine and its C library
# counterpart, from the JSON that bench/run writes. Writes SVG to standard output.
# Usage: gnuplot -e "results='build/bench/results.json'" bench/throughput.gp
set terminal svg size 960,720 dynamic font "sans,12" background "white"
set logscale x 4
set logscale y 10
set xrange [12:1400000]
set yrange [0.1:200]
set xtics ("16" 16, "64" 64, "256" 256, "1Ki" 1024, "4Ki" 4096, "16Ki" 16384, "64Ki" 65536, "256Ki" 262144, "1Mi" 1048576)
set xlabel "string length (bytes)"
set ylabel "GB/s"
set key top left
set grid

# Length and GB/s of each median run of one routine, a line each.
series(routine) = sprintf("< jq -r --arg r %s '.benchmarks[] | select(.aggregate_name == \"median\" and (.run_name | startswith($r + \"/\"))) | [(.run_name | split(\"/\")[1]), .bytes_per_second / 1e9] | @tsv' %s", routine, results)

set multiplot layout 2,2 title "Hand-written routines against the C library (median of 5 runs)"
set title "length"
plot series("mystrlen") using 1:2 with linespoints title "mystrlen", \
     series("strlen") using 1:2 with linespoints title "strlen"
set title "copy"
plot series("mystrcpy") using 1:2 with linespoints title "mystrcpy", \
     series("strcpy") using 1:2 with linespoints title "strcpy"
set title "search, character absent"
plot series("mystrchr") using 1:2 with linespoints title "mystrchr", \
     series("strchr") using 1:2 with linespoints title "strchr"
set title "trim, blanks at both ends"
plot series("strip") using 1:2 with linespoints title "strip"
unset multiplot
