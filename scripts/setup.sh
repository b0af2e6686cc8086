#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the fuzzers need.
# Only packages that are missing are installed, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-dev            # fuzzers (libFuzzer) and the sanitizer runtimes
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-tools-dev libqt6uitools6 qt6-base-dev-tools
  libqt6opengl6-dev libgl-dev libglx-dev libopengl-dev   # needed by the UiTools package configuration
  libusb-1.0-0-dev
  xvfb xauth xdotool imagemagick   # the real program driven from outside, and its screenshots
  dpkg-dev lintian desktop-file-utils appstream   # the package and its checks
  man-db groff-base bash-completion   # the manual pages rendered, the completion run
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
