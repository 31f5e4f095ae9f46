#!/usr/bin/env bash
# Downloads a large file through the real server and prints the server's peak memory and the
# transfer rate. Usage: bench/download_memory.sh [size, e.g. 4G]
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-4G}
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target quelvane >/dev/null

work=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/share" "$work/config"
truncate -s "$size" "$work/share/big.bin"   # sparse: served from the page cache, not the disk

build/server/quelvane --headless --config-dir "$work/config" --share "$work/share" \
  --bind 127.0.0.1 --port 0 > "$work/out" &
pid=$!
for _ in $(seq 1 50); do grep -q serves "$work/out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*:\([0-9]*\)\/$/\1/p' "$work/out")
before=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
stats=$(curl -s --noproxy '*' -o /dev/null -w '%{size_download} %{speed_download}' \
  "http://127.0.0.1:$port$work/share/big.bin")
peak=$(awk '/VmHWM/ {print $2}' /proc/$pid/status)
read -r bytes speed <<<"$stats"
echo "downloaded $bytes bytes at $((${speed%.*} / 1048576)) MiB/s"
echo "server memory: ${before} KiB before, peak ${peak} KiB"
