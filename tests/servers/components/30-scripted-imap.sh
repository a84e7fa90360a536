#!/usr/bin/env bash
# The scripted IMAP server (tests/servers/scripted-imap) for faults a real
# server will not produce. Needs 10-ca for its certificate.
#
#   start DIR   starts it on three free loopback ports and prints exports
#   stop DIR    stops it by the pid it saved
#
# Exports:
#   TAVRIN_TEST_SCRIPTED_IMAP_HOST         127.0.0.1 (the good certificate names it)
#   TAVRIN_TEST_SCRIPTED_IMAP_PORT         implicit TLS; LOGIN user picks the fault
#   TAVRIN_TEST_SCRIPTED_IMAP_BYE_PORT     implicit TLS; greets with BYE
#   TAVRIN_TEST_SCRIPTED_IMAP_SILENT_PORT  plain TCP; never says anything
#   TAVRIN_TEST_SCRIPTED_IMAP_HANGUP_PORT  implicit TLS; closes before the greeting
#   TAVRIN_TEST_SCRIPTED_IMAP_LOG_DIR      what each user sent, one file per user
set -euo pipefail
action=${1:?usage: 30-scripted-imap.sh start|stop DIR}
state=${2:?usage: 30-scripted-imap.sh start|stop DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck disable=SC1091
source "$here/../lib.sh"

if [ "$action" = stop ]; then
  kill_pidfile "$state/pids"
  exit 0
fi
[ "$action" = start ] || { echo "unknown action $action" >&2; exit 2; }

certs=${TAVRIN_TEST_CERT_DIR:?the CA component must run first}
port=$(free_port)
bye_port=$(free_port)
silent_port=$(free_port)
hangup_port=$(free_port)
mkdir -p "$state/log"

python3 "$here/../scripted-imap" --cert "$certs/server.pem" --key "$certs/server.key" --log-dir "$state/log" \
  --port "$port" --bye-port "$bye_port" --silent-port "$silent_port" --hangup-port "$hangup_port" \
  </dev/null >>"$state/server.log" 2>&1 &
echo $! > "$state/pids"
wait_for_port "$port"
wait_for_port "$bye_port"
wait_for_port "$silent_port"
wait_for_port "$hangup_port"

cat <<EOF
export TAVRIN_TEST_SCRIPTED_IMAP_HOST=127.0.0.1
export TAVRIN_TEST_SCRIPTED_IMAP_PORT=$port
export TAVRIN_TEST_SCRIPTED_IMAP_BYE_PORT=$bye_port
export TAVRIN_TEST_SCRIPTED_IMAP_SILENT_PORT=$silent_port
export TAVRIN_TEST_SCRIPTED_IMAP_HANGUP_PORT=$hangup_port
export TAVRIN_TEST_SCRIPTED_IMAP_LOG_DIR=$state/log
EOF
