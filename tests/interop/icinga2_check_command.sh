#!/usr/bin/env bash
# Debian's Icinga 2 reads examples/icinga2/brindvel.conf with the ITL and one agent host, and
# must apply every one of its services to that host. Only the configuration is checked
# (icinga2 daemon -C), with every path of its own in a temporary folder.
#   tests/interop/icinga2_check_command.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v icinga2 >/dev/null || fail "no icinga2 (scripts/install-dependencies.sh test)"
work=$(mktemp -d /tmp/brindvel-icinga2.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{run,cache,log,spool,data}
chown -R nagios:nagios "$work" 2>/dev/null || true

cat >"$work/icinga2.conf" <<CONF
const PluginDir = "/usr/lib/nagios/plugins"
include <itl>
include <plugins>
include "$root/examples/icinga2/brindvel.conf"
object Host "agent" {
  check_command = "dummy"
  address = "127.0.0.1"
  vars.brindvel_password = "Plim"
  vars.brindvel_services = "brindvel"
  vars.brindvel_processes = "brindvel"
  vars.brindvel_file = "/etc/hostname"
}
CONF
paths=()
for name in InitRunDir:run DataDir:data LogDir:log CacheDir:cache SpoolDir:spool; do
  paths+=("-DConfiguration.${name%%:*}=$work/${name#*:}")
done
timeout 60 icinga2 daemon -C -c "$work/icinga2.conf" "${paths[@]}" \
  -DConfiguration.VarsPath="$work/cache/vars" -DConfiguration.ObjectsPath="$work/cache/objects" \
  >"$work/validate.out" 2>&1 || { tail -30 "$work/validate.out" >&2; fail "icinga2 refuses the example"; }
want=$(grep -c '^apply Service' "$root/examples/icinga2/brindvel.conf")
grep -q "Instantiated $want Services" "$work/validate.out" ||
  { tail -30 "$work/validate.out" >&2; fail "not all $want services of the example apply"; }
echo "icinga2 applies the example's CheckCommand and its $want services"
