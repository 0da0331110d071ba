#!/usr/bin/env bash
# The skin toolkit on the installer's skin.
# Headless: time from process start to the first complete frame of "mainWnd.xml", the cost of one
# step of the progress animation, and peak memory. Targets: first frame < 100 ms, one animation
# step < 1 ms, peak memory < 48 MiB.
# Real windows, on a private Xvfb display started here: process start to the first complete frame
# of "mainWnd.xml" on the display, CPU used over 10 s by the main window with its 100-frame
# animation running and by an idle message box, and the peak memory of the animated window.
# Targets: first frame < 150 ms, animation < 3 % of one core, idle < 0.5 %, memory < 64 MiB.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
bench=$build/bench/ui/ui_bench
real=$build/bench/ui/real_window_bench
for program in "$bench" "$real"; do
  if [ ! -x "$program" ]; then
    echo "missing $program: run ./run build first" >&2
    exit 1
  fi
done
seconds=${UI_BENCH_SECONDS:-10}
status=0

echo "-- first frame, process start to exit (hyperfine) --"
hyperfine --style basic --warmup 3 --runs 30 --export-json /tmp/ui_bench_first_frame.$$.json "$bench first-frame" \
  | grep -E 'Time|Range'
mean_ms=$(python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["mean"]*1000))' \
  /tmp/ui_bench_first_frame.$$.json)
rm -f /tmp/ui_bench_first_frame.$$.json
"$bench" first-frame

echo "-- animation --"
anim=$("$bench" animation 1100)
echo "$anim"
step_ms=$(echo "$anim" | sed -n 's/.*later passes.*mean \([0-9.]*\) ms.*/\1/p')
first_pass_ms=$(echo "$anim" | sed -n 's/.*first pass.*mean \([0-9.]*\) ms.*/\1/p')
peak=$(echo "$anim" | sed -n 's/^peak \([0-9.]*\) MiB/\1/p')

printf '\n%-42s %12s %10s\n' "headless" "result" "target"
printf '%-42s %9s ms %7s ms\n' "first frame (process start to exit)" "$mean_ms" "100"
printf '%-42s %9s ms %7s ms\n' "animation step (frames decoded)" "$step_ms" "1"
printf '%-42s %9s ms %7s\n' "animation step (first pass, decoding)" "$first_pass_ms" "-"
printf '%-42s %8s MiB %6s MiB\n' "peak memory (all 100 frames decoded)" "$peak" "48"
python3 - "$mean_ms" "$step_ms" "$peak" <<'PY' || status=1
import sys
first, step, peak = map(float, sys.argv[1:])
bad = [name for name, ok in (("first frame", first < 100), ("animation step", step < 1), ("peak memory", peak < 48)) if not ok]
print("targets: " + ("all met" if not bad else "missed: " + ", ".join(bad)))
sys.exit(1 if bad else 0)
PY

# A private X server and session bus of our own, as the real-window tests have.
work=$(mktemp -d)
# shellcheck source=bench/private_display.sh
source "$(pwd)/bench/private_display.sh"
cleanup() {
  private_display_stop
  rm -rf "$work"
}
trap cleanup EXIT
private_display_start "$work" || exit 1
echo
echo "-- real windows on Xvfb $DISPLAY --"

# CPU time (ms) the X server has used so far: presenting frames costs it work too.
server_cpu_ms() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / hz }' "/proc/$xvfb_pid/stat"
}

# Process start to the first complete frame: the clock is read right before the process is
# started and compared with the CLOCK_MONOTONIC time the program prints when the frame went out.
first_real=$(python3 - "$real" <<'PY'
import statistics, subprocess, sys, time
program = sys.argv[1]
def once():
    start = time.monotonic_ns()
    child = subprocess.Popen([program, "first-frame"], stdout=subprocess.PIPE, text=True)
    line = child.stdout.readline().split()
    child.wait()
    if child.returncode != 0 or len(line) != 2 or line[0] != "first-frame":
        sys.exit("first-frame run failed")
    return (int(line[1]) - start) / 1e6
for _ in range(3):
    once()
runs = sorted(once() for _ in range(20))
print("%.1f %.1f %.1f %.1f" % (statistics.median(runs), statistics.mean(runs), runs[0], runs[-1]))
PY
)
read -r ff_median ff_mean ff_min ff_max <<<"$first_real"
echo "first frame on the display over 20 runs: median $ff_median ms, mean $ff_mean ms, range $ff_min to $ff_max ms"

# Runs one of the measured scenarios and prints its report; the X server's share goes beside it.
measure() { # mode
  local before after report
  before=$(server_cpu_ms)
  report=$("$real" "$1" "$seconds")
  after=$(server_cpu_ms)
  echo "$report"
  echo "server_cpu_ms $(awk -v a="$after" -v b="$before" 'BEGIN { print a - b }')"
}
value() { # report key
  echo "$1" | awk -v key="$2" '$1 == key { print $2 }'
}
anim_report=$(measure animation)
echo "animated main window, ${seconds} s:" $anim_report
idle_report=$(measure idle)
echo "idle message box, ${seconds} s:" $idle_report

anim_cpu=$(value "$anim_report" cpu_percent)
idle_cpu=$(value "$idle_report" cpu_percent)
real_peak=$(value "$anim_report" peak_mib)
printf '\n%-42s %12s %10s\n' "real windows (Xvfb)" "result" "target"
printf '%-42s %9s ms %7s ms\n' "first frame (process start to display)" "$ff_median" "150"
printf '%-42s %10s %% %8s %%\n' "animation running, CPU of one core" "$anim_cpu" "3"
printf '%-42s %10s %% %8s %%\n' "idle dialog, CPU of one core" "$idle_cpu" "0.5"
printf '%-42s %8s MiB %6s MiB\n' "peak memory (animated main window)" "$real_peak" "64"
printf '%-42s %12s\n' "animation frames shown in ${seconds} s" "$(value "$anim_report" ticks)"
printf '%-42s %9s ms\n' "  of it presenting frames (window side)" "$(value "$anim_report" present_cpu_ms)"
printf '%-42s %9s ms\n' "X server CPU while animating" "$(value "$anim_report" server_cpu_ms)"
python3 - "$ff_median" "$anim_cpu" "$idle_cpu" "$real_peak" <<'PY' || status=1
import sys
first, anim, idle, peak = map(float, sys.argv[1:])
checks = (("first frame", first < 150), ("animation CPU", anim < 3), ("idle CPU", idle < 0.5), ("peak memory", peak < 64))
bad = [name for name, ok in checks if not ok]
print("targets: " + ("all met" if not bad else "missed: " + ", ".join(bad)))
sys.exit(1 if bad else 0)
PY
exit $status
