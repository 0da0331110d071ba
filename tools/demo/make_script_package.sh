#!/bin/sh
# Wraps the compiled demo setup package into the other form makers ship Linux setup packages in: a
# self-extracting shell script (a ".run" archive) whose payload, the program, follows its `exit`
# line.
#
#   tools/demo/make_script_package.sh <compiled package> <script package>
#
# The script copies its payload out of itself (reading itself through "$0", which is /dev/fd/N when
# the installer starts it from a descriptor) into a private folder of mktemp -d, runs it with every
# argument it was given, lets its output through, removes the folder and ends with the program's
# status; a signal that ends the script removes the folder too. It uses only POSIX sh and what
# coreutils has on a minimal Debian 11 (mktemp, tail, chmod, rm).
set -eu
program=${1:?usage: make_script_package.sh <compiled package> <script package>}
output=${2:?usage: make_script_package.sh <compiled package> <script package>}

header() { # the line the payload begins on
  cat <<EOF
#!/bin/sh
# lumetravox setup package (demo), self-extracting: the setup program follows the exit line below.
umask 077
dir=
trap '[ -z "\$dir" ] || rm -rf "\$dir"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
dir=\$(mktemp -d) || exit 1
tail -n +$1 "\$0" >"\$dir/setup" && chmod 700 "\$dir/setup" || exit 1
"\$dir/setup" "\$@"
exit \$?
EOF
}

# The payload begins on the line after the header's last; the number's width doesn't change how
# many lines the header has.
lines=$(header 0 | wc -l)
header $((lines + 1)) >"$output.tmp"
cat "$program" >>"$output.tmp"
chmod 755 "$output.tmp"
mv "$output.tmp" "$output"
