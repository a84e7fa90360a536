#!/usr/bin/env bash
# A private Postfix for mail submission: STARTTLS required before AUTH,
# logins checked by the test Dovecot's auth service, delivery into the
# Dovecot mailboxes over LMTP, and nothing ever relayed anywhere else.
#
#   start DIR   writes DIR/conf/{main,master}.cf, starts `postfix -c` and
#               prints exports
#   stop DIR    stops the master by the pid it saved
#
# Needs 10-ca (TAVRIN_TEST_CERT_DIR) and 20-dovecot (its LMTP and auth
# ports). Configuration, queue and log live under DIR; /etc is never read
# for configuration.
#
# Recipients: addresses @localhost only (the Dovecot users), and the same
# users @mail.test, since the page accepts only recipients whose domain has
# a dot. A recipient is checked at RCPT time by a delivery probe into
# Dovecot, so users that tests add later are accepted at once and unknown
# ones are refused with 550. Any other domain is refused as a relay attempt
# (554), authenticated or not, and a client that has not logged in cannot
# submit at all.
#
# Exports:
#   TAVRIN_TEST_SMTP_HOST, TAVRIN_TEST_SMTP_PORT   submission (STARTTLS, AUTH)
#   TAVRIN_TEST_SMTP_DOMAIN                        domain of the test users
#   TAVRIN_TEST_SMTP_DOTTED_DOMAIN                 their domain with a dot
#   TAVRIN_TEST_POSTFIX_CONF, TAVRIN_TEST_POSTFIX_LOG
set -euo pipefail
action=${1:?usage: 30-postfix.sh start|stop DIR}
state=${2:?usage: 30-postfix.sh start|stop DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck disable=SC1091
source "$here/../lib.sh"

if [ "$action" = stop ]; then
  stop_saved_pids "$state"
  exit 0
fi
[ "$action" = start ] || { echo "unknown action $action" >&2; exit 2; }

certs=${TAVRIN_TEST_CERT_DIR:?the CA component must run first}
lmtp_port=${TAVRIN_TEST_LMTP_PORT:?the dovecot component must run first}
auth_port=${TAVRIN_TEST_DOVECOT_AUTH_PORT:?the dovecot component must run first}
# scripts/run asks for a fixed port; tests always get a free one.
port=${TAVRIN_RUN_SUBMISSION_PORT:-$(free_port)}
conf="$state/conf"
queue="$state/queue"
data="$state/data"
log="$state/postfix.log"
mkdir -p "$conf" "$queue" "$data"
chown postfix "$data"
# Postfix drops to its own user; it must reach its queue through the
# (private) state directories. Traversal only, nothing becomes listable.
chmod o+x "$state" "$(dirname "$state")"

cat > "$conf/main.cf" <<END_MAIN
compatibility_level = 3.6
queue_directory = $queue
data_directory = $data
maillog_file = $log
maillog_file_prefixes = $state
mail_owner = postfix
setgid_group = postdrop
myhostname = tavrin-test-mta.localdomain
mydomain = localdomain
myorigin = \$myhostname
inet_interfaces = loopback-only
inet_protocols = ipv4
mynetworks = 127.0.0.0/8

# Nothing leaves the machine: no local delivery, no relay domains, no relay
# host, and every transport but LMTP into Dovecot is an error.
mydestination =
relay_domains =
relayhost =
alias_maps =
alias_database =
local_recipient_maps =
default_transport = error:this test server relays nothing
relay_transport = error:this test server relays nothing
smtp_dns_support_level = disabled
virtual_mailbox_domains = localhost, mail.test
virtual_transport = lmtp:inet:127.0.0.1:$lmtp_port
virtual_mailbox_maps =

# Submission: TLS before anything else, AUTH only over TLS.
smtpd_tls_security_level = encrypt
smtpd_tls_auth_only = yes
smtpd_tls_cert_file = $certs/server.pem
smtpd_tls_key_file = $certs/server.key
smtpd_tls_mandatory_protocols = >=TLSv1.2
smtpd_tls_protocols = >=TLSv1.2
smtpd_sasl_auth_enable = yes
smtpd_sasl_type = dovecot
smtpd_sasl_path = inet:127.0.0.1:$auth_port
smtpd_sasl_security_options = noanonymous
smtpd_sasl_tls_security_options = noanonymous
# Only logged-in clients submit, and only to the test users.
smtpd_relay_restrictions = reject_unauth_destination, permit_sasl_authenticated, reject
smtpd_recipient_restrictions = reject_unverified_recipient
disable_vrfy_command = yes

# Recipient checks by a probe into Dovecot, answered while RCPT waits.
address_verify_map =
address_verify_poll_count = 10
address_verify_poll_delay = 1s
unverified_recipient_reject_code = 550
unverified_recipient_reject_reason = no such user here

notify_classes =
biff = no
END_MAIN

# The daemons this setup uses, none chrooted (the paths above are absolute).
cat > "$conf/master.cf" <<END_MASTER
127.0.0.1:$port inet n - n - - smtpd
pickup    unix  n - n 60 1 pickup
cleanup   unix  n - n - 0 cleanup
qmgr      unix  n - n 300 1 qmgr
tlsmgr    unix  - - n 1000? 1 tlsmgr
rewrite   unix  - - n - - trivial-rewrite
bounce    unix  - - n - 0 bounce
defer     unix  - - n - 0 bounce
trace     unix  - - n - 0 bounce
verify    unix  - - n - 1 verify
flush     unix  n - n 1000? 0 flush
proxymap  unix  - - n - - proxymap
showq     unix  n - n - - showq
error     unix  - - n - - error
retry     unix  - - n - - error
discard   unix  - - n - - discard
lmtp      unix  - - n - - lmtp
anvil     unix  - - n - 1 anvil
scache    unix  - - n - 1 scache
postlog   unix-dgram n - n - 1 postlogd
END_MASTER

listening="submission on 127.0.0.1:$port"
if ! postfix -c "$conf" start >>"$state/postfix.stderr" 2>&1; then
  report_start_failure postfix "$listening" "$state/postfix.stderr" "$log"
  exit 1
fi
pidfile="$queue/pid/master.pid"
for _ in $(seq 50); do [ -s "$pidfile" ] && break; sleep 0.1; done
if [ ! -s "$pidfile" ]; then
  report_start_failure postfix "$listening; it wrote no pid file" "$state/postfix.stderr" "$log"
  exit 1
fi
tr -d ' ' < "$pidfile" > "$state/pids"
wait_for_port "$port"

cat <<END_EXPORTS
export TAVRIN_TEST_SMTP_HOST=127.0.0.1
export TAVRIN_TEST_SMTP_PORT=$port
export TAVRIN_TEST_SMTP_DOMAIN=localhost
export TAVRIN_TEST_SMTP_DOTTED_DOMAIN=mail.test
export TAVRIN_TEST_POSTFIX_CONF=$conf
export TAVRIN_TEST_POSTFIX_LOG=$log
END_EXPORTS
