#!/usr/bin/env bash
# Makes RSA-2048 test certificates in the directory named (once: a directory that holds them is
# kept): a CA (ca.pem), a node certificate for 127.0.0.1, ::1 and localhost (node.pem, node.key),
# a client certificate of the same CA (client.pem, client.key), a client certificate of another CA
# (stranger.pem, stranger.key; the other CA is other-ca.pem), and a node certificate that ends in
# 3 days (ending.pem, ending.key).
set -euo pipefail
target=$1
[ -e "$target/ending.key" ] && exit 0
mkdir -p "$(dirname "$target")"
work=$(mktemp -d "$target.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

self_signed_ca() {  # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 \
    -subj "/CN=$2" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign 2>/dev/null
}
signed() {  # name subject days extensions [ca]
  local ca=${5:-ca}
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
  printf '%s\n' "$4" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$ca.pem" -CAkey "$ca.key" -CAcreateserial -days "$3" \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}

self_signed_ca ca "Brindvel test CA"
self_signed_ca other-ca "Another test CA"
server="subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost
extendedKeyUsage=serverAuth"
signed node "localhost" 365 "$server"
signed ending "localhost" 3 "$server"
signed client "munin-master" 365 "extendedKeyUsage=clientAuth"
signed stranger "munin-master" 365 "extendedKeyUsage=clientAuth" other-ca
rm -f ./*.csr ./*.ext ./*.srl

# Another run may have made them meanwhile: the first directory in place stays.
mv -T "$work" "$target" 2>/dev/null || true
