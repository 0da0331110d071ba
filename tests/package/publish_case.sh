# The publish case of tests/package/run.sh (sourced; uses its scratch_root, in_scratch, pass, fail,
# pids, $repo, $build_dir, $out and $minbase_root): releases of the demo package published with
# tools/publish and served by nginx on this machine's loopback with the configuration the tool
# wrote, installed by the single file in Debian 11 minbase roots with the maker's key. Each
# download type installs; a download stopped half-way resumes in the next run with a range; and a
# second release switches the link while a transfer of the first, slowed by nginx, still finishes
# from its unchanged address.
# shellcheck shell=bash
# shellcheck disable=SC2154 # out, repo, build_dir, minbase_root and root are run.sh's

publish_port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# nginx as a maker runs it (master and worker, reloaded with -s reload), on two free ports that
# serve the same published folder: one at full speed, one at a slow line's pace.
publish_start_nginx() { # folder www: sets publish_fast_port, publish_slow_port, publish_nginx
  local folder=$1 www=$2 port ports=()
  while [ ${#ports[@]} -lt 2 ]; do
    port=$((20000 + RANDOM % 12000))
    if publish_port_free "$port" && [[ " ${ports[*]} " != *" $port "* ]]; then ports+=("$port"); fi
  done
  publish_fast_port=${ports[0]}
  publish_slow_port=${ports[1]}
  mkdir -p "$folder/nginx-tmp"
  cat >"$folder/nginx.conf" <<CONF
user $(id -un) $(id -gn);
worker_processes 1;
daemon off;
pid $folder/nginx.pid;
error_log $folder/nginx-error.log notice;
events { worker_connections 64; }
http {
  log_format publish '\$server_port \$request_method \$request_uri \$status \$http_range \$body_bytes_sent';
  access_log $folder/access.log publish;
  client_body_temp_path $folder/nginx-tmp; proxy_temp_path $folder/nginx-tmp; fastcgi_temp_path $folder/nginx-tmp;
  uwsgi_temp_path $folder/nginx-tmp; scgi_temp_path $folder/nginx-tmp;
  server {
    listen 127.0.0.1:$publish_fast_port;
    include $www/nginx/lumetravox.conf;
  }
  server {
    listen 127.0.0.1:$publish_slow_port;
    limit_rate 256k;
    include $www/nginx/lumetravox.conf;
  }
}
CONF
  nginx -p "$folder" -c "$folder/nginx.conf" -e "$folder/nginx-error.log" &
  publish_nginx=$!
  pids+=("$publish_nginx")
  local waited=0
  until grep -q 'start worker process' "$folder/nginx-error.log" 2>/dev/null; do
    kill -0 "$publish_nginx" 2>/dev/null && [ $waited -lt 100 ] || return 1
    sleep 0.1
    waited=$((waited + 1))
  done
}

# The maker's reload; returns once the old worker has been told to finish what it has and stop.
publish_reload_nginx() { # folder
  local before waited=0
  before=$(grep -c 'gracefully shutting down' "$1/nginx-error.log" || true)
  nginx -p "$1" -c "$1/nginx.conf" -e "$1/nginx-error.log" -s reload || return 1
  until [ "$(grep -c 'gracefully shutting down' "$1/nginx-error.log" || true)" -gt "$before" ]; do
    [ $waited -lt 100 ] || return 1
    sleep 0.1
    waited=$((waited + 1))
  done
}

# The single file in a root of its own, unattended, with the maker's key; output in $out/publish.
publish_install() { # root name port type [background]
  local args=(/opt/lumetravox/lumetravox_setup -silent=true "-downloadurl=http://127.0.0.1:$3/software/226"
    "-signaturekey=$publish_key" "-downloadtype=$4" -isenableappsensors=false -installdir=/opt/apps)
  if [ "${5:-}" = background ]; then
    in_scratch "$1" "${args[@]}" >"$out/publish/$2.out" 2>"$out/publish/$2.err" &
    return 0
  fi
  in_scratch "$1" "${args[@]}" >"$out/publish/$2.out" 2>"$out/publish/$2.err"
}

# The run ended 0, installed the demo product, and took the package from `md5`'s address.
publish_installed() { # root name status port md5
  [ "$3" -eq 0 ] && grep -q '^result 0 ' "$out/publish/$2.out" && [ -x "$1/opt/apps/lumetravox/lumetravox.exe" ] &&
    grep -q "signature http://127.0.0.1:$4/$5/lumetravox_setup.exe.minisig: valid" "$out/publish/$2.err"
}

publish_md5() { md5sum "$1" | cut -d' ' -f1; }

# The single file among the processes a background run started (it runs in a process namespace of
# its own, a few processes down).
publish_installer_pid() { # pid
  local child
  # shellcheck disable=SC2013 # the file is one line of numbers
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    case $(readlink "/proc/$child/exe" 2>/dev/null) in
      */opt/lumetravox/lumetravox_setup) echo "$child"; return 0 ;;
    esac
    publish_installer_pid "$child" && return 0
  done
  return 1
}

# Waits until the file in a root holds some bytes of the package (a transfer in progress).
publish_wait_for_bytes() { # path
  local waited=0
  until [ -s "$1" ]; do
    [ $waited -lt 200 ] || return 1
    sleep 0.05
    waited=$((waited + 1))
  done
}

publish_case() {
  local folder="$out/publish" www="$out/publish/www" status name type
  mkdir -p "$folder"
  cmake --build "$build_dir" --target demo_script_package >/dev/null
  local compiled="$build_dir/tools/demo/demo_setup_package" script="$build_dir/tools/demo/demo_setup_package.run"
  if ! minisign -G -f -W -p "$folder/maker.pub" -s "$folder/maker.key" >/dev/null; then
    fail publish "minisign -G failed"; return 1
  fi
  publish_key=$(sed -n 2p "$folder/maker.pub")
  if ! "$repo/tools/publish/publish.py" "$compiled" --key "$folder/maker.key" --out "$www" \
    >"$folder/publish-1.log" 2>&1; then
    fail publish "the first publish failed (see $folder/publish-1.log)"; return 1
  fi
  local first second
  first=$(publish_md5 "$compiled")
  if ! publish_start_nginx "$folder" "$www"; then
    fail publish "nginx did not start (see $folder/nginx-error.log)"; return 1
  fi
  local fast=$publish_fast_port slow=$publish_slow_port

  # Every download type installs the release.
  for type in 1 2 3; do
    name=type-$type
    scratch_root "publish-$name" "$minbase_root"
    status=0
    publish_install "$root" "$name" "$fast" "$type" || status=$?
    publish_installed "$root" "$name" "$status" "$fast" "$first" ||
      { fail publish "type $type: exit $status (see $folder/$name.out, $folder/$name.err)"; return 1; }
  done

  # A download stopped half-way (SIGTERM, from the slow server) is resumed by the next run, from
  # the bytes its part file kept: nginx sees a range that starts after them.
  for type in 1 3; do
    name=resume-$type
    scratch_root "publish-$name" "$minbase_root"
    local resumed=$root part
    part="$resumed/opt/apps/lumetravox/__Package_lumetravox.exe$([ "$type" = 1 ] && echo .part || echo _0)"
    publish_install "$resumed" "$name-first" "$slow" "$type" background
    local runner=$!
    pids+=("$runner")
    if ! publish_wait_for_bytes "$part"; then fail publish "type $type: no part file at $part"; return 1; fi
    kill -TERM "$(publish_installer_pid "$runner")" 2>/dev/null
    status=0
    wait "$runner" || status=$?
    [ "$status" -eq 6 ] || { fail publish "type $type: the stopped run ended $status, not 6"; return 1; }
    local kept
    kept=$(stat -c %s "$part")
    status=0
    publish_install "$resumed" "$name" "$fast" "$type" || status=$?
    if ! publish_installed "$resumed" "$name" "$status" "$fast" "$first" ||
      ! grep -q "^$fast GET /$first/lumetravox_setup.exe 206 bytes=$kept-" "$folder/access.log"; then
      fail publish "type $type: not resumed from byte $kept (exit $status; see $folder/access.log)"; return 1
    fi
  done

  # A transfer of the first release at a slow line's pace is in progress while the maker publishes
  # the second (the script form) and reloads nginx: the link names the second from then on, a new
  # machine installs it, and the transfer in progress finishes from the first release's address.
  scratch_root publish-in-progress "$minbase_root"
  local early=$root
  publish_install "$early" in-progress "$slow" 1 background
  local inProgress=$!
  pids+=("$inProgress")
  publish_wait_for_bytes "$early/opt/apps/lumetravox/__Package_lumetravox.exe.part" ||
    { fail publish "the slow transfer did not begin (see $folder/in-progress.err)"; return 1; }
  if ! "$repo/tools/publish/publish.py" "$script" --key "$folder/maker.key" --out "$www" \
    >"$folder/publish-2.log" 2>&1 || ! publish_reload_nginx "$folder"; then
    fail publish "the second publish or the reload failed (see $folder/publish-2.log, nginx-error.log)"; return 1
  fi
  kill -0 "$inProgress" 2>/dev/null || { fail publish "the slow transfer ended before the switch"; return 1; }
  second=$(publish_md5 "$script")
  scratch_root publish-later "$minbase_root"
  status=0
  publish_install "$root" later "$fast" 3 || status=$?
  publish_installed "$root" later "$status" "$fast" "$second" ||
    { fail publish "the second release: exit $status (see $folder/later.out, $folder/later.err)"; return 1; }
  status=0
  wait "$inProgress" || status=$?
  publish_installed "$early" in-progress "$status" "$slow" "$first" ||
    { fail publish "the transfer in progress: exit $status (see $folder/in-progress.err)"; return 1; }

  kill "$publish_nginx" 2>/dev/null
  wait "$publish_nginx" 2>/dev/null || true
  pass publish
}
