#!/usr/bin/env bash
# Installs every Debian package that building and testing Quelvane needs, on Debian 12, as root
# (or through sudo). Quick when everything is already there.
#   scripts/install-deps.sh            what the build and all tests need
#   scripts/install-deps.sh --build    what the build alone needs
set -euo pipefail

build_only=0
[ "${1:-}" = "--build" ] && build_only=1

packages=(
  build-essential cmake ninja-build ccache pkg-config
  libboost1.81-dev qt6-base-dev libpam0g-dev libpam-wrapper
  libgtest-dev libgmock-dev libbenchmark-dev
)
if [ $build_only -eq 0 ]; then packages+=(locales chromium); fi
locales=(de_DE.UTF-8 de_AT.UTF-8 de_CH.UTF-8 de_LU.UTF-8 en_US.UTF-8 en_GB.UTF-8)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ $build_only -eq 1 ]; then exit 0; fi

have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
regenerate=0
for l in "${locales[@]}"; do
  short=$(echo "$l" | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
  if ! grep -qx "$short" <<<"$have"; then
    regenerate=1
    "${sudo_cmd[@]}" sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  fi
done
if [ $regenerate -eq 1 ]; then "${sudo_cmd[@]}" locale-gen >/dev/null; fi

# Node.js runs the browser tests; the machine may bring its own, else Debian's.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nodejs npm
fi
browser_tests="$(dirname "$0")/../tests/browser"
if [ ! -d "$browser_tests/node_modules/playwright-core" ]; then
  (cd "$browser_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
