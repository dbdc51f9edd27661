#!/usr/bin/env bash
# Size of what we ship, against a floor built with the same toolchain and flags.
#
#   bench/size/run.sh [WINDOWS_BUILD_DIR [LINUX_BUILD_DIR]]
#
# Reports the bytes, and the bytes after xz -9e (about what a download costs), of
#   morvex-installer.exe   the Windows release exe (one file: page, version resource and icon inside)
#   floor.exe              a minimal Win32 + WebView2 window program (bench/size/floor_win32.cpp)
#   morvex-installer       the Linux release program: the command line, which links no GUI library
#   morvex-installer-window  and the window, which it becomes when given no arguments
#   page assets            the built page (ui-dist), which both programs embed compressed
# and the exe's ratio to the floor. Without build folders it configures Release builds of its own
# under build/size-* (a development build: the maker's key and address do not change the size).
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
windows_build=${1:-"${source_dir}/build/size-windows"}
linux_build=${2:-"${source_dir}/build/size-linux"}

if [ $# -lt 1 ]; then
  echo "== building the Windows exe and the floor in ${windows_build}" >&2
  cmake -S "${source_dir}" -B "${windows_build}" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="${source_dir}/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DMORVEX_BUILD_TESTS=OFF -DMORVEX_BUILD_BENCHMARKS=ON -DMORVEX_DEVELOPMENT_BUILD=ON >/dev/null
fi
cmake --build "${windows_build}" -j 2 --target morvex-installer morvex-size-floor >/dev/null
if [ $# -lt 2 ]; then
  echo "== building the Linux binary in ${linux_build}" >&2
  cmake -S "${source_dir}" -B "${linux_build}" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DMORVEX_BUILD_TESTS=OFF -DMORVEX_BUILD_BENCHMARKS=OFF -DMORVEX_DEVELOPMENT_BUILD=ON >/dev/null
fi
cmake --build "${linux_build}" -j 2 --target morvex-installer >/dev/null

exe="${windows_build}/src/host/morvex-installer.exe"
floor="${windows_build}/bench/size/morvex-size-floor.exe"
linux="${linux_build}/src/host/morvex-installer"
linux_window="${linux_build}/src/host/morvex-installer-window"
page="${windows_build}/src/host/ui-dist"

xz_bytes() { xz -9e -T1 -c "$1" | wc -c; }
page_archive=$(mktemp)
trap 'rm -f "$page_archive"' EXIT
# The page's files as one stream, in a fixed order, for its xz figure.
(cd "$page" && find . -type f | LC_ALL=C sort | tar -cf "$page_archive" --owner=0 --group=0 \
  --numeric-owner --mtime=@0 -T -)

row() { printf '%-24s %12s %12s\n' "$1" "$2" "$3"; }
row artifact bytes "xz -9e"
row morvex-installer.exe "$(stat -c %s "$exe")" "$(xz_bytes "$exe")"
row floor.exe "$(stat -c %s "$floor")" "$(xz_bytes "$floor")"
row morvex-installer "$(stat -c %s "$linux")" "$(xz_bytes "$linux")"
row morvex-installer-window "$(stat -c %s "$linux_window")" "$(xz_bytes "$linux_window")"
row "page assets" "$(find "$page" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')" \
  "$(xz_bytes "$page_archive")"
awk -v exe="$(stat -c %s "$exe")" -v floor="$(stat -c %s "$floor")" \
  -v exe_xz="$(xz_bytes "$exe")" -v floor_xz="$(xz_bytes "$floor")" 'BEGIN {
    printf "\nmorvex-installer.exe / floor: %.2fx (%.2fx after xz)\n", exe / floor, exe_xz / floor_xz
    printf "morvex-installer.exe: %.2f MB (limit 1.5 MB)\n", exe / 1e6
  }'
