#!/usr/bin/env bash
# The installer end to end, in its real window on a private Xvfb display: the whole installation
# of a 256 MiB demo package from the demo link service on 127.0.0.1 (click "立即安装", until the
# finished page), against `curl -o pkg && md5sum pkg && ./pkg` with the same package, the same
# install folder and the same package arguments, alternated in the same run. Also the installer's
# peak memory over that installation and the time from process start to the main window's first
# frame on the display. Targets: at most 1.15 x the time by hand, peak memory < 64 MiB, first
# frame < 150 ms.
#
#   bench/e2e/run.sh [build folder]   (default: $BUILD_DIR, else build)
#
# E2E_BENCH_RUNS (3) timed installations per side, E2E_BENCH_START_UPS (10) extra start-ups for the
# first-frame median, E2E_BENCH_SIZE_MIB (256) the package's size.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${BUILD_DIR:-build}}
[[ $build == /* ]] || build="$root/$build"
runs=${E2E_BENCH_RUNS:-3}
start_ups=${E2E_BENCH_START_UPS:-10}
size_mib=${E2E_BENCH_SIZE_MIB:-256}

installer="$build/lumetravox-installer"
for program in "$installer" "$build/tools/demo/demo_link_service" "$build/tools/demo/demo_setup_package"; do
  if [ ! -x "$program" ]; then
    echo "missing $program: run ./run build first" >&2
    exit 1
  fi
done

work="$build/bench-e2e"
rm -rf "$work"
mkdir -p "$work"
# The demo package padded to the size of a real one: a program's loader never reads the bytes after
# the end of its file's contents, so the package installs exactly as before.
package="$work/lumetravox_setup.exe"
cp "$build/tools/demo/demo_setup_package" "$package"
truncate --size=">$((size_mib * 1048576))" "$package"
md5=$(md5sum "$package" | cut -d' ' -f1)

# shellcheck source=bench/private_display.sh
source "$root/bench/private_display.sh"
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  fi
  private_display_stop
  rm -rf "$work"
}
trap cleanup EXIT
private_display_start "$work" || exit 1

# The demo link service hashes the package as it starts and prints its address once it listens.
coproc SERVICE {
  exec "$build/tools/demo/demo_link_service" --file "$package" --name lumetravox_setup.exe --port 0 \
    2>"$work/link-service.log"
}
service_pid=$SERVICE_PID
line=""
if ! read -r -t 60 line <&"${SERVICE[0]}" || [[ $line != "listening "* ]]; then
  echo "the demo link service did not start" >&2
  exit 1
fi
link=${line#listening }
cat "$package" >/dev/null  # both sides read the package from the page cache

read -r load _ </proc/loadavg
echo "package: $size_mib MiB demo package from $link; $runs runs a side after one untimed run each"
echo "load average at the start: $load on $(nproc) cores (other work on the machine slows both sides)"
report=$(python3 "$root/bench/e2e/e2e_bench.py" "$installer" "$link" "$md5" "$work" "$runs" "$start_ups")
value() { echo "$report" | awk -v key="$1" '$1 == key { $1 = ""; sub(/^ /, ""); print }'; }

echo "package arguments: $(value package_arguments)"
echo "install folder:    $(value install_folder)"
echo "installer runs (s): $(value window_runs_s); by hand (s): $(value hand_runs_s)"
echo "first frame over $(value first_frame_samples) start-ups: range $(value first_frame_range_ms | sed 's/ / to /') ms"

verdict() { # value limit -> PASS when value < limit (or <= with "le")
  awk -v v="$1" -v l="$2" -v op="${3:-lt}" 'BEGIN { ok = (op == "le") ? v <= l : v < l; print ok ? "PASS" : "FAIL" }'
}
ratio=$(value ratio)
peak=$(value peak_mib)
first=$(value first_frame_ms)
printf '\n%-50s %12s %12s %8s\n' "end to end (Xvfb, ${size_mib} MiB)" "result" "target" "verdict"
printf '%-50s %10s s %12s %8s\n' "curl -o && md5sum && ./pkg (median)" "$(value hand_s)" "-" ""
printf '%-50s %10s s %12s %8s\n' "installer, click to finished page (median)" "$(value window_s)" "-" ""
printf '%-50s %10s x %10s x %8s\n' "installer / by hand" "$ratio" "<= 1.15" "$(verdict "$ratio" 1.15 le)"
printf '%-50s %8s MiB %8s MiB %8s\n' "installer peak memory (VmHWM, highest run)" "$peak" "< 64" "$(verdict "$peak" 64)"
printf '%-50s %9s ms %9s ms %8s\n' "process start to first frame (median)" "$first" "< 150" "$(verdict "$first" 150)"

printf '\n%-50s %12s\n' "where the time goes (median run of each side)" "took"
echo "$report" | sed -n 's/^window_phase //p' | while IFS='|' read -r name took; do
  printf '%-50s %10s s\n' "  installer: $name" "$took"
done
echo "$report" | sed -n 's/^hand_step //p' | while IFS='|' read -r name took; do
  printf '%-50s %10s s\n' "  by hand: $name" "$took"
done

status=0
for check in "$(verdict "$ratio" 1.15 le)" "$(verdict "$peak" 64)" "$(verdict "$first" 150)"; do
  [ "$check" = PASS ] || status=1
done
echo "targets: $([ $status = 0 ] && echo "all met" || echo "not all met")"
exit $status
