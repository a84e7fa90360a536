#!/usr/bin/env bash
# A virtual X display for the tests that open real windows. Xvfb picks a
# free display number itself, so parallel runs never collide.
#   start DIR: prints DISPLAY as an export line
#   stop DIR:  stops the server by its pid
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../lib.sh
source "$here/lib.sh"

action=${1:?usage: 07-xvfb.sh start|stop DIR}
state=${2:?usage: 07-xvfb.sh start|stop DIR}
state=$(cd "$state" && pwd)

case "$action" in
start)
  : >"$state/display"
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$state/display" >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/pids"
  for _ in $(seq 1 100); do
    if [ -s "$state/display" ]; then break; fi
    sleep 0.1
  done
  number=$(tr -d '\n' <"$state/display")
  if [ -z "$number" ]; then
    echo "Xvfb did not report a display; its log:" >&2
    cat "$state/xvfb.log" >&2
    exit 1
  fi
  echo "export DISPLAY=':$number'"
  ;;
stop)
  kill_pidfile "$state/pids"
  ;;
*)
  echo "usage: 07-xvfb.sh start|stop DIR" >&2
  exit 2
  ;;
esac
