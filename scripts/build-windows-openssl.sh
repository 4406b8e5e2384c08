#!/usr/bin/env bash
# Builds OpenSSL's static libraries for the Windows build with MinGW-w64, from Debian's own source
# package of the bookworm suite (the source entry comes from install-dependencies.sh windows).
# The result goes to /var/cache/brindvel/openssl-mingw64/<source version>/{include,lib}, kept per
# machine so that every clone reuses it, and .../current points at it, which the windows preset
# reads. A version built before is reused; a new source version is built next to it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=/var/cache/brindvel/openssl-mingw64
jobs=$(nproc)
mkdir -p "$root/source"

# The suite is named: the security suite's newer source is listed but its files are not served.
version=$(cd "$root/source" && apt-get source --print-uris openssl/bookworm 2>/dev/null |
  sed -n "s/^Selected version '\([^']*\)'.*/\1/p")
[ -n "$version" ] || {
  echo "no OpenSSL source in the apt lists: run scripts/install-dependencies.sh windows" >&2
  exit 1
}
target=$root/$version
if [ -e "$target/built" ]; then
  ln -sfn "$version" "$root/current"
  exit 0
fi

echo "Building OpenSSL $version for MinGW-w64 (the libraries only; log: $root/build.log)"
rm -rf "$root/source" "$target"
mkdir -p "$root/source"
cd "$root/source"
apt-get source -qq openssl/bookworm >/dev/null 2>&1
cd openssl-*/
# Static libraries only (the library targets alone, no programs), no tests or loadable modules;
# the providers are built in.
{
  ./Configure mingw64 no-shared no-module no-tests no-engine \
    --cross-compile-prefix=x86_64-w64-mingw32- --prefix="$target" --libdir=lib &&
    make -j"$jobs" build_libs && make install_dev
} >"$root/build.log" 2>&1 || {
  tail -n 30 "$root/build.log" >&2
  exit 1
}
touch "$target/built"
ln -sfn "$version" "$root/current"
rm -rf "$root/source"
