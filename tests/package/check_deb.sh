#!/usr/bin/env bash
# The Debian package as an administrator meets it: built by CPack, checked by lintian, both systemd
# units (the packaged one and the one /INSTALL writes) rated by systemd's offline security review,
# then installed on this machine (a first install admits only this host), its agent run with the
# installed settings and asked by check_nt and a Munin client, polled by Debian's Munin master
# without a line in the log for each command (a new install's LogLevel), and purged again; last, an
# upgrade from a version that shipped the settings as a conffile leaves the administrator's
# settings as they are, and an agent on those settings writes its Munin command lines as before.
#   usage: check_deb.sh BUILD_DIR     (a configured and built Linux build directory)
# Needs root (dpkg). The agent binds ports 1248 and 4949: on a shared machine run the script under
# flock /tmp/brindvel-ports.lock.
set -euo pipefail
build=$(realpath "$1")
cd "$(dirname "$0")"
readonly max_exposure=27 # the review's 0 to 10 scale, times ten
readonly check_nt=/usr/lib/nagios/plugins/check_nt
readonly apt=(apt-get -y -qq -o DPkg::Lock::Timeout=600)
work=$(mktemp -d)
agent=
# Where the journal's events of the install being checked begin.
since=

cleanup() {
  [ -n "$agent" ] && kill -TERM "$agent" 2>/dev/null && wait "$agent" || true
  dpkg-query -W brindvel >/dev/null 2>&1 && "${apt[@]}" purge brindvel >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "check_deb: $*" >&2
  exit 1
}

# Runs the installed agent as the unit would where no systemd runs (nothing started it), its
# events into agent.log.
run_agent() {
  (cd /etc/brindvel/munin && exec /usr/sbin/brindvel) 2>"$work/agent.log" &
  agent=$!
  for _ in $(seq 100); do
    "$check_nt" -H 127.0.0.1 -s Plim -v CLIENTVERSION >/dev/null 2>&1 && return
    sleep 0.1
  done
}

stop_agent() {
  kill -TERM "$agent"
  local status=0
  wait "$agent" || status=$?
  agent=
  [ $status -eq 0 ] || fail "the agent ended with $status: $(cat "$work/agent.log")"
}

# The events of the agent run: the journal's under systemd, agent.log otherwise.
agent_events() {
  if [ -z "$agent" ] && [ -d /run/systemd/system ]; then
    journalctl -u brindvel -o cat --no-pager --since "$since"
  else
    cat "$work/agent.log"
  fi
}

# Debian's Munin master (munin-update, as the munin user, with a configuration, database and log
# of its own) polls the agent on 127.0.0.1:4949 that many times.
munin_polls() {
  local master=$work/munin-master
  mkdir -p "$master/db" "$master/html" "$master/log" "$master/run"
  printf '%s\n' "dbdir $master/db" "htmldir $master/html" "logdir $master/log" \
    "rundir $master/run" "tmpldir /etc/munin/templates" "[brindvel;agent]" \
    "    address 127.0.0.1" "    port 4949" "    use_node_name no" >"$master/munin.conf"
  chown -R munin: "$master"
  chmod 755 "$work"
  for poll in $(seq "$1"); do
    timeout 60 runuser -u munin -- /usr/share/munin/munin-update \
      --config_file="$master/munin.conf" --nofork --timeout=30 >"$master/update.out" 2>&1 ||
      fail "munin-update, poll $poll: $(tail -5 "$master/update.out")"
  done
}

# The lines of a Munin command or of the plug-in folder a list reads, with or without the
# journal's priority prefix.
readonly command_lines='^(<6>)?(cmd: |/etc/brindvel/munin$)'

echo "-- package"
(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(echo "$work"/package/brindvel_*.deb)
[ -f "$deb" ] || fail "no package built"
dpkg-deb --field "$deb" Package Version Depends Recommends Installed-Size

echo "-- lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

echo "-- systemd security review (at most ${max_exposure%?}.${max_exposure: -1})"
mkdir "$work/units"
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work/units" --strip-components=4 \
  ./lib/systemd/system/brindvel.service
mkdir "$work/units/installed"
BRINDVEL_SYSTEMD_DIR=$work/units/installed BRINDVEL_REGISTRY=$work/units/registry.reg \
  "$build/src/brindvel" /INSTALL /SILENT 2>/dev/null
# The two differ only where this install is not the package's: the settings file and beside it the
# plug-in directory.
diff <(grep -v '^WorkingDirectory=\|^Environment=' "$work/units/brindvel.service") \
  <(grep -v '^WorkingDirectory=\|^Environment=' "$work/units/installed/brindvel.service" |
    sed "s|^ExecStart=\"$build/src/brindvel\"|ExecStart=\"/usr/sbin/brindvel\"|") ||
  fail "/INSTALL writes another unit than the package's"
for unit in "$work/units/brindvel.service" "$work/units/installed/brindvel.service"; do
  ! grep -n '[{}]' "$unit" || fail "$unit: a line of the template is not filled in"
  rating=$(systemd-analyze security --offline=true --threshold=$max_exposure "$unit" 2>&1 |
    tail -n1) || fail "$unit: $rating"
  echo "${unit#"$work/units/"}: $rating"
done

echo "-- install"
dpkg-query -W brindvel >/dev/null 2>&1 && fail "brindvel is installed already"
since=$(date '+%Y-%m-%d %H:%M:%S')
"${apt[@]}" install --no-install-recommends "$deb" >/dev/null
[ -x /usr/sbin/brindvel ] || fail "no /usr/sbin/brindvel"
[ "$(stat -c %a /etc/brindvel/registry.reg)" = 600 ] || fail "the settings are readable by all"
grep -qx '"AllowedHosts"="127.0.0.1 ::1"' /etc/brindvel/registry.reg ||
  fail "a first install admits more than this host: $(cat /etc/brindvel/registry.reg)"
grep -qx '"LogLevel"="notice"' /etc/brindvel/registry.reg ||
  fail "a first install logs every Munin command: $(cat /etc/brindvel/registry.reg)"

echo "-- the installed agent"
if [ -d /run/systemd/system ]; then
  systemctl is-active --quiet brindvel || fail "the unit did not start"
else
  # No systemd here: the maintainer scripts started nothing.
  run_agent
fi
for _ in $(seq 100); do
  "$check_nt" -H 127.0.0.1 -s Plim -v CLIENTVERSION >/dev/null 2>&1 && break
  sleep 0.1
done
version=$("$check_nt" -H 127.0.0.1 -s Plim -v CLIENTVERSION) || fail "check_nt: $version"
[ "$version" = 1.0.0.0 ] || fail "request 1 answered '$version'"
echo "check_nt CLIENTVERSION: $version"
# The requests that read the system, which the unit's sandbox must leave working.
checks=(
  "USEDDISKSPACE -l C" "PROCSTATE -l brindvel" "FILEAGE -l /etc/brindvel/registry.reg"
  "COUNTER -l \\Memory\\Available Bytes"
)
[ -n "$agent" ] || checks+=("SERVICESTATE -l brindvel")
for check in "${checks[@]}"; do
  read -r variable option value <<<"$check"
  answer=$("$check_nt" -H 127.0.0.1 -s Plim -v "$variable" $option "$value") ||
    fail "check_nt $check: $answer"
  echo "check_nt $variable: $answer"
done

exec 3<>/dev/tcp/127.0.0.1/4949
printf 'list\nfetch cpu\nfetch memory\nquit\n' >&3
munin=$(tr -d '\r' <&3)
exec 3<&-
# The names come in the order the file system lists the plug-in files.
[ "$(echo "$munin" | sed -n 2p | tr ' ' '\n' | sort | xargs)" = "cpu df memory" ] ||
  fail "Munin list: $munin"
echo "$munin" | grep -qE '^system\.value [0-9.-]+$' || fail "Munin fetch cpu: $munin"
echo "$munin" | grep -qE '^available\.value [0-9]+$' || fail "Munin fetch memory: $munin"
echo "Munin list: $(echo "$munin" | sed -n 2p); fetch cpu and memory answered"

echo "-- a Munin master polls the new install 10 times"
munin_polls 10
events=$(agent_events)
grep -q 'has started' <<<"$events" || fail "no start event: $events"
grep -q 'is now responding to queries' <<<"$events" || fail "no ready event: $events"
! grep -E "$command_lines" <<<"$events" || fail "a new install logs every Munin command"
echo "10 polls: $(wc -l <<<"$events") events, none for a command"

[ -z "$agent" ] || stop_agent

echo "-- purge"
# A key the administrator put where docs/tls.md says is the administrator's: purge keeps it.
install -D -m 600 /dev/null /etc/brindvel/tls/node.key
"${apt[@]}" purge brindvel >/dev/null
[ "$(cd /etc/brindvel && find . -mindepth 1 | sort | xargs)" = "./tls ./tls/node.key" ] ||
  fail "purge left or removed the wrong files: $(find /etc/brindvel)"
rm -r /etc/brindvel
for left in /usr/sbin/brindvel /lib/systemd/system/brindvel.service \
  /etc/systemd/system/multi-user.target.wants/brindvel.service; do
  [ ! -e "$left" ] || fail "$left is left after purge"
done
echo "purge removed the package's files and kept the administrator's key"

echo "-- upgrade"
# The version before, as it was packed: the same files, and settings without an allow list or a
# LogLevel in /etc/brindvel/registry.reg as a conffile, which the administrator then edited.
mkdir "$work/before"
dpkg-deb -R "$deb" "$work/before"
sed -i 's/^Version: .*/Version: 0.9.0.0/' "$work/before/DEBIAN/control"
install -D -m 600 /dev/null "$work/before/etc/brindvel/registry.reg"
grep -v 'AllowedHosts\|LogLevel' "$work/before/usr/share/brindvel/registry.reg" \
  >"$work/before/etc/brindvel/registry.reg"
echo /etc/brindvel/registry.reg >>"$work/before/DEBIAN/conffiles"
dpkg-deb -b --root-owner-group "$work/before" "$work/before.deb" >/dev/null
"${apt[@]}" install --no-install-recommends "$work/before.deb" >/dev/null
echo '"DebugLevel"=dword:00000000' >>/etc/brindvel/registry.reg
cp -p /etc/brindvel/registry.reg "$work/settings-before"
since=$(date '+%Y-%m-%d %H:%M:%S')
"${apt[@]}" install --no-install-recommends "$deb" >/dev/null
[ "$(dpkg-query -W -f='${Version}' brindvel)" = "$(dpkg-deb --field "$deb" Version)" ] ||
  fail "the upgrade did not happen"
cmp -s "$work/settings-before" /etc/brindvel/registry.reg ||
  fail "the upgrade changed the settings: $(diff "$work/settings-before" /etc/brindvel/registry.reg)"
[ "$(stat -c %a /etc/brindvel/registry.reg)" = 600 ] || fail "the upgrade changed the settings' mode"
echo "settings untouched by the upgrade"
# Settings without LogLevel log as they always did: a line for every Munin command.
if [ -d /run/systemd/system ]; then
  systemctl is-active --quiet brindvel || fail "the upgraded unit does not run"
  munin_polls 1
  sleep 1
else
  run_agent
  munin_polls 1
  stop_agent
fi
grep -qE "$command_lines" <<<"$(agent_events)" || fail "the kept settings log no Munin command"
echo "the kept settings log each Munin command"
"${apt[@]}" purge brindvel >/dev/null
[ ! -e /etc/brindvel ] || fail "/etc/brindvel is left after purge"
echo "package checked"
