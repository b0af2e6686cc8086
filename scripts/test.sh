#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, then the build with
# AddressSanitizer and UndefinedBehaviorSanitizer, then the thread code under ThreadSanitizer,
# then a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== the Debian package: built, checked, installed, used and removed"
bash tests/e2e/package.sh build

echo "== address and undefined-behaviour sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGLIMMERBOX_SANITIZE=ON -DGLIMMERBOX_BENCH=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== thread sanitizer (threads, events, delays, progress; the serial link against its simulator and a scripted far end; workers calling a window; capture and detection; the USB link's readers and driver; the dialogs serving their workers; the simulated units' threads)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGLIMMERBOX_TSAN=ON -DGLIMMERBOX_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target thr_tests ios_tests dio_tests capture_tests iou_tests drv_tests gui_tests sim_tests
# Qt and GLib are not built for the sanitizer; their own threads' doings read as races.
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp${TSAN_OPTIONS:+ $TSAN_OPTIONS}" \
ctest --test-dir build-tsan -R '^((Event|WaitForAny|Delay|OsThread|Progress|CrossThreadCall|WorkerThread)Test|SerialLink[A-Za-z]*|BaudRateTest|Lengths/LongPacketTest|Capture|GpsDetect|UsbLinkTest|Scripted[A-Za-z]*|UsbDeviceTest|Discovery|ReceiveDialog|MessageBox|ProgressDlg|CommSettings|UnitBusy|SocketHoldTest|UsbHoldTest|UsbCapture|UsbLinkQueue|LiveView|SerialReceiver|UsbUnit|PseudoTerminal)\.' \
      --output-on-failure -j "$jobs"

echo "== fuzz targets (short run on the seed corpus)"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DGLIMMERBOX_FUZZ=ON -DGLIMMERBOX_TESTS=OFF -DGLIMMERBOX_BENCH=OFF \
      -DGLIMMERBOX_PROGRAMS=OFF
cmake --build build-fuzz -j "$jobs"
for target in build-fuzz/fuzz/FUZZ_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work=$(mktemp -d)
  cp -r "fuzz/corpus/$name/." "$work/" 2>/dev/null || true
  # The screen records may make no allocation beyond the largest screen (16 MiB).
  limit=()
  [ "$name" = FUZZ_ScreenRecords ] && limit=(-malloc_limit_mb=17)
  "$target" -runs=20000 -max_len=70000 "${limit[@]}" "$work" > "build-fuzz/$name.log" 2>&1 || {
    tail -n 40 "build-fuzz/$name.log"; echo "fuzz target $name failed"; exit 1; }
  rm -rf "$work"
  echo "$name: $(grep -o 'Done [0-9]* runs' "build-fuzz/$name.log")"
done

echo "== all tests passed"
