#!/usr/bin/env bash
# A private Secret Service for the tests: its own D-Bus session bus and a
# gnome-keyring daemon on it, with HOME and the XDG folders inside the state
# dir so the user's own keyring is never touched. The login collection is
# created and unlocked with a password fed on stdin.
#
# TAVRIN_RUN_KEYRING_HOME (set by `scripts/run --keep-profile`) names a
# folder kept between runs instead: the keyring's files live there, and so
# does its password (keyring-password, 0600), which opens it again next time.
#   start DIR: prints DBUS_SESSION_BUS_ADDRESS, the folders and the keyring
#              password as export lines
#   stop DIR:  stops the daemon and the bus by their pids
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../lib.sh
source "$here/lib.sh"

action=${1:?usage: 05-keyring.sh start|stop DIR}
state=${2:?usage: 05-keyring.sh start|stop DIR}
state=$(cd "$state" && pwd)

case "$action" in
start)
  home=${TAVRIN_RUN_KEYRING_HOME:-$state/home}
  runtime="$state/runtime"
  mkdir -p "$home/.local/share" "$home/.config" "$home/.cache" "$runtime"
  chmod 700 "$home" "$runtime"
  if [ -n "${TAVRIN_RUN_KEYRING_HOME:-}" ]; then
    if [ ! -s "$home/keyring-password" ]; then
      (umask 077; printf 'tavrin-keyring-%s%s' "$RANDOM" "$RANDOM" >"$home/keyring-password")
    fi
    password=$(cat "$home/keyring-password")
  else
    password="tavrin-keyring-$RANDOM$RANDOM"
  fi

  # Only the private folders, for the bus as for the daemon: should the
  # daemon be gone, the bus starts a new one on demand in its own
  # environment, which must not lead to the user's own keyring.
  private_env=(env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$runtime"
    XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache")

  # The bus prints its address and pid; both are ours to stop later.
  bus_info=$("${private_env[@]}" dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)
  address=$(printf '%s\n' "$bus_info" | sed -n 1p)
  bus_pid=$(printf '%s\n' "$bus_info" | sed -n 2p)
  echo "$bus_pid" >"$state/pids"

  # The daemon forks; it reports its own pid in its output.
  daemon_env=$(printf '%s' "$password" | "${private_env[@]}" DBUS_SESSION_BUS_ADDRESS="$address" \
    gnome-keyring-daemon --unlock --components=secrets --daemonize)
  daemon_pid=$(printf '%s\n' "$daemon_env" | sed -n 's/^GNOME_KEYRING_PID=//p')
  if [ -n "$daemon_pid" ]; then echo "$daemon_pid" >>"$state/pids"; fi

  # Ready when the Secret Service name has an owner on our bus.
  for _ in $(seq 1 100); do
    owned=$(DBUS_SESSION_BUS_ADDRESS="$address" gdbus call --session \
      --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null || true)
    if [ "$owned" = "(true,)" ]; then break; fi
    sleep 0.1
  done
  if [ "${owned:-}" != "(true,)" ]; then
    echo "the Secret Service did not appear on the private bus" >&2
    exit 1
  fi
  # The daemon may not have printed its pid; find it by the name's owner.
  if [ -z "$daemon_pid" ]; then
    daemon_pid=$(DBUS_SESSION_BUS_ADDRESS="$address" gdbus call --session \
      --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets |
      sed -n 's/.*uint32 \([0-9]*\).*/\1/p')
    echo "$daemon_pid" >>"$state/pids"
  fi

  echo "export DBUS_SESSION_BUS_ADDRESS='$address'"
  echo "export TAVRIN_TEST_KEYRING_PASSWORD='$password'"
  echo "export TAVRIN_TEST_KEYRING_HOME='$home'"
  echo "export TAVRIN_TEST_KEYRING_RUNTIME='$runtime'"
  ;;
stop)
  kill_pidfile "$state/pids"
  ;;
*)
  echo "usage: 05-keyring.sh start|stop DIR" >&2
  exit 2
  ;;
esac
