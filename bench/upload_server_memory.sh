#!/usr/bin/env bash
# One large upload (a form with one file, generated on the fly, never stored) posted through the
# real server to its upload program, by a client with full access restricted to one folder, so
# the server checks the form's folder while it streams the body. Prints the peak resident memory
# of the server and of the upload program.
#
#   bench/upload_server_memory.sh [build folder, default build] [body size in bytes, default 4 GiB]
#
# Works in a temporary folder (under $TMPDIR or /tmp) that is removed afterwards; the disk there
# needs room for one copy of the file.
set -euo pipefail

build=${1:-build}
size=${2:-$((4 * 1024 * 1024 * 1024))}

work=$(mktemp -d "${TMPDIR:-/tmp}/quelvane-upload-server-bench-XXXXXX")
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/bin/cgi-bin" "$work/config" "$work/target"
ln "$build/server/quelvane" "$work/bin/quelvane" 2>/dev/null || cp "$build/server/quelvane" "$work/bin/quelvane"
# The upload program, measured by a wrapper under the name the server runs.
cp "$build/upload/upload" "$work/bin/cgi-bin/upload.real"
cat > "$work/bin/cgi-bin/upload.exe" <<WRAP
#!/bin/sh
exec /usr/bin/time -v -o "$work/upload.time" "$work/bin/cgi-bin/upload.real"
WRAP
chmod 0755 "$work/bin/cgi-bin/upload.exe"
# The same version as the server's, so start-up keeps the wrapper.
cat > "$work/config/quelvane.ini" <<INI
[Server]
Version=1.5.1.0
CGI-TimeOut=3600000
[Host_bench]
Hostname=127.0.0.1
Full=1
Root=$work/target
INI

${QUELVANE_BENCH_WRAP:-} "$work/bin/quelvane" --headless --config-dir "$work/config" --bind 127.0.0.1 --port 0 \
  > "$work/server.out" 2> "$work/server.err" &
server_pid=$!
for _ in $(seq 100); do grep -q serves "$work/server.out" && break; sleep 0.1; done
port=$(sed -n 's/.*:\([0-9]*\)\/$/\1/p' "$work/server.out")

start=$(date +%s.%N)
python3 - "$port" "$size" "$work/target" > "$work/reply" <<'PY'
import socket, sys, urllib.parse
port, size, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
boundary = "QuelvaneServerBench7f3a"
def field(name, value):
    return f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n{value}\r\n'
head = (field("Msg_FileSaved", "%1 saved") + field("PATH", urllib.parse.quote(folder)) +
        f'--{boundary}\r\nContent-Disposition: form-data; name="myfile1"; filename="big.bin"\r\n'
        'Content-Type: application/octet-stream\r\n\r\n').encode()
tail = f'\r\n--{boundary}--\r\n'.encode()
data_size = size - len(head) - len(tail)
# Lines full of CR LF and "--" make the delimiter search work at every line end.
block = (b"some data\r\n--QuelvaneBench\r" * 40000)[: 1 << 20]
s = socket.create_connection(("127.0.0.1", port))
s.sendall((f"POST /cgi-bin/upload.exe HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           f"Content-Type: multipart/form-data; boundary={boundary}\r\n"
           f"Content-Length: {size}\r\n\r\n").encode() + head)
left = data_size
while left > 0:
    n = min(left, len(block))
    s.sendall(block[:n])
    left -= n
s.sendall(tail)
answer = b""
while chunk := s.recv(65536):
    answer += chunk
sys.stdout.write(answer.decode("utf-8", "replace"))
print(f"\ndata bytes: {data_size}", file=sys.stderr)
PY
end=$(date +%s.%N)

server_peak=$(awk '/VmHWM/ {print $2}' "/proc/$server_pid/status")
upload_peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/upload.time" 2>/dev/null || echo "?")
written=$(stat -c %s "$work/target/big.bin" 2>/dev/null || echo 0)
seconds=$(echo "$end - $start" | bc -l)
echo "body bytes:          $size"
echo "file bytes written:  $written"
grep -q "<b>big.bin</b> saved" "$work/reply" && echo "reply:               saved line present" \
  || echo "reply:               saved line MISSING"
echo "server peak RSS:     ${server_peak} KiB"
echo "upload peak RSS:     ${upload_peak} KiB"
printf 'elapsed:             %.1f s (%.0f MiB/s)\n' "$seconds" "$(echo "$size / 1048576 / $seconds" | bc -l)"
