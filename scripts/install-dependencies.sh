#!/usr/bin/env bash
# Installs with apt-get whichever of the named package groups' packages are missing.
#   build: what the Linux build needs    test: what the whole test suite needs
#   windows: the cross build, the MSI package and Wine, for the Windows executable and its test
set -euo pipefail

declare -A groups=(
  [build]="cmake make g++ pkg-config libasio-dev libsystemd-dev"
  [test]="libgtest-dev libgmock-dev python3 clang libclang-rt-14-dev munin munin-node rrdtool
    dpkg-dev lintian systemd monitoring-plugins-basic prometheus"
  [windows]="wine wine64 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 msitools wixl"
)

missing=()
for group in "$@"; do
  for package in ${groups[$group]}; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
      missing+=("$package")
  done
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
