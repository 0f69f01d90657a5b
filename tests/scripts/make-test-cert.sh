#!/bin/sh
# Makes a server certificate for tests.
#   make-test-cert.sh DIR NAME ca DNS-NAME...    signed by DIR/ca.pem (made on first use)
#   make-test-cert.sh DIR NAME self DNS-NAME...  self-signed
# Writes DIR/NAME.pem and DIR/NAME.key (P-256 keys, valid for two days).
set -eu
dir=$1 name=$2 kind=$3
shift 3
san=""
for n in "$@"; do san="${san:+$san,}DNS:$n"; done
cd "$dir"
if [ "$kind" = self ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=$1" -addext "subjectAltName=$san" -keyout "$name.key" -out "$name.pem" 2>/dev/null
  exit 0
fi
if [ ! -f ca.pem ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=Corvid Test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" -keyout ca.key -out ca.pem 2>/dev/null
fi
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$1" \
  -keyout "$name.key" -out "$name.csr" 2>/dev/null
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" > "$name.ext"
openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile "$name.ext" -out "$name.pem" 2>/dev/null
rm -f "$name.csr" "$name.ext"
