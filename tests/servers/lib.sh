# Helpers shared by the components. Sourced, never run.

# A free TCP port on 127.0.0.1, chosen by the kernel so parallel runs differ.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Waits up to $2 seconds (default 10) for something to accept on 127.0.0.1:$1.
wait_for_port() {
  local port=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 10; i++)); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "nothing listens on 127.0.0.1:$port after ${limit}s" >&2
  return 1
}

# Kills every pid listed in the file $1 (one per line), then removes it.
kill_pidfile() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  while read -r pid; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done <"$file"
  rm -f "$file"
}

# Stops a server by the pids saved in $1/pids, then waits up to 5 seconds
# for the first of them (its master, which takes its children down) to
# exit, so its ports and files are free again.
stop_saved_pids() {
  local state=$1 pid _
  [ -f "$state/pids" ] || return 0
  pid=$(head -n1 "$state/pids")
  kill_pidfile "$state/pids"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
}

# Reports a server that did not start: what it was asked to listen on and
# what it said itself (the files given, e.g. its stderr and its log), on
# stderr. A port another program holds shows up in the server's own words.
#   report_start_failure NAME WHAT FILE...
report_start_failure() {
  local name=$1 what=$2 file
  shift 2
  echo "$name did not start ($what); what it said:" >&2
  for file in "$@"; do
    [ -s "$file" ] && sed 's/^/  /' "$file" >&2
  done
  return 0
}
