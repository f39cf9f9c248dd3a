#!/bin/sh
# Signed update archives for the Windows updater test, made on the build machine when the test
# programs are built (Wine has no openssl command): a publisher key and another key, fresh each
# time and never kept (the private halves are deleted once the archives are signed), ustar
# archives with and without a manifest, and their signatures by scripts/sign-update.sh.
#   make-signed-updates.sh OUTDIR SOURCE_DIR
set -eu
out=$1 src=$2
rm -rf "$out"
mkdir -p "$out/tree"
cd "$out"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out publisher.key 2>/dev/null
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out other.key 2>/dev/null
openssl pkey -in publisher.key -pubout -out publisher.pem
openssl pkey -pubin -in publisher.pem -outform DER | openssl dgst -sha256 -r | cut -c1-64 > fingerprint.txt

pack() {  # pack NAME MANIFEST-or-empty
  rm -rf tree && mkdir -p tree/web
  printf 'MZ' > tree/DivER.exe
  printf 'nouvelle' > tree/web/index.html
  files="DivER.exe web web/index.html"
  if [ -n "$2" ]; then printf '%s' "$2" > tree/manifeste.txt; files="$files manifeste.txt"; fi
  # shellcheck disable=SC2086
  tar --format=ustar --no-recursion --owner=0 --group=0 --mtime=@1700000000 -cf "$1" -C tree $files
}
pack good.tar "$(printf 'version=1.1.84\r\n')"
pack old.tar "$(printf 'version=1.0.9\r\n')"
pack nomanifest.tar ""
cp good.tar other.tar
for f in good old nomanifest; do "$src/scripts/sign-update.sh" publisher.key "$f.tar" >/dev/null; done
"$src/scripts/sign-update.sh" other.key other.tar >/dev/null
rm -rf tree publisher.key other.key
