#!/usr/bin/env bash
# The command line's speed, each figure the median of RUNS runs taken in
# turns with what it is compared with, in one script run:
#
# - 10 MB: `tarnova BIG.BAS -o OUT.BAS` against `fold -s -w 80 BIG.BAS > out`
#   (target: at most 0.5 x) and against tarnova's own batch mode on the same
#   program (printed, no target);
# - linearity: the 10 MB time against the 1 MB time (at most 12 x);
# - memory: the peak resident set of the 10 MB run against the 1 MB run
#   (growing by at most 256 KiB);
# - a collection: `tarnova -d out` over 1,000 small programs against one
#   `cp` of the same files into a fresh folder on the same file system (at
#   most 2 x).
#
# Every output is checked before anything is timed: the 10 MB output is the
# batch mode's byte for byte, and every program of the collection was
# written. A missed target is only reported (PASS or FAIL); the script
# fails when tarnova cannot run or writes the wrong bytes.
#
#   bash bench/command_line.sh path/to/tarnova        (RUNS=15 by default)
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 TARNOVA_BINARY" >&2
  exit 2
fi
binary=$(realpath "$1")
[[ -x $binary ]] || {
  echo "command_line.sh: $1 is not an executable" >&2
  exit 1
}
here=$(dirname "$(realpath "$0")")
runs=${RUNS:-15}
programs=${PROGRAMS:-1000}

max_fold_ratio=0.5
max_growth=12.0
max_memory_growth_kib=256
max_copy_ratio=2.0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

die() {
  echo "command_line.sh: $*" >&2
  exit 1
}
elapsed_ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) * 1000 }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print v <= limit ? "PASS" : "FAIL" }'; }

# The wall time of one command in milliseconds; a failing command fails the script.
time_ms() {
  local start end
  start=$EPOCHREALTIME
  "$@" || die "failed ($?): $*"
  end=$EPOCHREALTIME
  elapsed_ms "$start" "$end"
}

# Peak resident set of one run in KiB, with GNU time.
peak_kib() {
  [[ -x /usr/bin/time ]] || die "GNU time (/usr/bin/time) is needed for the memory figures"
  /usr/bin/time -f %M -o rss "$@" 2>/dev/null || die "failed: $*"
  tail -n 1 rss
}

# Each timed run writes a new file, the last run's output removed before the
# clock starts, for tarnova and fold alike: replacing an existing file costs
# the file system more than the program (on ext4 the replacement is written
# out at once) and would only blur the comparison.
cli() { "$binary" "$1" -o "$2" 2>/dev/null; }
batch() { printf '%s\nOUT.BAS\n' "$1" | "$binary" >/dev/null; }
fold_to() { fold -s -w 80 "$1" >"$2"; }

echo "Generating programs..."
python3 "$here/generate.py" 10M BIG.BAS >/dev/null
python3 "$here/generate.py" 1M MID.BAS >/dev/null
mkdir collection
python3 - "$programs" <<'EOF'
import random, sys
rng = random.Random(7)
words = ["PRINT", "GOTO", "GOSUB", "IF", "THEN", "FOR", "NEXT", "INPUT", "LET", "DATA"]
for n in range(int(sys.argv[1])):
    lines = []
    for number in range(10, 10 * rng.randint(5, 60), 10):
        body = " ".join(rng.choice(words) + " " + str(rng.randint(0, 999)) for _ in range(rng.randint(1, 12)))
        lines.append("%d %s\r\n" % (number, body))
    with open("collection/prog_%04d.bas" % n, "w", newline="") as f:
        f.write("".join(lines) + "\x1a")
EOF

# The outputs are checked once before the timings.
batch BIG.BAS
cli BIG.BAS CLI.BAS || die "tarnova BIG.BAS -o CLI.BAS failed"
cmp -s OUT.BAS CLI.BAS || die "the command line's output differs from the batch mode's on the 10 MB program"
"$binary" -d out collection/*.bas 2>/dev/null || die "tarnova -d out failed on the collection"
[[ $(find out -type f | wc -l) -eq $programs ]] || die "tarnova -d out did not write all $programs programs"

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
t10=() f10=() b10=() t1=() td=() tc=()
for ((i = 0; i < runs; i++)); do
  rm -f CLI.BAS out.txt OUT.BAS
  t10+=("$(time_ms cli BIG.BAS CLI.BAS)")
  f10+=("$(time_ms fold_to BIG.BAS out.txt)")
  b10+=("$(time_ms batch BIG.BAS)")
  rm -f CLI.BAS
  t1+=("$(time_ms cli MID.BAS CLI.BAS)")
  rm -rf out copy
  td+=("$(time_ms "$binary" -d out collection/*.bas)")
  tc+=("$(time_ms cp -r collection copy)")
done
m_t10=$(median "${t10[@]}")
m_f10=$(median "${f10[@]}")
m_b10=$(median "${b10[@]}")
m_t1=$(median "${t1[@]}")
m_td=$(median "${td[@]}")
m_tc=$(median "${tc[@]}")
rss10=$(peak_kib "$binary" BIG.BAS -o CLI.BAS)
rss1=$(peak_kib "$binary" MID.BAS -o CLI.BAS)

fold_ratio=$(ratio "$m_t10" "$m_f10")
batch_ratio=$(ratio "$m_t10" "$m_b10")
growth=$(ratio "$m_t10" "$m_t1")
memory_growth=$((rss10 - rss1))
copy_ratio=$(ratio "$m_td" "$m_tc")

echo
echo "Machine: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg) (before the timings: $load_before)"
echo "Command line, median of $runs runs each, taken in turns (ms):"
printf '  %-52s %10s\n' "tarnova BIG.BAS -o OUT.BAS (10 MB)" "$m_t10" \
  "fold -s -w 80 BIG.BAS > out (10 MB)" "$m_f10" \
  "tarnova in batch mode on BIG.BAS (10 MB)" "$m_b10" \
  "tarnova MID.BAS -o OUT.BAS (1 MB)" "$m_t1" \
  "tarnova -d out over $programs programs" "$m_td" \
  "cp -r of the same $programs programs" "$m_tc"
printf '  %-52s %10s\n' "peak resident set, 10 MB run (KiB)" "$rss10" "peak resident set, 1 MB run (KiB)" "$rss1"
echo
echo "Targets"
printf '  %-46s %8s   target <= %-8s %s\n' "10 MB: command line / fold" "$fold_ratio" "${max_fold_ratio}x" \
  "$(verdict "$fold_ratio" "$max_fold_ratio")"
printf '  %-46s %8s   %s\n' "10 MB: command line / batch mode" "$batch_ratio" "(no target)"
printf '  %-46s %8s   target <= %-8s %s\n' "linearity: 10 MB time / 1 MB time" "$growth" "${max_growth}x" \
  "$(verdict "$growth" "$max_growth")"
printf '  %-46s %8s   target <= %-8s %s\n' "peak memory growth 1 MB -> 10 MB (KiB)" "$memory_growth" \
  "$max_memory_growth_kib" "$(verdict "$memory_growth" "$max_memory_growth_kib")"
printf '  %-46s %8s   target <= %-8s %s\n' "-d over $programs programs / cp" "$copy_ratio" "${max_copy_ratio}x" \
  "$(verdict "$copy_ratio" "$max_copy_ratio")"
