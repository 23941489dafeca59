#!/usr/bin/env bash
# The speed targets, each printed beside its figure, from one interleaved run
# of whole processes: every round runs each measure once and what it is set
# against right after it, RUNS rounds, and each figure is a ratio of medians.
# The work folder is made beside the binary (the build folder, on disk), and
# every timed output is a new file; before each timed command the file
# system is synced, so that no writing left over from the one before is
# counted. Where --no-sync applies it is given, and the same run with syncing
# is measured beside it, against the same reference followed by `sync -f`.
# The large -o runs are given --max-line=0: half the generated lines grow
# past 255 bytes, and their warnings are timed on their own, beside.
#
# A missed target is only reported; the script fails only when tarnova
# cannot run or writes the wrong bytes.
#
#   bash bench/targets.sh path/to/tarnova        RUNS=11 by default;
#   SCALE=smoke: small inputs, for a quick look that everything still runs.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 TARNOVA_BINARY" >&2
  exit 2
fi
binary=$(realpath "$1")
[[ -x $binary ]] || {
  echo "targets.sh: $1 is not an executable" >&2
  exit 1
}
here=$(dirname "$(realpath "$0")")
runs=${RUNS:-11}
scale=${SCALE:-full}

case $scale in
  full)
    early_size=1M   # each source of long unbreakable lines, and the normal one
    unit_size=1M    # the generated program the larger ones repeat
    dialogue_units=10
    big_units=100
    loop_runs=100
    programs=1000
    tree_small=2000
    tree_large=20000
    ;;
  smoke)
    early_size=64K
    unit_size=64K
    dialogue_units=4
    big_units=16
    loop_runs=10
    programs=50
    tree_small=200
    tree_large=2000
    ;;
  *)
    echo "targets.sh: SCALE is full or smoke, not $scale" >&2
    exit 2
    ;;
esac

work=$(mktemp -d "$(dirname "$binary")/bench-targets.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
case $(df --output=fstype . | tail -n 1) in
  tmpfs | ramfs) echo "targets.sh: $work is in memory, not on a disk: the figures of writing mean little" >&2 ;;
esac

die() {
  echo "targets.sh: $*" >&2
  exit 1
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1048576 }'; }

# ---------------------------------------------------------------- inputs
echo "Generating the inputs ($scale)..."

python3 "$here/generate.py" "$unit_size" UNIT.BAS >unit.lines
# A program of `units` copies of the generated one, one Ctrl-Z at the end.
repeat_unit() {
  local units=$1 out=$2
  head -c -1 UNIT.BAS >unit.body
  : >"$out"
  for ((u = 0; u < units; u++)); do cat unit.body >>"$out"; done
  printf '\032' >>"$out"
  rm unit.body
}
repeat_unit "$dialogue_units" DLG.BAS
repeat_unit "$big_units" BIG.BAS
dialogue_lines=$(($(cat unit.lines) * dialogue_units))
printf 'DLG.BAS\nDLG.OUT\n' >dialogue.answers
python3 "$here/generate.py" 1K SMALL.BAS >/dev/null
python3 "$here/generate.py" "$early_size" NORMAL.BAS >/dev/null

# Lines whose only break point comes early: after "A$ =" a literal of 3,000
# or 9,000 bytes, or after "X =" a name of 9,000 letters and digits, each
# source about as large as the normal one.
python3 - "$(stat -c %s NORMAL.BAS)" <<'EOF'
import sys
size = int(sys.argv[1])
def source(name, make):
    lines, total, number = [], 0, 0
    while total < size:
        number += 10
        line = make(number)
        lines.append(line)
        total += len(line)
    with open(name, "wb") as out:
        out.write(b"".join(lines) + b"\x1a")
source("LIT3K.BAS", lambda n: b'%d A$ = "%s"\r\n' % (n, b"x" * 3000))
source("LIT9K.BAS", lambda n: b'%d A$ = "%s"\r\n' % (n, b"x" * 9000))
source("NAME9K.BAS", lambda n: b"%d X = %s\r\n" % (n, b"ABC123" * 1500))
EOF

# Small programs, as a collection (one folder) and as trees of folders.
python3 - "$programs" "$tree_small" "$tree_large" <<'EOF'
import os, random, sys
rng = random.Random(7)
words = ["PRINT", "GOTO", "GOSUB", "IF", "THEN", "FOR", "NEXT", "INPUT", "LET", "DATA"]
def program(longest):
    lines = []
    for number in range(10, 10 * rng.randint(2, longest), 10):
        body = " ".join(rng.choice(words) + " " + str(rng.randint(0, 999)) for _ in range(rng.randint(1, 12)))
        lines.append("%d %s\r\n" % (number, body))
    return "".join(lines) + "\x1a"
def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="") as f:
        f.write(text)
for n in range(int(sys.argv[1])):
    write("collection/prog_%04d.bas" % n, program(60))
for name, count in (("tree_small", int(sys.argv[2])), ("tree_large", int(sys.argv[3]))):
    # Folders of 100 programs, ten to a parent folder.
    for n in range(count):
        write("%s/d%02d/d%03d/p%05d.bas" % (name, n // 1000, n // 100, n), program(12))
EOF

# ---------------------------------------------------------------- checks
# Every output is checked once before anything is timed.
"$binary" <dialogue.answers >transcript.txt || die "the dialogue failed on DLG.BAS"
grep -Eq "^Total lines +$dialogue_lines\$" transcript.txt ||
  die "the dialogue did not report $dialogue_lines lines: $(tail -n 3 transcript.txt | tr '\n' ' ')"
"$binary" --no-sync DLG.BAS -o CLI.OUT 2>/dev/null || die "tarnova DLG.BAS -o CLI.OUT failed"
cmp -s DLG.OUT CLI.OUT || die "-o and the dialogue wrote different bytes for DLG.BAS"
for source in LIT3K NAME9K LIT9K NORMAL; do
  "$binary" --plain --no-sync --max-line=0 "$source.BAS" -o "$source.OUT" || die "tarnova --plain failed on $source.BAS"
  [[ -s $source.OUT ]] || die "no output for $source.BAS"
done
count_check() {
  local out=$1 expected=$2
  [[ $(find "$out" -type f | wc -l) -eq $expected ]] || die "$out does not hold all $expected programs"
}
"$binary" --no-sync -d dout collection/ || die "tarnova -d failed on the collection"
count_check dout "$programs"
"$binary" --no-sync -d tout tree_large/ || die "tarnova -d failed on the tree"
count_check tout "$tree_large"
rm -rf DLG.OUT CLI.OUT ./*.OUT transcript.txt dout tout

# ---------------------------------------------------------------- measures
# clean removes what the last measure wrote and syncs; timed runs one
# command under the clock and adds its milliseconds to the measure's list.
declare -A times
clean() {
  rm -rf "$@"
  sync -f .
}
timed() {
  local name=$1 start end
  shift
  start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || die "failed ($?): $*"
  end=$EPOCHREALTIME
  times[$name]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) * 1000 }') "
}

plain_run() { "$binary" --plain --no-sync --max-line=0 "$1" -o "$2"; }
dialogue() { "$binary" <dialogue.answers >transcript.txt; }
fold_to() { fold -s -w 80 "$1" >"$2"; }
loop_tarnova() { for ((k = 0; k < loop_runs; k++)); do "$binary" "$@" SMALL.BAS -o "loop/t$k.bas"; done; }
loop_fold() { for ((k = 0; k < loop_runs; k++)); do fold -s -w 80 SMALL.BAS >"loop/f$k.txt"; done; }
loop_fold_synced() {
  for ((k = 0; k < loop_runs; k++)); do
    fold -s -w 80 SMALL.BAS >"loop/f$k.txt"
    sync -f "loop/f$k.txt"
  done
}
copy_synced() { cp -r "$1" "$2" && sync -f "$2"; }
cat_to() { cat "$1" >"$2"; }
cat_synced() { cat "$1" >"$2" && sync -f "$2"; }

round() {
  for source in LIT3K LIT9K NAME9K NORMAL; do
    clean "$source.OUT"
    timed "$source" plain_run "$source.BAS" "$source.OUT"
  done
  clean DLG.OUT transcript.txt fold.txt
  timed dialogue dialogue
  clean fold.txt
  timed fold_dialogue fold_to DLG.BAS fold.txt
  clean loop && mkdir loop
  timed loop loop_tarnova --no-sync
  clean loop && mkdir loop
  timed loop_fold loop_fold
  clean loop && mkdir loop
  timed loop_synced loop_tarnova
  clean loop && mkdir loop
  timed loop_fold_synced loop_fold_synced
  clean dout
  timed collection "$binary" --no-sync -d dout collection/
  clean copy
  timed collection_cp cp -r collection copy
  clean dout
  timed collection_synced "$binary" -d dout collection/
  clean copy
  timed collection_cp_synced copy_synced collection copy
  clean dout copy tout
  timed tree "$binary" --no-sync -d tout tree_large/
  clean tout
  timed tree_cp cp -r tree_large tcopy
  clean tcopy big.out cat.out
  timed big "$binary" --no-sync --max-line=0 BIG.BAS -o big.out
  clean
  timed big_replaced "$binary" --no-sync --max-line=0 BIG.BAS -o big.out
  clean big.out
  timed big_warnings "$binary" --no-sync BIG.BAS -o big.out
  clean big.out
  timed cat cat_to BIG.BAS cat.out
  clean cat.out
  timed dd dd if=BIG.BAS of=cat.out bs=64K
  clean cat.out
  timed big_synced "$binary" --max-line=0 BIG.BAS -o big.out
  clean
  timed big_replaced_synced "$binary" --max-line=0 BIG.BAS -o big.out
  clean big.out
  timed cat_synced cat_synced BIG.BAS cat.out
  clean cat.out loop
}

peak_kib() {
  [[ -x /usr/bin/time ]] || {
    echo 0
    return
  }
  rm -rf "$2"
  /usr/bin/time -f %M -o rss "$binary" --no-sync -d "$2" "$1" >/dev/null 2>&1 || die "failed: -d $2 $1"
  rm -rf "$2"
  tail -n 1 rss
}

# The same with every file of the tree named on the command line, as a
# shell's wildcard would give them (one SOURCE each).
peak_kib_named() {
  [[ -x /usr/bin/time ]] || {
    echo 0
    return
  }
  local -a files
  mapfile -t files < <(find "$1" -type f | sort)
  rm -rf "$2"
  /usr/bin/time -f %M -o rss "$binary" --no-sync -d "$2" "${files[@]}" >/dev/null 2>&1 ||
    die "failed: -d $2 with the files of $1"
  rm -rf "$2"
  tail -n 1 rss
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "Timing $runs rounds..."
for ((i = 0; i < runs; i++)); do round; done
# shellcheck disable=SC2086 # each entry holds several figures
for name in "${!times[@]}"; do times[$name]=$(median ${times[$name]}); done
rss_small=$(peak_kib tree_small/ tout)
rss_large=$(peak_kib tree_large/ tout)
rss_named_small=$(peak_kib_named tree_small tout)
rss_named_large=$(peak_kib_named tree_large tout)

# ---------------------------------------------------------------- table
t() { printf '%s' "${times[$1]}"; }
ms() { printf '%.0f' "${times[$1]}"; }
per_byte() { # time per byte of $1 against that of NORMAL
  awk -v a="$(t "$1")" -v sa="$(stat -c %s "$1.BAS")" -v b="$(t NORMAL)" -v sb="$(stat -c %s NORMAL.BAS)" \
    'BEGIN { printf "%.2f", (a / sa) / (b / sb) }'
}
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print v <= limit ? "yes" : "NO" }'; }
row() { printf '%-62s %9s   %-14s %s\n' "$1" "$2" "$3" "$4"; }
target_row() { row "$1" "$2" "<= $3" "$(verdict "$2" "$3")"; }

echo
echo "Machine: $(nproc) CPUs, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg) (before the timings: $load_before)"
echo "Work folder on $(df --output=fstype,source "$work" | tail -n 1 | tr -s ' '); $runs rounds, medians; scale $scale"
echo
row "measure" "figure" "target" "met"
target_row "early break: 3,000-byte literals / normal lines, per byte" "$(per_byte LIT3K)" 2
target_row "early break: 9,000-byte literals / normal lines, per byte" "$(per_byte LIT9K)" 2
target_row "early break: 9,000-byte name after an early break / normal" "$(per_byte NAME9K)" 2
target_row "dialogue, batch, $(mib "$(stat -c %s DLG.BAS)") / fold -s -w 80 to a file" "$(ratio "$(t dialogue)" "$(t fold_dialogue)")" 0.85
target_row "1 KB by -o, $loop_runs runs in a loop / as many folds" "$(ratio "$(t loop)" "$(t loop_fold)")" 1.0
row "  the same with syncing / fold and sync -f each" "$(ratio "$(t loop_synced)" "$(t loop_fold_synced)")" "(beside)" ""
target_row "-d over $programs small programs / cp -r" "$(ratio "$(t collection)" "$(t collection_cp)")" 1.3
row "  the same with syncing / cp -r and sync -f" "$(ratio "$(t collection_synced)" "$(t collection_cp_synced)")" "(beside)" ""
row "-d over a tree of $tree_large files, ms (cp -r: $(ms tree_cp) ms)" "$(ms tree)" "(time)" ""
if ((rss_small > 0)); then
  growth=$((rss_large - rss_small))
  row "  peak memory, $tree_small files / $tree_large files, KiB" "$rss_small/$rss_large" "flat" \
    "$(awk -v g="$growth" 'BEGIN { print g <= 256 ? "yes" : "NO" }') (grows $growth KiB)"
  per_source=$(awk -v g="$((rss_named_large - rss_named_small))" -v n="$((tree_large - tree_small))" \
    'BEGIN { printf "%.0f", g * 1024 / n }')
  row "  the same, each file named: $tree_small / $tree_large SOURCEs, KiB" "$rss_named_small/$rss_named_large" \
    "(printed)" "($per_source bytes a SOURCE)"
else
  row "  peak memory" "unknown" "flat" "(GNU time is not installed)"
fi
target_row "-o on $(mib "$(stat -c %s BIG.BAS)") / cat to a file" "$(ratio "$(t big)" "$(t cat)")" 2.5
row "  the same with syncing / cat and sync -f" "$(ratio "$(t big_synced)" "$(t cat_synced)")" "(beside)" ""
row "  the same / dd bs=64K (a copy through user space)" "$(ratio "$(t big)" "$(t dd)")" "(beside)" ""
row "  with its warnings of long lines / without (--max-line=0)" "$(ratio "$(t big_warnings)" "$(t big)")" "(beside)" ""
row "replacing that output / writing it new, --no-sync ($(ms big_replaced)/$(ms big) ms)" \
  "$(ratio "$(t big_replaced)" "$(t big)")" "(printed)" ""
row "  the same with syncing ($(ms big_replaced_synced)/$(ms big_synced) ms)" \
  "$(ratio "$(t big_replaced_synced)" "$(t big_synced)")" "(printed)" ""
row "idle at the terminal prompt: wake-ups" "-" "none" "(terminal_test.py counts them)"

echo
echo "Medians (ms):"
for name in LIT3K LIT9K NAME9K NORMAL dialogue fold_dialogue loop loop_fold loop_synced loop_fold_synced \
  collection collection_cp collection_synced collection_cp_synced tree tree_cp big big_replaced big_warnings \
  cat dd big_synced big_replaced_synced cat_synced; do
  printf '  %-22s %10s\n' "$name" "$(t "$name")"
done
