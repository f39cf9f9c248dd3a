#!/bin/sh
# Signs an update archive for the shell's in-app updater:
#   scripts/sign-update.sh KEY ARCHIVE
# KEY is the publisher's ECDSA P-256 private key (PEM); ARCHIVE.sig is written beside the
# archive: the DER ECDSA signature of the SHA-256 of the archive's bytes, which the shell fetches
# from the archive's address with ".sig" added to its path. The signature is checked against the
# key's public half before it is kept. Publish ARCHIVE and ARCHIVE.sig together.
set -eu
if [ "$#" -ne 2 ]; then
  echo "usage: $0 KEY ARCHIVE" >&2
  exit 2
fi
key=$1 archive=$2
[ -f "$key" ] || { echo "sign-update: no such key: $key" >&2; exit 2; }
[ -f "$archive" ] || { echo "sign-update: no such archive: $archive" >&2; exit 2; }
if ! openssl pkey -in "$key" -noout -text 2>/dev/null | grep -q 'prime256v1'; then
  echo "sign-update: $key is not an ECDSA P-256 private key" >&2
  exit 2
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
openssl dgst -sha256 -sign "$key" -out "$tmp/sig" "$archive"
openssl pkey -in "$key" -pubout -out "$tmp/public.pem"
openssl dgst -sha256 -verify "$tmp/public.pem" -signature "$tmp/sig" "$archive" >/dev/null
mv "$tmp/sig" "$archive.sig"
# The fingerprint the shell built with this key shows in --version and in its log.
fingerprint=$(openssl pkey -pubin -in "$tmp/public.pem" -outform DER | openssl dgst -sha256 -r | cut -d' ' -f1)
echo "$archive.sig (cle sha256:$fingerprint)"
