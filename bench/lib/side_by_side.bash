# Shared by the side-by-side benchmark scripts: quarntool and one or more other
# programs (the peers) run in turn on the same files, one job at a time.
#
# A script sets `name`, defines `ours <pdf> <password>` and, for every peer P
# it names, `peer_P <pdf> <password>`; each sets the array `cmd` to one command
# line (a command, not a shell function, so that its own memory is measured).
# Then it calls
#     side_by_side <repetitions> <peer> [<peer> ...]
# over the sample corpus (encrypted files get the manifest's user password).
# A peer is left out when its program is not installed. A script may define
# `wanted <pdf> <password>`, which fails for files to leave out.
#
# Printed: per file the median time and the peak memory of quarntool and of
# every peer ("-" where the peer failed), then per peer the median time ratio
# (quarntool / peer) and the median and largest ratio to the fastest peer of
# each file, total times, and the median and largest peak memory of each.
# Files quarntool fails on, or every peer fails on, are left out.
#
# `measure <repetitions> <command...>` is also used on its own (bench/scale.sh):
# it prints "<median seconds> <peak KB>" or fails when the command fails
# (without a leading count it runs the command `reps` times, default 3).
#
# The older form of a script, `theirs` (and `theirs2`) with the programs they
# run listed in `peer_programs` and `side_by_side [repetitions]` without peers,
# still works: the two commands are then the peers "theirs" and "theirs2".
# QUARNTOOL overrides the tool's path (default: the RelWithDebInfo tree).
#
# Scratch files (the saved outputs) go to a memory file system (/dev/shm when
# it is there; BENCH_TMP overrides), so that the disk's other traffic stays out
# of the times. quarntool syncs a saved file to its disk before renaming it
# over the target, which the peers do not do: on a disk that is busy that sync
# alone can cost more than a small file's whole save.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
tool=${QUARNTOOL:-build/tools/quarntool}
corpus=../shared/corpus
scratch_root=${BENCH_TMP:-$([ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}

# Exit 3 is qpdf's "succeeded with warnings" (a damaged input): a success.
ok() { [ "$1" -eq 0 ] || [ "$1" -eq 3 ]; }

# Median wall time in seconds over the repetitions (bash's microsecond clock,
# which costs no process of its own inside the timed span) and the peak
# resident memory in KB (/usr/bin/time, from one more run, which also brings
# the file into the page cache).
measure() {
  local reps=${reps:-3} i start end rc m
  if [[ $1 =~ ^[0-9]+$ ]]; then reps=$1; shift; fi
  local scratch
  scratch=$(mktemp -p "$scratch_root")
  rc=0; /usr/bin/time -f "%M" -o "$scratch" "$@" >/dev/null 2>&1 || rc=$?
  m=$(tail -n 1 "$scratch") # after "Command exited with non-zero status 3"
  rm -f "$scratch"
  ok "$rc" || return 1
  local times=()
  for ((i = 0; i < reps; i++)); do
    start=${EPOCHREALTIME/./}
    rc=0; "$@" >/dev/null 2>&1 || rc=$?
    end=${EPOCHREALTIME/./}
    ok "$rc" || return 1
    times+=("$((end - start))")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v m="$m" '
    { t[NR] = $1 }
    END { med = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.4f %d\n", med / 1e6, m }'
}

side_by_side() {
  local reps=${1:-3}
  shift || true
  local peers=() p
  if [ $# -eq 0 ] && declare -F theirs >/dev/null; then
    # The older form: the commands theirs and theirs2 are the peers.
    for p in ${peer_programs:-qpdf}; do
      command -v "$p" >/dev/null || { echo "$name: $p is not installed" >&2; exit 1; }
    done
    peer_theirs() { theirs "$@"; }
    peers=(theirs)
    if declare -F theirs2 >/dev/null; then
      peer_theirs2() { theirs2 "$@"; }
      peers+=(theirs2)
    fi
  fi
  [ $# -gt 0 ] || [ ${#peers[@]} -gt 0 ] || { echo "$name: no peer named" >&2; exit 1; }
  [ -x "$tool" ] || { echo "$name: no $tool (build the default preset first)" >&2; exit 1; }
  [ -f "$corpus/MANIFEST.tsv" ] || { echo "$name: no corpus at $corpus" >&2; exit 1; }
  for p in "$@"; do
    if command -v "$p" >/dev/null; then peers+=("$p"); else echo "$name: $p is not installed, left out" >&2; fi
  done
  [ ${#peers[@]} -gt 0 ] || { echo "$name: none of the peers is installed" >&2; exit 1; }
  work=$(mktemp -d -p "$scratch_root")
  trap 'rm -rf "$work"' EXIT

  printf '%-56s %9s' file quarntool_s
  for p in "${peers[@]}"; do printf ' %9s' "${p:0:7}_s"; done
  printf ' %10s' quarntool_KB
  for p in "${peers[@]}"; do printf ' %10s' "${p:0:7}_KB"; done
  printf '\n'
  : > "$work/rows"
  local file tags passwords user pdf mine theirs t m row times mems any
  while IFS=$'\t' read -r file _ _ _ tags passwords; do
    user=$(printf '%s' "$passwords" | sed -n 's/.*user=\([^ ]*\).*/\1/p')
    pdf="$corpus/pdf/$file"
    if declare -F wanted >/dev/null && ! wanted "$pdf" "$user"; then continue; fi
    ours "$pdf" "$user"
    mine=$(measure "$reps" "${cmd[@]}") || continue
    read -r t m <<< "$mine"
    times="$t"; mems="$m"; any=0
    for p in "${peers[@]}"; do
      "peer_$p" "$pdf" "$user"
      if theirs=$(measure "$reps" "${cmd[@]}"); then
        read -r t m <<< "$theirs"; any=1
      else
        t=-; m=-
      fi
      times+=" $t"; mems+=" $m"
    done
    [ "$any" -eq 1 ] || continue
    printf '%-56s' "${file:0:56}"
    for t in $times; do printf ' %9s' "$t"; done
    for m in $mems; do printf ' %10s' "$m"; done
    printf '\n'
    echo "$times $mems" >> "$work/rows"
  done < <(tail -n +2 "$corpus/MANIFEST.tsv")

  awk -v names="${peers[*]}" '
    function median(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    BEGIN { k = split(names, peer, " ") }
    {
      n++; ot = $1; om = $(k + 2)
      tot += ot; mine_m[n] = om; if (om > mine_max) mine_max = om
      fastest = ""
      for (i = 1; i <= k; i++) {
        t = $(1 + i); m = $(k + 2 + i)
        if (t == "-") continue
        c[i]++; ratio[i, c[i]] = ot / t; total[i] += t
        mem[i, c[i]] = m; if (m > mem_max[i]) mem_max[i] = m
        if (fastest == "" || t < fastest) fastest = t
      }
      fr[n] = ot / fastest; if (fr[n] > worst) worst = fr[n]
    }
    END {
      if (!n) { print "no file handled"; exit 1 }
      printf "files: %d\n", n
      for (i = 1; i <= k; i++) {
        if (!c[i]) { printf "%s: handled no file\n", peer[i]; continue }
        delete r; delete mm
        for (j = 1; j <= c[i]; j++) { r[j] = ratio[i, j]; mm[j] = mem[i, j] }
        printf "median time ratio (quarntool/%s): %.2f over %d files\n", peer[i], median(r, c[i]), c[i]
        printf "peak memory median/largest: %s %d KB / %d KB\n", peer[i], median(mm, c[i]), mem_max[i]
        printf "total time: %s %.2f s\n", peer[i], total[i]
      }
      printf "ratio to the fastest peer per file: median %.2f, largest %.2f\n", median(fr, n), worst
      printf "total time: quarntool %.2f s\n", tot
      printf "peak memory median/largest: quarntool %d KB / %d KB\n", median(mine_m, n), mine_max
    }' "$work/rows"
}

# The GUI benches (gui_open.sh, gui_save.sh) drive the program through its
# test driver.

# A scratch folder in $work, removed on exit, holding the program's profile
# (its data, settings and cache folders) for a run offscreen.
gui_scratch() {
  work=$(mktemp -d -p "$scratch_root")
  trap 'rm -rf "$work"' EXIT
  export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
  export QT_QPA_PLATFORM=offscreen
}

# Fills files and users (the manifest's user password, or empty) with the
# sample corpus's PDFs, the first $1 of them when $1 > 0.
driver_corpus_files() {
  local limit=$1 file passwords pdf
  files=() users=()
  while IFS=$'\t' read -r file _ _ _ _ passwords; do
    pdf=$corpus/pdf/$file
    [ -f "$pdf" ] || continue
    files+=("$pdf")
    users+=("$(printf '%s' "$passwords" | sed -n 's/.*user=\([^ ]*\).*/\1/p')")
    [ "$limit" -gt 0 ] && [ "${#files[@]}" -ge "$limit" ] && break
  done < <(tail -n +2 "$corpus/MANIFEST.tsv")
  # Without a limit the loop's last test is false: not a failure.
  return 0
}

# Runs the program on a driver script: each answer line with the
# microseconds since the one before, into the file $3.
driver_timed() {
  local program=$1 script=$2 out=$3
  QUARN_TEST_DRIVER=$script "$program" 2>/dev/null | {
    local previous= now line
    while IFS= read -r line; do
      now=${EPOCHREALTIME/./}
      printf '%s\t%s\n' "$((now - ${previous:-$now}))" "$line"
      previous=$now
    done
  } > "$out"
}

# The median of the numbers on standard input.
median() { sort -n | awk '{ t[NR] = $1 } END { if (NR) printf "%.4f\n", (NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2) }'; }
