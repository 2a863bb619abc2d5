#!/usr/bin/env bash
# Peak memory of reading a large RTF note, stage by stage, as a multiple of the file's
# size: bench/rtf/rtf_memory.sh [build folder] [MiB]. Uses /usr/bin/time -v.
set -euo pipefail
build=${1:-build/default}
mib=${2:-20}
program="$build/bench/rtf/bench_rtf_memory"
file=$(mktemp --suffix=.rtf)
trap 'rm -f "$file"' EXIT
"$program" make "$file" "$mib"
size=$(stat -c %s "$file")
echo "file: $size bytes"
peak() { QT_QPA_PLATFORM=offscreen /usr/bin/time -v "$program" "$1" "$file" 2>&1 >/dev/null | awk '/Maximum resident/ {print $6 * 1024}'; }
base=$(peak bytes)
for stage in bytes plain model editor; do
  rss=$(peak "$stage")
  awk -v s="$stage" -v r="$rss" -v b="$base" -v f="$size" \
    'BEGIN { printf "%-7s peak %7.1f MiB  %.2f x file  (%.2f x file above reading it)\n", s, r/1048576, r/f, (r-b+f)/f }'
done
