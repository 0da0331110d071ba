#!/usr/bin/env bash
# The single file as users meet it: built by ./run package, then started on a Debian 11 minbase
# system (a chroot of the cached root that shares this machine's loopback), where nothing but
# glibc 2.31 is installed.
#
#   tests/package/run.sh            builds dist/lumetravox_setup (and the demo package the same
#                                   way), then runs every case below; exits 1 when one fails
#
#   symbols      no glibc symbol newer than 2.31, no C++ runtime, only glibc's libraries, < 8 MiB
#   archives     the Debian archives found in apt configurations of every form (no network)
#   help         -help exits 0, lists the switches and ends with the versions of the libraries inside
#   bill-of-materials  dist/lumetravox_setup.spdx.json is SPDX 2.3, describes the file, names
#                exactly the archives the link map shows were linked in (OpenSSL 3 among them) and
#                the data files inside, and agrees with the version line of -help
#   reproducible a second build of the same commit, in another build folder, gives the same bytes
#   unattended   -silent=true against the demo service installs the demo product and records it
#   unattended-script  the same with the demo package as a self-extracting shell script, which the
#                root's own /bin/sh (dash) and coreutils unpack and run; it leaves nothing in /tmp
#   no-ca        with no certificate bundle in the root, an https download fails, and says why
#   window       with libx11-6 and libxext6 added, the window shows on a private Xvfb (its socket
#                bind-mounted in), its screenshot matches the Debian build's window on the same
#                kind of display, Chinese text included, and a click on "立即安装" installs
#   publish      releases published with tools/publish and served by nginx: each download type,
#                a resume, a switch of the link while a transfer of the old release finishes
#
# Needs root (chroot, mounts). Screenshots and logs stay in $PACKAGE_TEST_OUT (default
# build-pkg/package-test). PACKAGE_BUILD names another build folder, LUMETRAVOX_DIST_DIR another
# folder for the file (tools/package/package.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build_dir="$repo/${PACKAGE_BUILD:-build-pkg}"
out=${PACKAGE_TEST_OUT:-$build_dir/package-test}
dist_dir=${LUMETRAVOX_DIST_DIR:-$repo/dist}
file="$dist_dir/lumetravox_setup"

# shellcheck source=../../tools/package/roots.sh
source "$repo/tools/package/roots.sh"

"$repo/tools/package/package.sh" "$(basename "$build_dir")"
# The demo package built the same way, so that it runs in the old root too, in both forms (the
# compiled program and the script that carries it); the link service that serves it runs on this
# machine, from the Debian build (./run test or ./run build makes it).
cmake --build "$build_dir" --target demo_setup_package demo_script_package >/dev/null
link_service=${DEMO_LINK_SERVICE:-}
for candidate in "$repo/build-test/tools/demo/demo_link_service" "$repo/build/tools/demo/demo_link_service"; do
  [ -z "$link_service" ] && [ -x "$candidate" ] && link_service=$candidate
done
[ -n "$link_service" ] || { echo "package test: no demo_link_service; run ./run build first" >&2; exit 1; }
ensure_minbase_root
ensure_x11_root

rm -rf "$out"
mkdir -p "$out"
failures=()
pass() { echo "package test: $1 passed"; }
fail() { echo "package test: $1 FAILED: $2" >&2; failures+=("$1"); }

# --- scratch roots: an overlay over a cached root, so every case starts from the pristine one ----
mounted=()
scratch_root() { # name lower-root: sets $root to a fresh root with the file in /opt/lumetravox
  local dir="$out/roots/$1"
  mkdir -p "$dir/upper" "$dir/work" "$dir/root"
  mount -t overlay overlay -o "lowerdir=$2,upperdir=$dir/upper,workdir=$dir/work" "$dir/root"
  mounted=("$dir/root" "${mounted[@]}")
  mkdir -p "$dir/root/opt/lumetravox" "$dir/root/run/user" "$dir/root/root"
  chmod 700 "$dir/root/run/user"
  cp "$file" "$dir/root/opt/lumetravox/lumetravox_setup"
  root="$dir/root"
}
# Runs a command inside a root with a clean environment (the user's records under /root) and a
# process list of its own, so that programs of this machine never count as a running product.
in_scratch() { # root, environment assignments and command...
  local root=$1; shift
  unshare --pid --fork --mount-proc="$root/proc" \
    chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root XDG_RUNTIME_DIR=/run/user LANG=C.UTF-8 "$@"
}

pids=()
cleanup() {
  local pid mount
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  for mount in "${mounted[@]}"; do umount -l "$mount" 2>/dev/null || true; done
}
trap cleanup EXIT

# --- symbols -----------------------------------------------------------------------------------------
if "$repo/tools/package/check_single_file.sh" "$file" >"$out/symbols.log" 2>&1; then pass symbols; else
  fail symbols "$(cat "$out/symbols.log")"; fi

# --- archives --------------------------------------------------------------------------------------
if /usr/bin/python3 "$here/debian_archives_test.py" >"$out/archives.log" 2>&1; then pass archives; else
  fail archives "$(cat "$out/archives.log")"; fi

# --- help --------------------------------------------------------------------------------------------
scratch_root help "$minbase_root"
if in_scratch "$root" /opt/lumetravox/lumetravox_setup -help >"$out/help.out" 2>"$out/help.err" &&
  grep -q -- '-silent=true' "$out/help.out" && tail -n 1 "$out/help.out" | grep -q '^Libraries.* openssl 3\.'; then
  pass help; else
  fail help "exit or text wrong (see $out/help.out, $out/help.err)"; fi

# --- bill-of-materials --------------------------------------------------------------------------------
if /usr/bin/python3 "$here/spdx_check.py" "$file.spdx.json" "$file" "$build_dir/lumetravox-installer.map" \
  "$build_dir" "$out/help.out" "$build_dir/font-subset.ttf" "$build_dir/src/ui/skin.7z" \
  "$build_dir/src/ui/skin@2x.7z" >"$out/bill-of-materials.log" 2>&1 &&
  grep -q 'OpenSSL 3\.' "$file"; then pass bill-of-materials; else
  fail bill-of-materials "$(cat "$out/bill-of-materials.log")"; fi

# --- reproducible ---------------------------------------------------------------------------------------
source "$here/reproducible_case.sh"
reproducible_case

# --- unattended, unattended-script ---------------------------------------------------------------
# A demo link service serving `package` on loopback; sets $service_url.
start_link_service() { # name package
  "$link_service" --file "$2" --name lumetravox_setup.exe --port 0 >"$out/$1-service.addr" \
    2>"$out/$1-service.log" &
  pids+=($!)
  local waited=0
  until grep -q '^listening ' "$out/$1-service.addr" 2>/dev/null || [ $waited -ge 100 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  service_url=$(sed -n 's/^listening //p' "$out/$1-service.addr")
  [ -n "$service_url" ]
}

unattended_case() { # name package: sets $DEMO_URL to the service that served it
  local name=$1 status=0 folder record leftovers
  if ! start_link_service "$name" "$2"; then fail "$name" "the link service did not start"; return; fi
  DEMO_URL=$service_url
  scratch_root "$name" "$minbase_root"
  in_scratch "$root" /opt/lumetravox/lumetravox_setup -silent=true -downloadurl="$DEMO_URL" \
    -isenableappsensors=false -installdir=/opt/apps >"$out/$name.out" 2>"$out/$name.err" || status=$?
  record="$root/root/.config/VemraSoft/registry.ini"
  folder=$(sed -n 's/^InstallPath=//p' "$record" 2>/dev/null || true)
  # What a script package unpacks goes into a folder of mktemp -d, which it removes when done.
  leftovers=$(find "$root/tmp" -mindepth 1 -maxdepth 1 -name 'tmp.*' | wc -l)
  if [ $status -eq 0 ] && [ "$folder" = /opt/apps/lumetravox ] && [ -x "$root$folder/lumetravox.exe" ] &&
    grep -q '^result 0 ' "$out/$name.out" && [ "$leftovers" -eq 0 ]; then pass "$name"; else
    fail "$name" "exit $status, recorded folder '$folder', $leftovers folders left in /tmp (see $out/$name.out, $out/$name.err)"
  fi
}

# The script package needs nothing the minimal root lacks: its shell and the few coreutils it calls.
scratch_root script-tools "$minbase_root"
if in_scratch "$root" /bin/sh -c 'for tool in tail mktemp chmod rm; do command -v "$tool" || exit 1; done' \
  >"$out/script-tools.log" 2>&1; then
  unattended_case unattended-script "$build_dir/tools/demo/demo_setup_package.run"
else
  fail unattended-script "the root lacks a tool the script package uses (see $out/script-tools.log)"
fi
unattended_case unattended "$build_dir/tools/demo/demo_setup_package"

# --- no-ca: an https service whose certificate nothing in the root can vouch for ----------------------
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$out/tls.key" -out "$out/tls.crt" >/dev/null 2>&1
/usr/bin/python3 - "$out/tls.crt" "$out/tls.key" "$out/tls.port" <<'PY' &
import http.server, os, ssl, sys
server = http.server.HTTPServer(("127.0.0.1", 0), http.server.SimpleHTTPRequestHandler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(sys.argv[3] + ".tmp", "w") as port:
    port.write(str(server.server_address[1]))
os.rename(sys.argv[3] + ".tmp", sys.argv[3])
server.serve_forever()
PY
pids+=($!)
for _ in $(seq 100); do [ -s "$out/tls.port" ] && break; sleep 0.1; done
tls_port=$(cat "$out/tls.port")
scratch_root no-ca "$minbase_root"
status=0
in_scratch "$root" /opt/lumetravox/lumetravox_setup -silent=true -downloadurl="https://127.0.0.1:$tls_port/software/226" \
  -isenableappsensors=false -installdir=/opt/apps >"$out/no-ca.out" 2>"$out/no-ca.err" || status=$?
if [ $status -eq 3 ] && grep -q 'no trusted certificate authorities were found on this machine' "$out/no-ca.err"; then
  pass no-ca; else fail no-ca "exit $status (see $out/no-ca.err)"; fi

# --- window ------------------------------------------------------------------------------------------
source "$here/window_case.sh"
window_case || true

# --- publish ----------------------------------------------------------------------------------------
source "$here/publish_case.sh"
publish_case || true

if [ ${#failures[@]} -gt 0 ]; then
  echo "package test: failed: ${failures[*]}" >&2
  exit 1
fi
echo "package test: all passed"
