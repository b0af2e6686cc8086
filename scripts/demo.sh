#!/usr/bin/env bash
# Installs what is missing, builds, and captures the screen of a simulated receiver into
# screen.bmp (or the file given as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-screen.bmp}
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target glimmerbox-capture
build/cli/glimmerbox-capture --demo -o "$out"
