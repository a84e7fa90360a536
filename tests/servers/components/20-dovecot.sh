#!/usr/bin/env bash
# A private Dovecot: IMAP over implicit TLS, maildir mail, an LMTP listener
# and an auth service that an MTA can use for SASL logins.
#
#   start DIR   writes DIR/dovecot.conf, starts `dovecot -c` and prints exports
#   stop DIR    stops the master by the pid it saved
#
# Needs 10-ca (TAVRIN_TEST_CERT_DIR). Everything lives under DIR; /etc is
# never read for configuration.
#
# IMAP listens on one port chosen per run, on five loopback addresses; the
# address picks the certificate, so the negative TLS tests use the same port:
#   127.0.0.1 server (good)      127.0.0.2 untrusted     127.0.0.3 wrong-host
#   127.0.0.4 expired            127.0.0.5 self-signed
#
# Users live in the passwd-file TAVRIN_TEST_DOVECOT_USERS (plain passwords,
# re-read by Dovecot whenever it changes). Log-in names are taken without a
# domain part, so alice and alice@localhost are the same mailbox (LMTP
# recipients are alice@localhost). A test that needs a mailbox of its own
# picks a user name nobody else uses that starts with "fresh-" (e.g. with its
# process id and a counter): such users exist without registration and log in
# with the password <name>-secret. `tests/servers/mailseed adduser` adds users
# with other names and passwords; see that tool's usage for seeding,
# expunging and changing UIDVALIDITY.
#
# Exports:
#   TAVRIN_TEST_IMAP_HOST, TAVRIN_TEST_IMAP_PORT           the good server
#   TAVRIN_TEST_IMAP_UNTRUSTED_HOST, ..._WRONG_HOST_HOST,
#   ..._EXPIRED_HOST, ..._SELF_SIGNED_HOST                  same port, bad cert
#   TAVRIN_TEST_IMAP_USER, TAVRIN_TEST_IMAP_PASSWORD        a ready test user
#   TAVRIN_TEST_IMAP_QUOTED_USER, ..._QUOTED_PASSWORD      password with " and \
#   TAVRIN_TEST_LMTP_PORT, TAVRIN_TEST_LMTP_SOCKET          delivery into Dovecot
#   TAVRIN_TEST_DOVECOT_AUTH_PORT, ..._AUTH_SOCKET          SASL auth service
#   TAVRIN_TEST_DOVECOT_CONF, TAVRIN_TEST_DOVECOT_USERS,
#   TAVRIN_TEST_MAIL_ROOT (homes: ROOT/USER/Maildir), TAVRIN_TEST_MAIL_UID,
#   TAVRIN_TEST_MAIL_GID (owner of the mail files), TAVRIN_TEST_MAILSEED
set -euo pipefail
action=${1:?usage: 20-dovecot.sh start|stop DIR}
state=${2:?usage: 20-dovecot.sh start|stop DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck disable=SC1091
source "$here/../lib.sh"

if [ "$action" = stop ]; then
  stop_saved_pids "$state"
  exit 0
fi
[ "$action" = start ] || { echo "unknown action $action" >&2; exit 2; }

certs=${TAVRIN_TEST_CERT_DIR:?the CA component must run first}
# scripts/run asks for a fixed port; tests always get a free one.
imaps_port=${TAVRIN_RUN_IMAP_PORT:-$(free_port)}
lmtp_port=$(free_port)
auth_port=$(free_port)

# Dovecot never touches mail as root, so the mailboxes belong to an
# unprivileged system user; the seeding tool writes as that user too.
mail_uid=$(id -u nobody)
mail_gid=$(id -g nobody)
# "localhost" may resolve to ::1 first, and a session tries only the first
# address: listen there too when this machine has it.
ipv6_loopback=""
if python3 -c 'import socket; s=socket.socket(socket.AF_INET6); s.bind(("::1", 0))' 2>/dev/null; then
  ipv6_loopback=", ::1"
fi
mkdir -p "$state/run" "$state/lib" "$state/mail"
chown "$mail_uid:$mail_gid" "$state/mail"
# That user must be able to pass through the state directories (mktemp makes
# them private); traversal only, nothing becomes listable.
chmod o+x "$state" "$(dirname "$state")"
conf="$state/dovecot.conf"
users="$state/users"

# One line per user, name:{PLAIN}password (mailseed adduser writes the same
# form). The home follows from the name; a password cannot hold a colon.
user_line() { printf '%s:{PLAIN}%s\n' "$1" "$2"; }
{
  user_line alice alice-secret
  user_line bob bob-secret
  user_line carol carol-secret
  user_line quoter 'say "hi" \ bye'
} > "$users"

cert_block() { # address name
  printf 'local %s {\n  ssl_cert = <%s/%s.pem\n  ssl_key = <%s/%s.key\n}\n' "$1" "$certs" "$2" "$certs" "$2"
}

cat > "$conf" <<EOF
base_dir = $state/run
state_dir = $state/lib
instance_name = tavrin-test-$imaps_port
log_path = $state/dovecot.log
protocols = imap lmtp
listen = 127.0.0.1, 127.0.0.2, 127.0.0.3, 127.0.0.4, 127.0.0.5$ipv6_loopback

ssl = required
ssl_min_protocol = TLSv1.2
ssl_cert = <$certs/server.pem
ssl_key = <$certs/server.key
$(cert_block 127.0.0.2 untrusted)
$(cert_block 127.0.0.3 wrong-host)
$(cert_block 127.0.0.4 expired)
$(cert_block 127.0.0.5 self-signed)

auth_mechanisms = plain login
# Tests log in wrongly on purpose; no need to make them wait.
auth_failure_delay = 0
auth_username_format = %Ln
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%n $users
}
# Users named fresh-* need no registration: each logs in with the password
# <name>-secret and starts with an empty mailbox of its own. Tests take one
# per test (a passwd-file change is only seen once per second).
passdb {
  driver = static
  args = password=%n-secret
  username_filter = fresh-*
}
# Every user of the passwd-file gets the same owner and a home named after
# them; allow_all_users=no makes LMTP refuse recipients that are not there.
userdb {
  driver = static
  args = uid=$mail_uid gid=$mail_gid home=$state/mail/%n allow_all_users=no
}
mail_location = maildir:~/Maildir
mail_fsync = never
default_internal_user = dovecot
default_login_user = dovenull
lmtp_save_to_detail_mailbox = no
postmaster_address = postmaster@localhost

# One login process serves every connection, as on a busy server, so a
# client can resume its TLS session: each login process has ticket keys of
# its own, and the default of one process per connection never resumes.
service imap-login {
  service_count = 0
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = $imaps_port
    ssl = yes
  }
}
service lmtp {
  inet_listener lmtp {
    address = 127.0.0.1
    port = $lmtp_port
  }
  unix_listener lmtp {
    mode = 0666
  }
}
# Nor make later logins wait for earlier failures from the same address.
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
service auth {
  unix_listener auth-client {
    mode = 0666
  }
  inet_listener auth-inet {
    address = 127.0.0.1
    port = $auth_port
  }
}
EOF

listening="IMAP over TLS on 127.0.0.1:$imaps_port, LMTP on 127.0.0.1:$lmtp_port, auth on 127.0.0.1:$auth_port"
if ! dovecot -c "$conf" </dev/null >/dev/null 2>>"$state/dovecot.stderr"; then
  report_start_failure dovecot "$listening" "$state/dovecot.stderr"
  exit 1
fi
for _ in $(seq 50); do [ -s "$state/run/master.pid" ] && break; sleep 0.1; done
if [ ! -s "$state/run/master.pid" ]; then
  report_start_failure dovecot "$listening; it wrote no pid file" "$state/dovecot.stderr" "$state/dovecot.log"
  exit 1
fi
cat "$state/run/master.pid" > "$state/pids"
wait_for_port "$imaps_port"
wait_for_port "$lmtp_port"

tool=$(cd "$here/.." && pwd)/mailseed
cat <<EOF
export TAVRIN_TEST_IMAP_HOST=127.0.0.1
export TAVRIN_TEST_IMAP_PORT=$imaps_port
export TAVRIN_TEST_IMAP_UNTRUSTED_HOST=127.0.0.2
export TAVRIN_TEST_IMAP_WRONG_HOST_HOST=127.0.0.3
export TAVRIN_TEST_IMAP_EXPIRED_HOST=127.0.0.4
export TAVRIN_TEST_IMAP_SELF_SIGNED_HOST=127.0.0.5
export TAVRIN_TEST_IMAP_USER=alice
export TAVRIN_TEST_IMAP_PASSWORD=alice-secret
export TAVRIN_TEST_IMAP_QUOTED_USER=quoter
export TAVRIN_TEST_IMAP_QUOTED_PASSWORD='say "hi" \\ bye'
export TAVRIN_TEST_LMTP_PORT=$lmtp_port
export TAVRIN_TEST_LMTP_SOCKET=$state/run/lmtp
export TAVRIN_TEST_DOVECOT_AUTH_PORT=$auth_port
export TAVRIN_TEST_DOVECOT_AUTH_SOCKET=$state/run/auth-client
export TAVRIN_TEST_DOVECOT_CONF=$conf
export TAVRIN_TEST_DOVECOT_USERS=$users
export TAVRIN_TEST_MAIL_ROOT=$state/mail
export TAVRIN_TEST_MAIL_UID=$mail_uid
export TAVRIN_TEST_MAIL_GID=$mail_gid
export TAVRIN_TEST_MAILSEED=$tool
EOF
