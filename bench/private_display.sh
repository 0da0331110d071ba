# shellcheck shell=bash
# Sourced by the benchmark suites that measure real windows: a private X server and a session bus
# of their own, as the real-window tests have.
#
#   private_display_start <folder>   starts both (their addresses go to files in the folder), exports
#                                    DISPLAY and DBUS_SESSION_BUS_ADDRESS, sets xvfb_pid and bus_pid;
#                                    returns 1 when either did not start
#   private_display_stop             ends both

private_display_start() {
  local folder=${1:?usage: private_display_start <folder>}
  # The X server picks a free display and writes its number to fd 3 once it accepts connections.
  Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp +extension SHAPE 3>"$folder/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  # A session bus, as a desktop has one: without it the D-Bus library behind SDL would start a bus
  # of its own for each program through X (dbus-launch), which a desktop never pays.
  dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$folder/bus" >/dev/null 2>&1 &
  bus_pid=$!
  for _ in $(seq 100); do
    grep -q . "$folder/display" 2>/dev/null && grep -q . "$folder/bus" 2>/dev/null && break
    sleep 0.1
  done
  if ! grep -q . "$folder/display" || ! grep -q . "$folder/bus"; then
    echo "Xvfb or dbus-daemon did not start" >&2
    return 1
  fi
  DISPLAY=":$(head -n1 "$folder/display")"
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$folder/bus")
  export DISPLAY DBUS_SESSION_BUS_ADDRESS
}

private_display_stop() {
  local pid
  # A server ended by the signal reports it through wait; that is no failure of the suite.
  for pid in ${bus_pid:-} ${xvfb_pid:-}; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  bus_pid=
  xvfb_pid=
}
