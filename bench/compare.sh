#!/usr/bin/env bash
# Whole runs of tarnova against `fold -s -w 80` on generated programs of
# 64 KB, 1 MB and 10 MB: the median wall time of each over RUNS runs (the
# two taking turns), their ratio, tarnova's peak resident memory, and how the
# 10 MB time grows from the 1 MB one. Each figure is printed with its target
# and PASS or FAIL. A missed target is only reported; the script fails when
# tarnova cannot run, exits non-zero or counts the wrong number of lines.
#
#   bash bench/compare.sh path/to/tarnova        (RUNS=7 by default)
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 TARNOVA_BINARY" >&2
  exit 2
fi
binary=$(realpath "$1")
if [[ ! -x $binary ]]; then
  echo "compare.sh: $1 is not an executable" >&2
  exit 1
fi
here=$(dirname "$(realpath "$0")")
runs=${RUNS:-7}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Targets.
max_fold_ratio=2.0
max_growth=12.0
max_rss_kib=$((8 * 1024))

# name:size pairs; names stay within 8 + 3 characters.
inputs=(P64K.BAS:64K P1M.BAS:1M P10M.BAS:10M)
declare -A lines tarnova_ms fold_ms rss_kib bytes

die() {
  echo "compare.sh: $*" >&2
  exit 1
}

# Milliseconds between two $EPOCHREALTIME readings.
elapsed_ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) * 1000 }'; }

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Everything below runs in the work folder, where the programs are.

# One batch run on the answers for `name`, the transcript to $2. Fails the
# script on a non-zero exit.
run_tarnova() {
  local name=$1 transcript=$2 status=0
  rm -f OUT.BAS
  "$binary" <"$name.answers" >"$transcript" || status=$?
  [[ $status -eq 0 ]] || die "tarnova exited with status $status on $name"
}

# Peak resident set of one run, in KiB (GNU time's %M where it is there).
peak_rss() {
  local name=$1 status=0
  rm -f OUT.BAS
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f %M -o rss "$binary" <"$name.answers" >/dev/null || status=$?
  else
    # No GNU time: watch the high-water mark of the running program in /proc
    # (getrusage would count the forked interpreter before the exec).
    python3 -c '
import os, subprocess, sys, time
binary = os.path.realpath(sys.argv[2])
answers = sys.stdin.buffer.read()
peak = 0
for attempt in range(5):  # a short run may end before the first look
    child = subprocess.Popen(sys.argv[2:], stdin=subprocess.PIPE)
    child.stdin.write(answers)
    child.stdin.close()
    while child.poll() is None:
        try:
            if os.readlink("/proc/%d/exe" % child.pid) == binary:
                with open("/proc/%d/status" % child.pid) as status:
                    for line in status:
                        if line.startswith("VmHWM:"):
                            peak = max(peak, int(line.split()[1]))
        except OSError:
            pass
        time.sleep(0.0002)
    if child.returncode != 0 or peak > 0:
        break
with open(sys.argv[1], "w") as out:
    print(peak, file=out)
sys.exit(child.returncode)' rss "$binary" <"$name.answers" >/dev/null || status=$?
  fi
  [[ $status -eq 0 ]] || die "tarnova exited with status $status on $name (memory run)"
  tail -n 1 rss
}

cd "$work"
echo "Generating programs..."
for entry in "${inputs[@]}"; do
  name=${entry%%:*}
  size=${entry#*:}
  lines[$name]=$(python3 "$here/generate.py" "$size" "$name")
  bytes[$name]=$(stat -c %s "$name")
  printf '%s\nOUT.BAS\n' "$name" >"$name.answers"
done

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for entry in "${inputs[@]}"; do
  name=${entry%%:*}
  # A first run checks the result before anything is timed.
  run_tarnova "$name" transcript
  grep -Eq "^Total lines +${lines[$name]}\$" transcript ||
    die "tarnova did not report ${lines[$name]} lines for $name: $(tail -n 3 transcript | tr '\n' ' ')"
  [[ -s OUT.BAS ]] || die "no output file for $name"

  t_times=()
  f_times=()
  for ((i = 0; i < runs; i++)); do
    rm -f OUT.BAS
    start=$EPOCHREALTIME
    "$binary" <"$name.answers" >/dev/null || die "tarnova exited with status $? on $name"
    end=$EPOCHREALTIME
    t_times+=("$(elapsed_ms "$start" "$end")")

    start=$EPOCHREALTIME
    fold -s -w 80 "$name" >/dev/null || die "fold failed on $name"
    end=$EPOCHREALTIME
    f_times+=("$(elapsed_ms "$start" "$end")")
  done
  tarnova_ms[$name]=$(median "${t_times[@]}")
  fold_ms[$name]=$(median "${f_times[@]}")
  rss_kib[$name]=$(peak_rss "$name")
done

echo
echo "Machine: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg) (before the timings: $load_before)"
echo "Whole runs, median of $runs (tarnova in batch mode, transcript to /dev/null; fold -s -w 80 to /dev/null)"
printf '%-10s %10s %8s %12s %10s %8s %10s %10s\n' input bytes lines "tarnova ms" "fold ms" ratio "MB/s" "peak RSS"
peak=0
unmeasured=0
for entry in "${inputs[@]}"; do
  name=${entry%%:*}
  ratio=$(awk -v t="${tarnova_ms[$name]}" -v f="${fold_ms[$name]}" 'BEGIN { printf "%.2f", t / f }')
  rate=$(awk -v b="${bytes[$name]}" -v t="${tarnova_ms[$name]}" 'BEGIN { printf "%.1f", b / 1048576 / (t / 1000) }')
  rss_mib=$(awk -v k="${rss_kib[$name]}" 'BEGIN { if (k > 0) printf "%.1f MiB", k / 1024; else print "unknown" }')
  printf '%-10s %10s %8s %12.1f %10.1f %8s %10s %10s\n' "$name" "${bytes[$name]}" "${lines[$name]}" \
    "${tarnova_ms[$name]}" "${fold_ms[$name]}" "$ratio" "$rate" "$rss_mib"
  if ((rss_kib[$name] == 0)); then unmeasured=1; fi
  if ((rss_kib[$name] > peak)); then peak=${rss_kib[$name]}; fi
done

verdict() { awk -v v="$1" -v limit="$2" -v strict="${3:-}" 'BEGIN { ok = strict ? v < limit : v <= limit; print ok ? "PASS" : "FAIL" }'; }

big=P10M.BAS
mid=P1M.BAS
fold_ratio=$(awk -v t="${tarnova_ms[$big]}" -v f="${fold_ms[$big]}" 'BEGIN { printf "%.2f", t / f }')
growth=$(awk -v a="${tarnova_ms[$big]}" -v b="${tarnova_ms[$mid]}" 'BEGIN { printf "%.2f", a / b }')
peak_mib=$(awk -v k="$peak" 'BEGIN { printf "%.2f", k / 1024 }')

echo
echo "Targets"
printf '  %-42s %8s   target <= %-8s %s\n' "10 MB: tarnova time / fold time" "$fold_ratio" "${max_fold_ratio}x" \
  "$(verdict "$fold_ratio" "$max_fold_ratio")"
printf '  %-42s %8s   target <= %-8s %s\n' "linearity: 10 MB time / 1 MB time" "$growth" "${max_growth}x" \
  "$(verdict "$growth" "$max_growth")"
rss_verdict=$(verdict "$peak" "$max_rss_kib" strict)
# A run whose memory could not be seen proves nothing.
if ((unmeasured)); then rss_verdict="FAIL (not measured on every input)"; fi
printf '  %-42s %8s   target <  %-8s %s\n' "tarnova peak RSS (MiB, largest of all runs)" "$peak_mib" "8 MiB" \
  "$rss_verdict"
