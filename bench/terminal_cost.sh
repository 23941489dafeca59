#!/usr/bin/env bash
# What a run costs the terminal: tarnova edits a generated 64 KB program in a
# private tmux pane of 80 x 25 while the pane's output is logged, and the
# bytes it wrote to the terminal are set against the bytes of the text it
# showed (the transcript of the same run in batch mode). Target: at most 2x,
# which rules out redrawing the screen for every line. The source's name is
# typed a character at a time first, and what each character cost is told
# too. Target: at most 4 bytes, that is the character and no attributes set
# and reset around it.
#
#   bash bench/terminal_cost.sh path/to/tarnova
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 TARNOVA_BINARY" >&2
  exit 2
fi
binary=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
command -v tmux >/dev/null || { echo "terminal_cost.sh: tmux is not installed; skipped"; exit 0; }

work=$(mktemp -d)
socket="$work/tmux.sock"
tmux_() { tmux -S "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

python3 "$here/generate.py" 64K "$work/P64K.BAS" >/dev/null

# The text shown: every row the batch transcript holds.
(cd "$work" && printf 'P64K.BAS\nBATCH.OUT\n' | "$binary" >"$work/transcript.txt")
shown=$(wc -c <"$work/transcript.txt")

tmux_ new-session -d -x 80 -y 25 -s cost \
  "cd '$work' && LANG=C.UTF-8 '$binary'; echo \"EXIT=\$?\" > '$work/status'; sleep 600"
tmux_ pipe-pane -o -t cost "cat >> '$work/terminal.log'"

wait_for() {  # text in the pane, with a deadline
  for _ in $(seq 1 200); do
    tmux_ capture-pane -p -t cost | grep -qF "$1" && return 0
    sleep 0.05
  done
  echo "terminal_cost.sh: timed out waiting for: $1" >&2
  exit 1
}
wait_for "Enter the name of the source Basic program: ?"
# Typing: each character sent on its own once the one before is shown, the
# bytes it cost counted from the log.
sleep 0.2
before=$(wc -c <"$work/terminal.log")
typed="P64K.BAS"
for ((i = 0; i < ${#typed}; i++)); do
  tmux_ send-keys -t cost -l "${typed:i:1}"
  wait_for "Enter the name of the source Basic program: ? ${typed:0:i+1}"
done
sleep 0.2
typing=$(($(wc -c <"$work/terminal.log") - before))
tmux_ send-keys -t cost Enter
wait_for "Enter the name of the output file: ?"
tmux_ send-keys -t cost "TERM.OUT" Enter
for _ in $(seq 1 200); do [[ -s $work/status ]] && break; sleep 0.05; done
[[ $(cat "$work/status" 2>/dev/null) == "EXIT=0" ]] || { echo "terminal_cost.sh: the run did not complete" >&2; exit 1; }
tmux_ pipe-pane -t cost  # stop logging
sleep 0.2
cmp -s "$work/BATCH.OUT" "$work/TERM.OUT" || { echo "terminal_cost.sh: terminal and batch output differ" >&2; exit 1; }

written=$(wc -c <"$work/terminal.log")
ratio=$(awk -v w="$written" -v s="$shown" 'BEGIN { printf "%.2f", w / s }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 2.0) ? "PASS" : "FAIL" }')
per_key=$(awk -v t="$typing" -v n="${#typed}" 'BEGIN { printf "%.1f", t / n }')
key_verdict=$(awk -v k="$per_key" 'BEGIN { print (k <= 4.0) ? "PASS" : "FAIL" }')
echo "terminal: 64 KB program, text shown ${shown} bytes, written to the terminal ${written} bytes"
echo "  terminal bytes / text bytes          ${ratio}   target <= 2.0x   ${verdict}"
echo "  bytes per character typed            ${per_key}    target <= 4      ${key_verdict}"
