#!/bin/sh
# The build option IXO_UPDATE_KEY reads only an ECDSA P-256 public key, through
# cmake/publisher-key.cmake, with keys made here and then (never kept).
#   publisher_key_option_test.sh <cmake> <source dir>
set -u
cmake=$1 src=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
read_key() { "$cmake" -DKEY="$1" -P "$src/cmake/publisher-key.cmake" >"$dir/out" 2>&1; }

openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$dir/p256.key" 2>/dev/null
openssl pkey -in "$dir/p256.key" -pubout -out "$dir/p256.pem"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out "$dir/p384.key" 2>/dev/null
openssl pkey -in "$dir/p384.key" -pubout -out "$dir/p384.pem"
openssl genpkey -algorithm ED25519 -out "$dir/ed.key" 2>/dev/null
openssl pkey -in "$dir/ed.key" -pubout -out "$dir/ed.pem"
{ echo "la cle de l'editeur :"; sed 's/$/\r/' "$dir/p256.pem"; } >"$dir/crlf-with-text.pem"

# Accepted: the PEM block alone, LF lines, whatever surrounds it in the file.
for ok in p256.pem crlf-with-text.pem; do
  if ! read_key "$dir/$ok"; then fail "$ok refused: $(cat "$dir/out")"; continue; fi
  # message() adds one line end after the block's own.
  printf '%s\n\n' "$(cat "$dir/p256.pem")" | cmp -s - "$dir/out" || fail "$ok read as: $(cat "$dir/out")"
done

# Refused, each with its reason.
check_refused() {  # file expected-text
  if read_key "$1"; then fail "$1 accepted"; return; fi
  grep -q "$2" "$dir/out" || fail "$1 refused without '$2': $(cat "$dir/out")"
}
check_refused "$dir/p256.key" "private key"
check_refused "$dir/p384.pem" "no ECDSA P-256"
check_refused "$dir/ed.pem" "no ECDSA P-256"
check_refused "$dir/absent.pem" "no such file"

[ "$failures" -eq 0 ] && echo "publisher key option: all cases passed"
exit "$failures"
