#!/usr/bin/env bash
# Growth with the size of a file: generated files of 1k, 10k and 100k pages
# (one content stream each) and of 10k, 100k and 1M small objects under a
# two-level array tree (bench/lib/scale_gen.py), opened (`quarntool info`
# beside `qpdf --show-npages` and `mutool info`) and saved (`quarntool save`
# beside `qpdf in out` and `mutool clean -gz`), one job at a time. Printed: the
# median time and peak memory of every command on every file, the log-log
# slope of each over the last tenfold step, the targets, and the median of ten
# runs of `quarntool --version`.
# Usage: bench/scale.sh [repetitions]   (default 3)
# SCALE_DIR keeps the generated files in that folder (made once, reused);
# QUARNTOOL overrides the tool's path.
name=scale.sh
source "$(dirname "$0")/lib/side_by_side.bash"
reps=${1:-3}
[ -x "$tool" ] || { echo "$name: no $tool (build the default preset first)" >&2; exit 1; }
# Outputs go to a memory file system (see lib/side_by_side.bash); the
# generated inputs, 170 MB together, to SCALE_DIR or a scratch folder on disk.
work=$(mktemp -d -p "$scratch_root")
inputs=$(mktemp -d)
trap 'rm -rf "$work" "$inputs"' EXIT
files=${SCALE_DIR:-$inputs}
mkdir -p "$files"

peers=()
for p in qpdf mutool; do
  if command -v "$p" >/dev/null; then peers+=("$p"); else echo "$name: $p is not installed, left out" >&2; fi
done

# The commands of one file: a label and the command line, for `run`.
commands() {
  local pdf=$1
  echo "quarntool-info|$tool info $pdf"
  for p in "${peers[@]}"; do
    case $p in
      qpdf) echo "qpdf-npages|qpdf --show-npages $pdf" ;;
      mutool) echo "mutool-info|mutool info $pdf" ;;
    esac
  done
  echo "quarntool-save|$tool save $pdf $work/out-quarntool.pdf"
  for p in "${peers[@]}"; do
    case $p in
      qpdf) echo "qpdf-save|qpdf $pdf $work/out-qpdf.pdf" ;;
      mutool) echo "mutool-clean-gz|mutool clean -gz $pdf $work/out-mutool.pdf" ;;
    esac
  done
}

: > "$work/rows"
for kind in pages objects; do
  if [ "$kind" = pages ]; then sizes="1000 10000 100000"; else sizes="10000 100000 1000000"; fi
  for size in $sizes; do
    pdf="$files/$kind-$size.pdf"
    [ -s "$pdf" ] || /usr/bin/python3 bench/lib/scale_gen.py "$kind" "$size" "$pdf"
    while IFS='|' read -r label line; do
      read -r -a cmd <<< "$line"
      if result=$(measure "$reps" "${cmd[@]}"); then
        echo "$kind $size $label $result" >> "$work/rows"
      else
        echo "$kind $size $label failed" >> "$work/rows"
      fi
      rm -f "$work"/out-*.pdf
    done < <(commands "$pdf")
  done
done

version=$(measure 10 "$tool" --version)

awk -v version="$version" '
  { if (!(($1 " " $2) in sizeSeen)) { sizeSeen[$1 " " $2] = 1; sizes[$1] = sizes[$1] " " $2 }
    if ($4 == "failed") { t[$1, $2, $3] = "failed"; next }
    t[$1, $2, $3] = $4; m[$1, $2, $3] = $5 }
  function cell(kind, size, label) {
    if (t[kind, size, label] == "failed") return sprintf("%20s", "failed")
    if (t[kind, size, label] == "") return sprintf("%20s", "-")
    return sprintf("%9.3f s %7.1f MB", t[kind, size, label], m[kind, size, label] / 1024)
  }
  END {
    split("quarntool-info qpdf-npages mutool-info quarntool-save qpdf-save mutool-clean-gz", labels, " ")
    split("pages objects", kinds, " ")
    for (k = 1; k <= 2; k++) {
      kind = kinds[k]; ns = split(sizes[kind], sz, " ")
      printf "\n%-16s", kind
      for (i = 1; i <= ns; i++) printf " %20s", sz[i]
      printf " %8s\n", "slope"
      for (l = 1; l <= 6; l++) {
        label = labels[l]
        if (!((kind, sz[1], label) in t)) continue
        printf "%-16s", label
        for (i = 1; i <= ns; i++) printf " %s", cell(kind, sz[i], label)
        a = t[kind, sz[ns - 1], label]; b = t[kind, sz[ns], label]
        if (a > 0 && b > 0 && a != "failed" && b != "failed") {
          slope[kind, label] = log(b / a) / log(sz[ns] / sz[ns - 1])
          printf " %8.2f\n", slope[kind, label]
        } else printf " %8s\n", "-"
      }
    }
    split(version, v, " ")
    printf "\nquarntool --version: %.1f ms (median of 10)\n", v[1] * 1000
    printf "\ntargets:\n"
    printf "  save slope 100k->1M objects %.2f (<= 1.1)\n", slope["objects", "quarntool-save"]
    printf "  save slope 10k->100k pages %.2f (<= 1.1)\n", slope["pages", "quarntool-save"]
    q = t["objects", 1000000, "quarntool-save"]; c = t["objects", 1000000, "mutool-clean-gz"]
    if (q > 0 && c > 0) printf "  1M objects saved in %.2f x mutool clean -gz (<= 1.0)\n", q / c
    q = t["pages", 100000, "quarntool-save"]; c = t["pages", 100000, "mutool-clean-gz"]
    if (q > 0 && c > 0) printf "  100k pages saved in %.2f x mutool clean -gz (<= 1.0)\n", q / c
    q = m["pages", 100000, "quarntool-save"]; c = m["pages", 100000, "mutool-clean-gz"]
    if (q > 0 && c > 0) printf "  100k pages peak memory %.2f x mutool clean -gz (<= 1.0)\n", q / c
    printf "  quarntool --version %.1f ms (<= 10)\n", v[1] * 1000
  }' "$work/rows"
