#!/usr/bin/env bash
# Folder-page throughput: Quelvane, nginx (autoindex) and python3 -m http.server side by side on
# the same folder of 1000 entries, every request on a new connection ("Connection: close").
# Usage: bench/serve_bench.sh [seconds per server] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
connections=${2:-16}

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx-light)
if [ ${#need[@]} -gt 0 ]; then
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target quelvane >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

share="$work/share"
mkdir -p "$share" "$work/config"
for i in $(seq 1 100); do mkdir "$share/folder $i"; done
for i in $(seq 1 900); do echo "file $i" > "$share/file-$i.txt"; done

build/server/quelvane --headless --config-dir "$work/config" --share "$share" \
  --bind 127.0.0.1 --port 0 > "$work/quelvane.out" &
pids+=($!)

cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work;
  proxy_temp_path $work;
  fastcgi_temp_path $work;
  uwsgi_temp_path $work;
  scgi_temp_path $work;
  server {
    listen 127.0.0.1:18081;
    root /;
    location / { autoindex on; }
  }
}
CONF
/usr/sbin/nginx -c "$work/nginx.conf" &
pids+=($!)

python3 -m http.server 18082 --bind 127.0.0.1 --directory "$share" >/dev/null 2>&1 &
pids+=($!)

for _ in $(seq 1 50); do
  grep -q serves "$work/quelvane.out" 2>/dev/null && break
  sleep 0.1
done
sleep 1
port=$(sed -n 's/.*:\([0-9]*\)\/$/\1/p' "$work/quelvane.out")
encoded=$(python3 -c 'import sys,urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$share")

rate() {
  wrk -t2 -c"$connections" -d"${seconds}s" -H "Connection: close" "$1" |
    awk '/Requests\/sec/ {print $2}'
}
echo "Folder of 1000 entries, ${seconds}s each, $connections connections, Connection: close"
q=$(rate "http://127.0.0.1:$port$encoded/")
n=$(rate "http://127.0.0.1:18081$encoded/")
p=$(rate "http://127.0.0.1:18082/")
printf '%-22s %10s req/s\n' "quelvane" "$q" "nginx autoindex" "$n" "python3 http.server" "$p"
awk -v q="$q" -v n="$n" -v p="$p" 'BEGIN {
  printf "quelvane / nginx  = %.2f\nquelvane / python = %.2f\n", q / n, q / p }'
