#!/bin/sh
# Regenerates the RSA key fixtures with the openssl command line: for each size a PKCS #8
# and a PKCS #1 file of the same key, plus refused forms (encrypted, public, certificate).
set -eu
cd "$(dirname "$0")"
for bits in 1024 2048 3072; do
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:$bits -out rsa$bits.pkcs8.pem
  openssl rsa -in rsa$bits.pkcs8.pem -traditional -out rsa$bits.pkcs1.pem
done
openssl rsa -in rsa1024.pkcs8.pem -traditional -aes128 -passout pass:fixture \
  -out rsa1024.pkcs1.encrypted.pem
openssl pkcs8 -topk8 -in rsa1024.pkcs8.pem -v2 aes-128-cbc -passout pass:fixture \
  -out rsa1024.pkcs8.encrypted.pem
openssl pkey -in rsa1024.pkcs8.pem -pubout -out rsa1024.public.pem
openssl rsa -in rsa1024.pkcs8.pem -RSAPublicKey_out -out rsa1024.rsapublic.pem
openssl req -x509 -new -key rsa1024.pkcs8.pem -subj /CN=fixture -days 3650 -sha256 \
  -out rsa1024.cert.pem
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pkcs8.pem
openssl ec -in ec.pkcs8.pem -out ec.sec1.pem
