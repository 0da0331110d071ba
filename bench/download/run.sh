#!/usr/bin/env bash
# Download benchmark: the three downloaders side by side with curl, wget and aria2c, against an
# nginx of our own on 127.0.0.1 serving a 1 GiB package, once unlimited and once limited to
# 20 MB/s per connection; the single-stream downloader also against an address that names the
# package's SHA-256 (target: at least 0.95 x curl, which checks nothing); and the MD5 of the same
# file by Utils::FileMd5, md5sum and openssl. Then what a signature key costs: each downloader
# on the same package signed with minisign (a bench key pair), with the key and without it, and
# the same on a smaller signed file from the 20 MB/s server, where the network sets the pace; and
# the speed limit's accuracy: each downloader under -maxspeed at a few limits, on files sized to
# take a few seconds at their limit.
# BENCH_SIZE_MIB and BENCH_RUNS shrink or repeat the measurement (defaults 1024 and 3);
# BENCH_LINE_MIB sizes the file from the 20 MB/s server (default 64);
# BENCH_LIMITS and BENCH_LIMIT_SECONDS choose the limits and the length of each limited download
# (defaults "1M 4M 16M" and 4); BENCH_BUILD names the build folder to take the driver from
# (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
size_mib=${BENCH_SIZE_MIB:-1024}
runs=${BENCH_RUNS:-3}
line_mib=${BENCH_LINE_MIB:-64}
read -r -a limits <<<"${BENCH_LIMITS:-1M 4M 16M}"
limit_seconds=${BENCH_LIMIT_SECONDS:-4}
build=${BENCH_BUILD:-$root/build}
work="$build/bench-download"
mkdir -p "$work"

driver="$build/bench/download/download_bench"
if [ ! -x "$driver" ]; then
  echo "missing $driver: run ./run build first" >&2
  exit 1
fi

serve="$work/www"
mkdir -p "$serve" "$work/nginx-tmp"
# random_file PATH BYTES: random bytes, made again only when the size asked for changes
random_file() {
  if [ ! -f "$1" ] || [ "$(stat -c %s "$1")" != "$2" ]; then head -c "$2" /dev/urandom >"$1"; fi
}
package="$work/package.bin"
random_file "$package" $((size_mib * 1048576))
md5=$(openssl md5 -r "$package" | cut -d' ' -f1)
sha256=$(openssl sha256 -r "$package" | cut -d' ' -f1)
rm -rf "${serve:?}"/*
mkdir -p "$serve/$md5" "$serve/$sha256"
ln -f "$package" "$serve/$md5/package.bin"
ln -f "$package" "$serve/$sha256/package.bin"

# The packages signed as a maker signs a release (pre-hashed, minisign's default), with a key pair
# of the bench's own; signed again only when the file or the key is newer than the signature.
key="$work/bench_signing"
# The installer keeps the newest signature it accepted and refuses older ones: the two files here
# were signed at different times, so each run starts with a record of its own.
rm -rf "$work"/data-*
XDG_DATA_HOME=$(mktemp -d "$work/data-XXXXXX")
export XDG_DATA_HOME
if [ ! -s "$key.pub" ] || [ ! -s "$key.key" ]; then minisign -G -f -W -p "$key.pub" -s "$key.key" >/dev/null; fi
signature_key=$(sed -n 2p "$key.pub")
sign() { # file, folder served
  if [ ! "$1.minisig" -nt "$1" ] || [ "$key.key" -nt "$1.minisig" ]; then
    minisign -S -s "$key.key" -m "$1" -x "$1.minisig" >/dev/null
  fi
  ln -f "$1.minisig" "$2/$(basename "$1").minisig"
}
sign "$package" "$serve/$md5"
line_file="$work/line.bin"
random_file "$line_file" $((line_mib * 1048576))
line_md5=$(openssl md5 -r "$line_file" | cut -d' ' -f1)
mkdir -p "$serve/$line_md5"
ln -f "$line_file" "$serve/$line_md5/line.bin"
sign "$line_file" "$serve/$line_md5"

# limit_bytes 1M -> 1048576 (K and M are 1024 and 1048576, as the installer's -maxspeed reads them)
limit_bytes() {
  local n=${1%[KkMm]}
  case $1 in *[Kk]) echo $((n * 1024)) ;; *[Mm]) echo $((n * 1048576)) ;; *) echo "$n" ;; esac
}
# One file per limit, served at /software/limit-<limit> like the package.
limit_locations=""
declare -A limit_size
for limit in "${limits[@]}"; do
  limit_size[$limit]=$(($(limit_bytes "$limit") * limit_seconds))
  file="$work/limit-$limit.bin"
  random_file "$file" "${limit_size[$limit]}"
  digest=$(openssl md5 -r "$file" | cut -d' ' -f1)
  mkdir -p "$serve/$digest"
  ln -f "$file" "$serve/$digest/limit.bin"
  limit_locations+="    location = /software/limit-$limit { return 302 /$digest/limit.bin; }"$'\n'
done

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
pick_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 20000))
    if port_free "$port"; then echo "$port"; return; fi
  done
  echo "no free port" >&2; exit 1
}
fast_port=$(pick_port)
slow_port=$(pick_port)
while [ "$slow_port" = "$fast_port" ]; do slow_port=$(pick_port); done

cat >"$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx-tmp;
  proxy_temp_path $work/nginx-tmp;
  fastcgi_temp_path $work/nginx-tmp;
  uwsgi_temp_path $work/nginx-tmp;
  scgi_temp_path $work/nginx-tmp;
  server {
    listen 127.0.0.1:$fast_port;
    root $serve;
    location = /software/226 { return 302 /$md5/package.bin; }
    location = /software/sha256 { return 302 /$sha256/package.bin; }
$limit_locations  }
  server {
    listen 127.0.0.1:$slow_port;
    root $serve;
    limit_rate 20m;
    location = /software/226 { return 302 /$md5/package.bin; }
    location = /software/line { return 302 /$line_md5/line.bin; }
    location = /software/sha256 { return 302 /$sha256/package.bin; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
trap 'kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null; rm -f "$work/out.bin" "$work/out.bin".*' EXIT
for _ in $(seq 100); do port_free "$fast_port" || break; sleep 0.05; done

out="$work/out.bin"
cat "$package" >/dev/null  # the file is served from the page cache in every run

# measure NAME COMMAND... -> "seconds peak_kib" of the best of $runs runs (fewest seconds)
measure() {
  local best="" line
  for _ in $(seq "$1"); do
    # Kept part files and their record would let a run resume the one before.
    rm -f "$out" "$out".* "$out"_0 "$out"_1
    sync
    line=$(/usr/bin/time -f "%e %M" -o "$work/time.txt" "${@:2}" >"$work/last.log" 2>&1 && cat "$work/time.txt") || {
      echo "failed: ${*:2}" >&2; cat "$work/last.log" >&2; echo "0 0"; return; }
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN{exit !(a<b)}'; then best=$line; fi
  done
  echo "$best"
}

bytes=$((size_mib * 1048576))
mbps() { awk -v b="$bytes" -v s="$1" 'BEGIN{ if (s>0) printf "%.0f", b/1e6/s; else print "-" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (a>0 && b>0) printf "%.2f", b/a; else print "-" }'; }

declare -A secs mem
run_all() { # label port runs
  local label=$1 port=$2 n=$3 r
  local link="http://127.0.0.1:$port/software/226" direct="http://127.0.0.1:$port/$md5/package.bin"
  r=$(measure "$n" curl -s -o "$out" "$direct"); secs[$label,curl]=${r% *}; mem[$label,curl]=${r#* }
  r=$(measure "$n" wget -q -O "$out" "$direct"); secs[$label,wget]=${r% *}; mem[$label,wget]=${r#* }
  r=$(measure "$n" aria2c -q -x2 -s2 --allow-overwrite=true --file-allocation=none -d "$work" -o out.bin "$direct")
  secs[$label,aria2]=${r% *}; mem[$label,aria2]=${r#* }
  r=$(measure "$n" "$driver" curl "$link" "$out"); secs[$label,CCurl]=${r% *}; mem[$label,CCurl]=${r#* }
  r=$(measure "$n" "$driver" curl "http://127.0.0.1:$port/software/sha256" "$out")
  secs[$label,CCurlSha]=${r% *}; mem[$label,CCurlSha]=${r#* }
  r=$(measure "$n" "$driver" mt "$link" "$out"); secs[$label,CMTCurl]=${r% *}; mem[$label,CMTCurl]=${r#* }
  r=$(measure "$n" "$driver" win "$link" "$out"); secs[$label,CWin]=${r% *}; mem[$label,CWin]=${r#* }
}

echo "package: ${size_mib} MiB, best of $runs runs unlimited, 1 run limited (nginx sendfile, 127.0.0.1)"
run_all fast "$fast_port" "$runs"
run_all slow "$slow_port" 1

printf '\n%-34s %9s %10s %9s %10s %9s\n' "downloader" "MB/s" "vs curl" "MB/s@20M" "vs 1 conn" "peak MiB"
for tool in curl wget aria2 CCurl CCurlSha CMTCurl CWin; do
  case $tool in
    CCurl) name="CCurlDownloader (MD5 checked)" ;;
    CCurlSha) name="CCurlDownloader (SHA-256 checked)" ;;
    CMTCurl) name="CMTCurlDownloader (MD5 checked)" ;;
    CWin) name="CWinDownloader (MD5 checked)" ;;
    aria2) name="aria2c -x2 -s2" ;;
    curl) name="curl -o" ;;
    wget) name="wget -O" ;;
  esac
  single=${secs[slow,curl]}
  [[ $tool == C* ]] && single=${secs[slow,CCurl]}
  peak=$(awk -v k="${mem[fast,$tool]}" -v l="${mem[slow,$tool]}" 'BEGIN{m=(k>l)?k:l; printf "%.1f", m/1024}')
  printf '%-34s %9s %10s %9s %10s %9s\n' "$name" "$(mbps "${secs[fast,$tool]}")" \
    "$(ratio "${secs[fast,$tool]}" "${secs[fast,curl]}")" "$(mbps "${secs[slow,$tool]}")" \
    "$(ratio "${secs[slow,$tool]}" "$single")" "$peak"
done
echo "(vs 1 conn: against curl for the peers, against CCurlDownloader for ours)"
sha_ratio=$(ratio "${secs[fast,CCurlSha]}" "${secs[fast,curl]}")
verdict=$(awk -v r="$sha_ratio" 'BEGIN{ print (r != "-" && r >= 0.95) ? "PASS" : "FAIL" }')
printf '%-34s %9s %10s %s\n' "SHA-256 single stream vs curl" "" "$sha_ratio" "target >= 0.95: $verdict"

rm -f "$out" "$out".*
printf '\n%-34s %9s %10s %s\n' "MD5 of the package" "MB/s" "vs openssl" "digest"
declare -A md5secs md5text
for tool in FileMd5 md5sum openssl; do
  case $tool in
    FileMd5) cmd=("$driver" md5 "$package") ;;
    md5sum) cmd=(md5sum "$package") ;;
    openssl) cmd=(openssl md5 -r "$package") ;;
  esac
  r=$(measure "$runs" "${cmd[@]}")
  md5secs[$tool]=${r% *}
  md5text[$tool]=$(cut -c1-32 "$work/last.log")
done
for tool in FileMd5 md5sum openssl; do
  case $tool in FileMd5) name="Utils::FileMd5" ;; md5sum) name="md5sum" ;; openssl) name="openssl md5" ;; esac
  printf '%-34s %9s %10s %s\n' "$name" "$(mbps "${md5secs[$tool]}")" \
    "$(ratio "${md5secs[$tool]}" "${md5secs[openssl]}")" "${md5text[$tool]}"
done

# What a signature key costs: the same downloads with the key and without it, taking turns so that
# a busy spell of the machine falls on both alike. The BLAKE2b-512 of the pre-hashed signature is
# taken while the file is written, on a worker of its own: from 127.0.0.1 the processors are what
# limits the download, so the extra hashing can show; from the 20 MB/s server, as from any real
# line, it should not. minisign -V below reads the whole file a second time, which is what hashing
# while writing saves.
shorter() { awk -v a="$1" -v b="$2" 'BEGIN{ print (a == "" || (b > 0 && b < a)) ? b : a }'; }
downloader_name() {
  case $1 in curl) echo CCurlDownloader ;; mt) echo CMTCurlDownloader ;; win) echo CWinDownloader ;; esac
}
signature_rows() { # label link runs
  local tool plain signed r signed_ratio verdict
  for tool in curl mt win; do
    plain="" signed=""
    for _ in $(seq "$3"); do
      r=$(measure 1 "$driver" "$tool" "$2" "$out"); plain=$(shorter "$plain" "${r% *}")
      r=$(measure 1 "$driver" "$tool" "$2" "$out" "-signaturekey=$signature_key"); signed=$(shorter "$signed" "${r% *}")
    done
    signed_ratio=$(ratio "$plain" "$signed")
    verdict=$(awk -v r="$signed_ratio" 'BEGIN{ print (r != "-" && r <= 1.05) ? "PASS" : "FAIL" }')
    printf '%-34s %-16s %9s %10s %9s %s\n' "$(downloader_name "$tool")" "$1" "$plain" "$signed" "$signed_ratio" \
      "$verdict"
  done
}
printf '\n%-34s %-16s %9s %10s %9s %s\n' "signature check" "file, server" "s no key" "s with key" "ratio" \
  "target <= 1.05"
signature_rows "${size_mib} MiB, fast" "http://127.0.0.1:$fast_port/software/226" "$runs"
signature_rows "${line_mib} MiB, 20 MB/s" "http://127.0.0.1:$slow_port/software/line" 1
rm -f "$out" "$out".*
r=$(measure "$runs" minisign -V -q -p "$key.pub" -m "$package" -x "$package.minisig")
printf '%-34s %-16s %9s %10s\n' "minisign -V (a second read)" "${size_mib} MiB" "" "${r% *}"

# The speed limit's accuracy: the average over each whole download (the link request included)
# against the limit, for each downloader; one run each, since a best of several would hide the
# error being measured.
printf '\n%-34s %9s %9s %10s %9s %s\n' "speed limit" "MiB" "seconds" "MiB/s" "error %" "target within 10 %"
for limit in "${limits[@]}"; do
  for tool in curl mt win; do
    rm -f "$out" "$out".*
    seconds=0
    if "$driver" "$tool" "http://127.0.0.1:$fast_port/software/limit-$limit" "$out" \
        "-maxspeed=$(limit_bytes "$limit")" >"$work/last.log" 2>&1; then
      seconds=$(sed -n 's/.* seconds \([0-9.]*\)$/\1/p' "$work/last.log")
    else
      echo "failed: $tool at $limit" >&2; cat "$work/last.log" >&2
    fi
    awk -v name="-maxspeed=$limit $(downloader_name "$tool")" -v size="${limit_size[$limit]}" -v s="$seconds" \
        -v limit="$(limit_bytes "$limit")" 'BEGIN{
      if (s <= 0) { printf "%-34s %9.0f %9s %10s %9s %s\n", name, size/1048576, "-", "-", "-", "FAIL"; exit }
      speed = size / s; error = (speed - limit) / limit * 100
      printf "%-34s %9.0f %9.2f %10.2f %+9.1f %s\n", name, size/1048576, s, speed/1048576, error,
        (error >= -10 && error <= 10) ? "PASS" : "FAIL" }'
  done
done
rm -f "$out" "$out".*
