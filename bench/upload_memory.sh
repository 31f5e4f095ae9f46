#!/usr/bin/env bash
# Pipes one large upload (a form with one file, generated on the fly, never stored) through the
# upload program and prints its peak resident memory and throughput.
#
#   bench/upload_memory.sh [path/to/upload] [body size in bytes, default 4 GiB]
#
# The file is written into a temporary folder (under $TMPDIR or /tmp) that is removed afterwards;
# the disk there needs room for one copy of it.
set -euo pipefail

binary=${1:-build/upload/upload}
size=${2:-$((4 * 1024 * 1024 * 1024))}
boundary="----QuelvaneBenchBoundary7f3a"

folder=$(mktemp -d "${TMPDIR:-/tmp}/quelvane-upload-bench-XXXXXX")
trap 'rm -rf "$folder"' EXIT

field() { printf -- '--%s\r\nContent-Disposition: form-data; name="%s"\r\n\r\n%s\r\n' "$boundary" "$1" "$2"; }
head_text=$(field Msg_FileSaved '%1 saved'; field PATH "$folder"
  printf -- '--%s\r\nContent-Disposition: form-data; name="myfile1"; filename="big.bin"\r\n' "$boundary"
  printf 'Content-Type: application/octet-stream\r\n\r\n'; printf x)
head_text=${head_text%x}
tail_text=$(printf -- '\r\n--%s--\r\n' "$boundary"; printf x)
tail_text=${tail_text%x}
data_size=$((size - ${#head_text} - ${#tail_text}))

# Lines full of CR LF and "--" make the delimiter search work at every line end.
generate() {
  printf '%s' "$head_text"
  { yes $'some data\r\n--QuelvaneBench\r' || true; } | head -c "$data_size"
  printf '%s' "$tail_text"
}

start=$(date +%s.%N)
generate | env -i CONTENT_TYPE="multipart/form-data; boundary=$boundary" CONTENT_LENGTH="$size" \
  /usr/bin/time -v -o "$folder/.time" "$binary" > "$folder/.reply"
end=$(date +%s.%N)

written=$(stat -c %s "$folder/big.bin" 2>/dev/null || echo 0)
peak_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$folder/.time")
seconds=$(echo "$end - $start" | bc -l)
echo "body bytes:        $size"
echo "file bytes written: $written (expected $data_size)"
grep -q "<b>big.bin</b> saved" "$folder/.reply" && echo "reply:             saved line present" \
  || echo "reply:             saved line MISSING"
echo "peak RSS:          ${peak_kib} KiB"
printf 'elapsed:           %.1f s (%.0f MiB/s)\n' "$seconds" "$(echo "$size / 1048576 / $seconds" | bc -l)"
