#!/usr/bin/env bash
# Debian's Munin master polls the agent over STARTTLS: munin-update runs as the munin user with a
# private configuration, database and log, against the real agent on 127.0.0.1:4949 in each TLS
# mode, with RSA-2048 certificates made for the run (tests/support/make_test_certificates.sh).
#   - tls enabled + tls_verify_certificate against the CA, and tls paranoid with a client
#     certificate: the values are stored;
#   - a master that trusts another CA: it refuses the node and stores nothing;
#   - a master in tls disabled against a node that requires TLS: "# I require TLS. Closing.";
#   - a master in tls auto against a node without TLS: plaintext at once, values stored.
#   tests/interop/munin_master_tls.sh [path/to/brindvel]     (default build/default/src/brindvel)
# Needs munin, rrdtool and libnet-ssleay-perl (scripts/install-dependencies.sh test). Every process
# it starts is ended by its PID; the whole run is bounded by timeouts.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
agent=${1:-$root/build/default/src/brindvel}
munin_port=4949

# shellcheck source=scripts/lib/local_processes.sh
source "$root/scripts/lib/local_processes.sh"
for package in munin rrdtool libnet-ssleay-perl; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
    fail "$package is missing (bash scripts/install-dependencies.sh test)"
done
[ -x "$agent" ] || fail "no agent at $agent (build it first: cmake --preset default && cmake --build build/default)"

work=$(mktemp -d /tmp/brindvel-munin-tls.XXXXXX)
certs=$work/certs
bash "$root/tests/support/make_test_certificates.sh" "$certs"
read -r request_port < <(free_ports 1)
agent_pid=""

# run_agent MUNIN_TLS: the agent in that mode with the test node certificate; the one before ends.
run_agent() {
  [ -n "$agent_pid" ] && stop_process "$agent_pid"
  for _ in $(seq 120); do listening "$munin_port" || break; sleep 0.5; done
  listening "$munin_port" && fail "port $munin_port is already in use"
  write_settings "$work/registry.reg" port="$request_port" password=Plim \
    Path="$root/examples/munin" MuninTls="$1" TlsCertificate="$certs/node.pem" \
    TlsPrivateKey="$certs/node.key" TlsCaCertificate="$certs/ca.pem"
  BRINDVEL_REGISTRY="$work/registry.reg" "$agent" 2>"$work/agent.log" &
  agent_pid=$!
  started "$agent_pid"
  wait_listening "$munin_port" || { cat "$work/agent.log" >&2; fail "the agent does not listen on $munin_port"; }
}

# poll NAME TLS_LINES...: munin-update once with the node's section ending in these lines, in a
# database of its own ($work/NAME); its output in $work/NAME/update.out. Fails when it takes
# longer than 60 s; its own status is in $polled.
poll() {
  local name=$1 dir=$work/$1 line
  shift
  mkdir -p "$dir/db" "$dir/html" "$dir/log" "$dir/run"
  {
    printf '%s\n' "dbdir $dir/db" "htmldir $dir/html" "logdir $dir/log" "rundir $dir/run" \
      "tmpldir /etc/munin/templates" "" "[brindvel;agent]" "    address 127.0.0.1" \
      "    port $munin_port" "    use_node_name no"
    for line in "$@"; do printf '    %s\n' "$line"; done
  } >"$dir/munin.conf"
  chown -R munin: "$work"
  chmod 755 "$work"
  polled=0
  timeout 60 runuser -u munin -- /usr/share/munin/munin-update --config_file="$dir/munin.conf" \
    --nofork --debug --timeout=30 >"$dir/update.out" 2>&1 || polled=$?
  [ "$polled" -eq 124 ] && fail "$name: munin-update did not end within 60 s"
  return 0
}

# stored NAME: how many of the run's RRD files hold a number as their last value.
stored() {
  local file count=0
  for file in "$work/$1"/db/brindvel/agent-*.rrd; do
    [ -f "$file" ] || continue
    rrdtool lastupdate "$file" | awk -F': ' 'NF == 2 && $2 ~ /^-?[0-9.e+]+$/ { found = 1 } END { exit !found }' &&
      count=$((count + 1))
  done
  echo "$count"
}

# expect_stored NAME: values were stored; else shows why and fails.
expect_stored() {
  local count
  count=$(stored "$1")
  if [ "$count" -eq 0 ]; then
    tail -30 "$work/$1/update.out" "$work/agent.log" >&2
    fail "$1: the master stored no values"
  fi
  echo "ok: $1: $count values stored"
}

master_tls=("tls_verify_certificate yes" "tls_ca_certificate $certs/ca.pem")
client_certificate=("tls_certificate $certs/client.pem" "tls_private_key $certs/client.key")

run_agent enabled
poll enabled "tls enabled" "${master_tls[@]}"
expect_stored enabled

poll wrong-ca "tls enabled" "tls_verify_certificate yes" "tls_ca_certificate $certs/other-ca.pem"
[ "$(stored wrong-ca)" -eq 0 ] || fail "wrong-ca: a master that trusts another CA stored values"
echo "ok: wrong-ca: nothing stored"

# The master in tls disabled reads the answer to its first command and logs nothing of it: the
# same first command, sent here, shows the bytes it gets.
poll plaintext-master "tls disabled"
grep -q "Socket read from agent failed" "$work/plaintext-master/update.out" ||
  { tail -30 "$work/plaintext-master/update.out" >&2; fail "plaintext-master: the node did not close"; }
[ "$(stored plaintext-master)" -eq 0 ] || fail "plaintext-master: values stored without TLS"
closed=0
bytes=$(timeout 10 bash -c 'exec 3<>/dev/tcp/127.0.0.1/4949 &&
  printf "cap multigraph dirtyconfig\n" >&3 && cat <&3') || closed=$?
answer=$(tail -n +2 <<<"$bytes")
[ "$answer" = "# I require TLS. Closing." ] || fail "plaintext-master: the node answered '$answer'"
[ "$closed" -eq 0 ] || fail "plaintext-master: the node did not close"
echo "ok: plaintext-master: '# I require TLS. Closing.', then closed"

run_agent paranoid
poll paranoid "tls paranoid" "${master_tls[@]}" "${client_certificate[@]}"
expect_stored paranoid

run_agent disabled
started_at=$(date +%s)
poll auto "tls auto" "${master_tls[@]}"
took=$(($(date +%s) - started_at))
expect_stored auto
# A master that waited for an answer to STARTTLS would wait for its 30 s time-out.
[ "$took" -lt 20 ] || fail "auto: munin-update took $took s against a node without TLS"
echo "ok: auto: plaintext at once ($took s)"

echo "PASS: the Munin master polls the agent over STARTTLS in every mode"
