#!/usr/bin/env bash
# Installs what is missing, builds Quelvane and runs it headless, sharing one folder read-only
# with anonymous visitors: scripts/run.sh [folder] [port]
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-$PWD}
port=${2:-8080}

scripts/install-deps.sh --build
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target quelvane
exec build/server/quelvane --headless --share "$folder" --port "$port"
