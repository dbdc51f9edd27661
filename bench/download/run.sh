#!/usr/bin/env bash
# Download benchmark: download_package over loopback HTTPS against curl, same server, same run.
#
#   bench/download/run.sh [RUNS]
#
# Serves random packages of 64 MiB, 256 MiB and 1 GiB with morvex-dev-server and reports, for 256 MiB
# and 1 GiB, the best of RUNS (default 3) wall times of
#   morvex    morvex-download-bench: request, stream into a new file, SHA-256, size and digest
#             checks, flush to disk
#   curl+sha  curl -o FILE URL && sha256sum FILE
#   curl      curl -o /dev/null URL
# as ratios (peer time / morvex time: above 1 means morvex is faster), and the peak resident memory
# of the downloading process for 64 MiB and 1 GiB. CPU heavy: run it on an otherwise idle machine.
set -euo pipefail

runs=${1:-3}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir="${source_dir}/build/bench"

echo "== building (release) in ${build_dir}" >&2
cmake -S "${source_dir}" -B "${build_dir}" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMORVEX_BUILD_TESTS=OFF -DMORVEX_BUILD_BENCHMARKS=ON -DMORVEX_DEVELOPMENT_BUILD=ON >/dev/null
cmake --build "${build_dir}" -j 2 --target morvex-download-bench morvex-dev-server >/dev/null
driver="${build_dir}/bench/download/morvex-download-bench"
server_bin="${build_dir}/tools/dev-server/morvex-dev-server"

work=$(mktemp -d "${TMPDIR:-/tmp}/morvex-bench-XXXXXX")
server_pid=""
cleanup() {
  if [ -n "${server_pid}" ]; then kill "${server_pid}" 2>/dev/null || true; wait "${server_pid}" 2>/dev/null || true; fi
  rm -rf "${work}"
}
trap cleanup EXIT

mkdir -p "${work}/root/robotics" "${work}/downloads"
declare -A size_bytes=([64m]=$((64 << 20)) [256m]=$((256 << 20)) [1g]=$((1 << 30)))
declare -A digest
for size in 64m 256m 1g; do
  echo "== making a random ${size} package" >&2
  head -c "${size_bytes[$size]}" /dev/urandom >"${work}/root/robotics/package-${size}.bin"
  digest[$size]=$(sha256sum "${work}/root/robotics/package-${size}.bin" | cut -d' ' -f1)
done

"${server_bin}" --root "${work}/root" --port 0 --state-dir "${work}/state" \
  >"${work}/server.out" 2>"${work}/server.err" &
server_pid=$!
for _ in $(seq 100); do
  grep -q 'listening on' "${work}/server.out" 2>/dev/null && break
  sleep 0.1
done
line=$(grep 'listening on' "${work}/server.out") || { cat "${work}/server.err" >&2; exit 1; }
origin=$(sed -E 's/.*listening on (https:[^ ]+).*/\1/' <<<"${line}")
ca=$(sed -E 's/.* ca=(.*)$/\1/' <<<"${line}")

unset HTTPS_PROXY https_proxy ALL_PROXY all_proxy NO_PROXY no_proxy SSL_CERT_DIR
export SSL_CERT_FILE="${ca}"
export TMPDIR="${work}/downloads"

now_ns() { date +%s%N; }

# Prints the wall time of one command in seconds; the command's output goes to stderr.
time_of() {
  local start end
  start=$(now_ns)
  "$@" >&2
  end=$(now_ns)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }'
}

run_morvex() { "${driver}" "$1" "$2" "$3" >/dev/null; }
run_curl_sha() {
  curl --silent --show-error --fail --http1.1 --cacert "${ca}" -o "${work}/downloads/curl.bin" "$1"
  sha256sum "${work}/downloads/curl.bin" >/dev/null
  rm -f "${work}/downloads/curl.bin"
}
run_curl_null() { curl --silent --show-error --fail --http1.1 --cacert "${ca}" -o /dev/null "$1"; }

best() { printf '%s\n' "$@" | sort -g | head -n1; }

printf '\n%-6s %10s %10s %10s %14s %12s\n' size morvex_s curl+sha_s curl_s vs_curl+sha vs_curl
for size in 256m 1g; do
  url="${origin}/desktop/robotics/package-${size}.bin"
  m=() c=() n=()
  for _ in $(seq "${runs}"); do
    m+=("$(time_of run_morvex "${url}" "${size_bytes[$size]}" "${digest[$size]}")")
    c+=("$(time_of run_curl_sha "${url}")")
    n+=("$(time_of run_curl_null "${url}")")
  done
  best_morvex=$(best "${m[@]}") best_curl_sha=$(best "${c[@]}") best_curl=$(best "${n[@]}")
  awk -v s="${size}" -v m="${best_morvex}" -v c="${best_curl_sha}" -v n="${best_curl}" \
    'BEGIN { printf "%-6s %10s %10s %10s %13.2fx %11.2fx\n", s, m, c, n, c / m, n / m }'
done

printf '\n%-6s %14s\n' size peak_rss_kib
declare -A rss
for size in 64m 1g; do
  url="${origin}/desktop/robotics/package-${size}.bin"
  rss[$size]=$("${driver}" "${url}" "${size_bytes[$size]}" "${digest[$size]}" |
    sed -E 's/.*peak_rss_kib=([0-9]+).*/\1/')
  printf '%-6s %14s\n' "${size}" "${rss[$size]}"
done
printf 'peak RSS 1g - 64m: %s KiB\n' "$((rss[1g] - rss[64m]))"

leftover=$(find "${work}/downloads" -mindepth 1 | head -n1)
[ -z "${leftover}" ] || { echo "left behind: ${leftover}" >&2; exit 1; }
