#!/usr/bin/env bash
# Opening files side by side: `quarntool info` and `qpdf --show-npages` on
# every PDF of the sample corpus, each run in turn on the same file.
# Usage: bench/open.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=open.sh
source "$(dirname "$0")/lib/side_by_side.bash"
ours() { cmd=("$tool" info "$1" --password "$2"); }
theirs() { cmd=(qpdf "--password=$2" --show-npages "$1"); }
side_by_side "$@"
