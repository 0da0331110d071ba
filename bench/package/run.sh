#!/usr/bin/env bash
# The single file beside the Debian build: its size (the download a user waits for before anything
# else) and the time from process start to the installer's first frame on a private Xvfb.
# Targets: under 8 MiB, first frame under 150 ms. Builds dist/lumetravox_setup when it is missing
# or out of date (tools/package/package.sh; its libraries are cached).
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd)
debian=$repo/build/lumetravox-installer
single=$repo/dist/lumetravox_setup
tools/package/package.sh >/dev/null

work=$(mktemp -d)
# shellcheck source=bench/private_display.sh
source "$repo/bench/private_display.sh"
cleanup() {
  private_display_stop
  rm -rf "$work"
}
trap cleanup EXIT
private_display_start "$work" || exit 1

# Median, minimum and maximum of 15 starts (after 3 unmeasured ones): the clock is read right
# before the process starts and compared with the CLOCK_MONOTONIC time the installer logs when its
# first frame reached the display; the process is then ended.
first_frame() { # program
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_RUNTIME_DIR="$work/run" python3 - "$1" <<'PY'
import os, re, statistics, subprocess, sys, time
os.makedirs(os.environ["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
pattern = re.compile(r"first frame of .* \(CLOCK_MONOTONIC ([0-9.]+) ms\)")
def once():
    start = time.monotonic_ns() / 1e6
    child = subprocess.Popen([sys.argv[1], "-isenableappsensors=false", "-downloadurl=http://127.0.0.1:9/"],
                             stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True, errors="replace")
    frame = None
    for line in child.stderr:
        match = pattern.search(line)
        if match:
            frame = float(match.group(1)) - start
            break
    child.kill()
    child.wait()
    if frame is None:
        sys.exit("no first frame from " + sys.argv[1])
    return frame
for _ in range(3):
    once()
runs = sorted(once() for _ in range(15))
print("%.1f %.1f %.1f" % (statistics.median(runs), runs[0], runs[-1]))
PY
}

printf '%-34s %12s %22s\n' "build" "size" "first frame (median, range)"
for program in "$debian" "$single"; do
  if [ ! -x "$program" ]; then
    printf '%-34s %12s\n' "${program#"$repo"/}" "missing"
    continue
  fi
  read -r median low high < <(first_frame "$program")
  printf '%-34s %8s KiB %9s ms (%s to %s)\n' "${program#"$repo"/}" "$(($(stat -c %s "$program") / 1024))" \
    "$median" "$low" "$high"
done
printf '%-34s %8s KiB %9s ms\n' "target for the single file" "8192" "150"
