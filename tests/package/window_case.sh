# The window case of tests/package/run.sh (sourced; uses its scratch_root, in_scratch, pass, fail,
# $out, $x11_root, $DEMO_URL): the single file's window in the Debian 11 root with only libX11 and
# libXext added, on a private Xvfb whose socket folder is bind-mounted into the root.

# The main window is 600 x 400; "立即安装" and the close button sit where the skin puts them.
install_button=(300 261)
close_button=(577 24)

start_private_xvfb() { # folder: sets xvfb_display and xvfb_pid
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 +extension SHAPE 3>"$1/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  pids+=("$xvfb_pid")
  local waited=0
  until [ -s "$1/display" ] || [ $waited -ge 100 ]; do sleep 0.1; waited=$((waited + 1)); done
  [ -s "$1/display" ] || return 1
  xvfb_display=":$(head -n 1 "$1/display")"
}

# The window of a process on a display, cropped out of a screenshot of the whole screen.
capture_window() { # display pid png: sets window_id
  window_id=$(DISPLAY=$1 timeout 30 xdotool search --sync --onlyvisible --pid "$2" | head -n 1) || return 1
  [ -n "$window_id" ] || return 1
  # The first frame is painted right after the window maps; give it a moment to reach the server.
  sleep 1
  local geometry
  geometry=$(DISPLAY=$1 xdotool getwindowgeometry --shell "$window_id")
  local X Y WIDTH HEIGHT
  eval "$geometry"
  DISPLAY=$1 import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$3"
}

# The same window of the Debian build on a display of the same kind: the single file must look
# exactly like it (the built-in font is cut from the font the Debian build draws with).
reference_screenshot() { # png
  local installer=${REFERENCE_INSTALLER:-$repo/build-test/lumetravox-installer}
  [ -x "$installer" ] || { echo "no reference installer at $installer (set REFERENCE_INSTALLER)" >&2; return 1; }
  local folder="$out/reference"
  mkdir -p "$folder/home/run"
  chmod 700 "$folder/home/run"
  start_private_xvfb "$folder" || return 1
  local display=$xvfb_display
  HOME="$folder/home" XDG_CONFIG_HOME="$folder/home/.config" XDG_DATA_HOME="$folder/home/.local/share" \
    XDG_RUNTIME_DIR="$folder/home/run" DISPLAY=$display ASAN_OPTIONS=detect_leaks=0 \
    "$installer" -downloadurl="$DEMO_URL" -isenableappsensors=false >"$folder/installer.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  capture_window "$display" "$pid" "$1" || return 1
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
}

window_case() {
  local folder="$out/window"
  mkdir -p "$folder"
  start_private_xvfb "$folder" || { fail window "Xvfb did not start"; return 1; }
  local display=$xvfb_display
  scratch_root window "$x11_root"
  mkdir -p "$root/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  mounted=("$root/tmp/.X11-unix" "${mounted[@]}")

  # The window is found by its process id, so this one runs in the machine's process list.
  mount -t proc proc "$root/proc"
  mounted=("$root/proc" "${mounted[@]}")
  chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root XDG_RUNTIME_DIR=/run/user LANG=C.UTF-8 \
    DISPLAY="$display" /opt/lumetravox/lumetravox_setup -downloadurl="$DEMO_URL" \
    -isenableappsensors=false >"$folder/installer.out" 2>"$folder/installer.err" &
  local pid=$!
  pids+=("$pid")
  if ! capture_window "$display" "$pid" "$folder/page0.png"; then
    fail window "the window did not show (see $folder/installer.err)"
    return 1
  fi
  echo "package test: window screenshot $folder/page0.png"
  local main_window=$window_id

  if reference_screenshot "$folder/page0-debian-build.png" 2>"$folder/reference.err"; then
    # Antialiased edges may differ by a shade; anything more than a few pixels is a different picture.
    local differing total
    differing=$(compare -metric AE -fuzz 10% "$folder/page0.png" "$folder/page0-debian-build.png" \
      "$folder/page0-difference.png" 2>&1 >/dev/null || true)
    total=$(identify -format '%[fx:w*h]' "$folder/page0.png")
    if ! [[ $differing =~ ^[0-9]+$ ]] || [ "$differing" -gt $((total / 200)) ]; then
      fail window "the screenshot differs from the Debian build's in $differing of $total pixels ($folder/page0-difference.png)"
      return 1
    fi
  else
    fail window "no reference screenshot: $(cat "$folder/reference.err")"
    return 1
  fi

  DISPLAY=$display xdotool mousemove --window "$main_window" "${install_button[@]}" click 1
  local record="$root/root/.config/VemraSoft/registry.ini" waited=0
  until grep -q '^InstallPath=' "$record" 2>/dev/null || [ $waited -ge 120 ]; do sleep 0.5; waited=$((waited + 1)); done
  sleep 1
  DISPLAY=$display import -window root "$folder/page3.png"
  DISPLAY=$display xdotool mousemove --window "$main_window" "${close_button[@]}" click 1
  local status=0 waited_exit=0
  while kill -0 "$pid" 2>/dev/null && [ $waited_exit -lt 40 ]; do sleep 0.25; waited_exit=$((waited_exit + 1)); done
  # A window that didn't close is a failure, not a reason to wait for ever.
  kill "$pid" 2>/dev/null || true
  wait "$pid" || status=$?
  local installed
  installed=$(sed -n 's/^InstallPath=//p' "$record" 2>/dev/null || true)
  if [ $status -eq 0 ] && [ -n "$installed" ] && [ -x "$root$installed/lumetravox.exe" ]; then
    pass window
  else
    fail window "exit $status, recorded folder '$installed' (see $folder/installer.err, $folder/page3.png)"
  fi
}
