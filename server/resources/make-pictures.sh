#!/usr/bin/env bash
# Draws the built-in pictures again: writes them to server/resources/pictures/ (to look at) and
# the embedding source server/resources/BuiltInPictures.cpp. Both are committed; run this after
# changing generator/MakePictures.cpp.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -fPIC -o "$work/MakePictures" "$here/generator/MakePictures.cpp" \
  $(pkg-config --cflags --libs Qt6Gui)
rm -f "$here"/pictures/*
QT_QPA_PLATFORM=offscreen "$work/MakePictures" "$here/pictures" "$here/BuiltInPictures.cpp"
clang-format -i "$here/BuiltInPictures.cpp" 2>/dev/null || true
