#!/usr/bin/env bash
# Starts the demo download-link service with the demo setup package of a build folder; builds
# nothing itself.
#
#   tools/demo/serve.sh [--script] <build folder> [port]
#       runs the service in the foreground, prints its address and serves until Ctrl-C.
#
#   source tools/demo/serve.sh
#   demo_service_start [--script] <build folder> [port]   # sets DEMO_URL, DEMO_SIGNATURE_KEY and
#   ...                                                   #   DEMO_SERVICE_PID; then e.g. the installer
#   demo_service_stop                                     #   with -downloadurl="$DEMO_URL"
#                                                         #   -signaturekey="$DEMO_SIGNATURE_KEY"
#
# The service serves the compiled package (demo_setup_package) or, with --script, the same package
# as a self-extracting shell script (demo_setup_package.run), the other form makers ship; the
# installer installs either alike. Both are signed with the build folder's demo key pair
# (tools/demo/demo_signing.pub and .key); DEMO_SIGNATURE_KEY is that public key's base64 line, the
# one an installer is given.
#
# The service's request log goes to <build folder>/demo-link-service.log.

demo_service_start() {
  local package=demo_setup_package
  if [[ ${1:-} == --script ]]; then
    package=demo_setup_package.run
    shift
  fi
  local build=${1:?usage: demo_service_start [--script] <build folder> [port]}
  local port=${2:-0}
  local tools="$build/tools/demo"
  local program
  for program in demo_link_service "$package"; do
    if [[ ! -x "$tools/$program" ]]; then
      echo "demo: $tools/$program is missing; build the 'demo' target first" >&2
      return 1
    fi
  done
  # Without the key, or with a signature older than the package, the installer would refuse it.
  if [[ ! -s "$tools/demo_signing.pub" || ! "$tools/$package.minisig" -nt "$tools/$package" ]]
  then
    echo "demo: the demo package is not signed yet; build the 'demo' target first" >&2
    return 1
  fi
  # A minisign public key file: an untrusted comment line, then the key in base64.
  DEMO_SIGNATURE_KEY=$(sed -n 2p "$tools/demo_signing.pub")
  coproc DEMO_SERVICE {
    exec "$tools/demo_link_service" --file "$tools/$package" --name lumetravox_setup.exe \
      --port "$port" 2>"$build/demo-link-service.log"
  }
  DEMO_SERVICE_PID=$DEMO_SERVICE_PID
  local line=""
  if ! read -r -t 10 line <&"${DEMO_SERVICE[0]}" || [[ $line != "listening "* ]]; then
    echo "demo: the link service did not start (see $build/demo-link-service.log)" >&2
    demo_service_stop
    return 1
  fi
  DEMO_URL=${line#listening }
  export DEMO_URL DEMO_SIGNATURE_KEY DEMO_SERVICE_PID
}

demo_service_stop() {
  if [[ -n ${DEMO_SERVICE_PID:-} ]]; then
    kill -TERM "$DEMO_SERVICE_PID" 2>/dev/null
    wait "$DEMO_SERVICE_PID" 2>/dev/null
    DEMO_SERVICE_PID=
  fi
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -u
  form=()
  if [[ ${1:-} == --script ]]; then
    form=(--script)
    shift
  fi
  demo_service_start "${form[@]}" "${1:?usage: tools/demo/serve.sh [--script] <build folder> [port]}" "${2:-0}" ||
    exit 1
  echo "$DEMO_URL"
  echo "signature key: $DEMO_SIGNATURE_KEY"
  trap 'demo_service_stop; exit 0' INT TERM
  wait "$DEMO_SERVICE_PID"
fi
