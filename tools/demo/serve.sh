#!/usr/bin/env bash
# Starts the demo download-link service with the demo setup package of a build folder; builds
# nothing itself.
#
#   tools/demo/serve.sh <build folder> [port]
#       runs the service in the foreground, prints its address and serves until Ctrl-C.
#
#   source tools/demo/serve.sh
#   demo_service_start <build folder> [port]   # sets DEMO_URL, DEMO_SIGNATURE_KEY and DEMO_SERVICE_PID
#   ...                                        # e.g. the installer with -downloadurl="$DEMO_URL"
#   demo_service_stop                          #   -signaturekey="$DEMO_SIGNATURE_KEY"
#
# The package is signed with the build folder's demo key pair (tools/demo/demo_signing.pub and
# .key); DEMO_SIGNATURE_KEY is that public key's base64 line, the one an installer is given.
#
# The service's request log goes to <build folder>/demo-link-service.log.

demo_service_start() {
  local build=${1:?usage: demo_service_start <build folder> [port]}
  local port=${2:-0}
  local tools="$build/tools/demo"
  local program
  for program in demo_link_service demo_setup_package; do
    if [[ ! -x "$tools/$program" ]]; then
      echo "demo: $tools/$program is missing; build the 'demo' target first" >&2
      return 1
    fi
  done
  # Without the key, or with a signature older than the package, the installer would refuse it.
  if [[ ! -s "$tools/demo_signing.pub" || ! "$tools/demo_setup_package.minisig" -nt "$tools/demo_setup_package" ]]
  then
    echo "demo: the demo package is not signed yet; build the 'demo' target first" >&2
    return 1
  fi
  # A minisign public key file: an untrusted comment line, then the key in base64.
  DEMO_SIGNATURE_KEY=$(sed -n 2p "$tools/demo_signing.pub")
  coproc DEMO_SERVICE {
    exec "$tools/demo_link_service" --file "$tools/demo_setup_package" --name lumetravox_setup.exe \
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
  demo_service_start "${1:?usage: tools/demo/serve.sh <build folder> [port]}" "${2:-0}" || exit 1
  echo "$DEMO_URL"
  echo "signature key: $DEMO_SIGNATURE_KEY"
  trap 'demo_service_stop; exit 0' INT TERM
  wait "$DEMO_SERVICE_PID"
fi
