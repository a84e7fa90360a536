#!/usr/bin/env bash
# The HTTPS release server of the updater's tests (tests/servers/release-server)
# with the good certificate of the test CA. Needs 10-ca.
#
#   start DIR   starts it on a loopback port the kernel picks; prints exports
#   stop DIR    stops it by the pid it saved
#
# Each test serves from a folder of its own under the root (the manifest,
# packages and signatures it writes there) and picks faults through the
# query of the addresses it hands the program; see the server's usage.
#
# Exports:
#   TAVRIN_TEST_RELEASE_URL    https://127.0.0.1:PORT, the server's base address
#   TAVRIN_TEST_RELEASE_ROOT   the folder it serves
#   NO_PROXY, no_proxy         with 127.0.0.1 added, so a proxy setting of the
#                              machine does not carry loopback requests away
set -euo pipefail
action=${1:?usage: 40-release-server.sh start|stop DIR}
state=${2:?usage: 40-release-server.sh start|stop DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck disable=SC1091
source "$here/../lib.sh"

if [ "$action" = stop ]; then
  kill_pidfile "$state/pids"
  exit 0
fi
[ "$action" = start ] || { echo "unknown action $action" >&2; exit 2; }

certs=${TAVRIN_TEST_CERT_DIR:?the CA component must run first}
mkdir -p "$state/root"
rm -f "$state/port"
python3 "$here/../release-server" --cert "$certs/server.pem" --key "$certs/server.key" \
  --root "$state/root" --port-file "$state/port" </dev/null >>"$state/server.log" 2>&1 &
echo $! > "$state/pids"
for _ in $(seq 100); do
  [ -s "$state/port" ] && break
  sleep 0.1
done
[ -s "$state/port" ] || { echo "the release server did not start" >&2; exit 1; }
port=$(cat "$state/port")
wait_for_port "$port"

cat <<EOF_EXPORTS
export TAVRIN_TEST_RELEASE_URL=https://127.0.0.1:$port
export TAVRIN_TEST_RELEASE_ROOT=$state/root
export NO_PROXY=${NO_PROXY:+$NO_PROXY,}127.0.0.1
export no_proxy=${no_proxy:+$no_proxy,}127.0.0.1
EOF_EXPORTS
