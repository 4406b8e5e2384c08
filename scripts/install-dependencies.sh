#!/usr/bin/env bash
# Installs with apt-get whichever of the named package groups' packages are missing.
#   build: what the Linux build needs    test: what the whole test suite needs
#   windows: the cross build, the MSI package and Wine, for the Windows executable and its test,
#            and a source entry for Debian's own archive, from which the Windows build's OpenSSL is
#            built (scripts/build-windows-openssl.sh); locales holds the Japanese locale source
#            that the double-byte code page check compiles
set -euo pipefail

declare -A groups=(
  [build]="cmake make g++ pkg-config libasio-dev libsystemd-dev libssl-dev"
  [test]="libgtest-dev libgmock-dev python3 clang libclang-rt-14-dev munin munin-node rrdtool
    libnet-ssleay-perl
    dpkg-dev lintian systemd monitoring-plugins-basic prometheus nagios4-core icinga2-bin"
  [windows]="wine wine64 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 msitools wixl dpkg-dev perl
    locales"
)

missing=()
for group in "$@"; do
  for package in ${groups[$group]}; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
      missing+=("$package")
  done
done

# Source entries of our own for the Debian suites already configured, so that `apt-get source` can
# fetch the OpenSSL that the Windows build compiles. Written once; the system's entries stay as
# they are.
source_entries=/etc/apt/sources.list.d/brindvel-src.sources
needs_update=false
if [[ " $* " == *" windows "* && ! -e $source_entries ]]; then
  awk '
    BEGIN { RS = ""; FS = "\n" }
    /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /(^|\n)URIs:[^\n]*debian\.org/ {
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^Types:/) print "Types: deb-src"
        else if ($i !~ /^#/) print $i
      }
      print ""
    }' /etc/apt/sources.list.d/*.sources >"$source_entries"
  needs_update=true
fi

[ ${#missing[@]} -eq 0 ] && [ $needs_update = false ] && exit 0

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
