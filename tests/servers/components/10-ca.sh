#!/usr/bin/env bash
# A private test CA and the certificates the TLS servers of the tests present.
#
#   start DIR   writes everything into DIR/certs and prints the exports below
#   stop DIR    nothing to stop (the files go with the state directory)
#
# Trust: tests trust the test CA the way the product trusts any root, through
# OpenSSL's default verify paths. SSL_CERT_FILE is exported pointing at
# bundle.pem = the system roots + the test CA, so every test process (and
# anything else started after start-all) accepts the good server certificate
# and nothing else changes. Clients that take an explicit CA file (curl's
# CURLOPT_CAINFO, Postfix's smtp_tls_CAfile) use TAVRIN_TEST_CA_FILE.
#
# Files in TAVRIN_TEST_CERT_DIR (each NAME.pem with its key NAME.key):
#   ca            the test CA (trusted through the bundle)
#   server        signed by the CA; DNS localhost, IP 127.0.0.1..127.0.0.5, ::1
#   untrusted     a server certificate like `server`, signed by untrusted-ca,
#                 a CA nobody trusts
#   wrong-host    signed by the CA, names only wrong-host.invalid
#   expired       signed by the CA, names like `server`, expired in 2021
#   self-signed   names like `server`, signed by its own key
# The negative certificates name every loopback address the servers use, so
# each fails for exactly one reason.
#
# Exports: TAVRIN_TEST_CA_FILE, TAVRIN_TEST_CERT_DIR, TAVRIN_TEST_CA_BUNDLE,
#          SSL_CERT_FILE (= the bundle).
set -euo pipefail
action=${1:?usage: 10-ca.sh start|stop DIR}
state=${2:?usage: 10-ca.sh start|stop DIR}

[ "$action" = stop ] && exit 0
[ "$action" = start ] || { echo "unknown action $action" >&2; exit 2; }

dir="$state/certs"
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

names="DNS:localhost,IP:127.0.0.1,IP:127.0.0.2,IP:127.0.0.3,IP:127.0.0.4,IP:127.0.0.5,IP:::1"

new_key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }

make_ca() { # name subject
  new_key "$1"
  openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 3650 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

leaf_ext() { # subjectAltName
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$1"
}

make_leaf() { # name ca subject-alt-names
  new_key "$1"
  openssl req -new -key "$1.key" -subj "/CN=tavrin test $1" -out "$1.csr" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial \
    -days 825 -extfile <(leaf_ext "$3") -out "$1.pem" 2>/dev/null
  rm -f "$1.csr"
}

make_ca ca "TAVRIN test CA"
make_ca untrusted-ca "TAVRIN untrusted CA"
make_leaf server ca "$names"
make_leaf untrusted untrusted-ca "$names"
make_leaf wrong-host ca "DNS:wrong-host.invalid"

# The expired certificate needs dates in the past, which only `openssl ca`
# lets us choose.
new_key expired
openssl req -new -key expired.key -subj "/CN=tavrin test expired" -out expired.csr 2>/dev/null
mkdir -p ca-db
: > ca-db/index.txt
echo 1000 > ca-db/serial
cat > ca-db/ca.cnf <<EOF
[ ca ]
default_ca = test_ca
[ test_ca ]
database = $dir/ca-db/index.txt
serial = $dir/ca-db/serial
new_certs_dir = $dir/ca-db
default_md = sha256
policy = any
copy_extensions = none
unique_subject = no
[ any ]
commonName = supplied
[ leaf ]
$(leaf_ext "$names")
EOF
openssl ca -batch -config ca-db/ca.cnf -extensions leaf -cert ca.pem -keyfile ca.key \
  -startdate 20200101000000Z -enddate 20210101000000Z -notext \
  -in expired.csr -out expired.pem 2>/dev/null
rm -f expired.csr

new_key self-signed
openssl req -x509 -new -key self-signed.key -out self-signed.pem -days 825 \
  -subj "/CN=tavrin test self-signed" -addext "subjectAltName=$names" 2>/dev/null

system_roots=/etc/ssl/certs/ca-certificates.crt
{ [ -r "$system_roots" ] && cat "$system_roots"; cat ca.pem; } > bundle.pem
chmod 0644 ./*.pem
chmod 0600 ./*.key

echo "export TAVRIN_TEST_CERT_DIR=$dir"
echo "export TAVRIN_TEST_CA_FILE=$dir/ca.pem"
echo "export TAVRIN_TEST_CA_BUNDLE=$dir/bundle.pem"
echo "export SSL_CERT_FILE=$dir/bundle.pem"
