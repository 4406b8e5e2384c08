#!/usr/bin/env bash
# Builds the Linux agent in a directory of its own (build/agent, so the test command's build keeps
# its tests) and runs it in the foreground until Ctrl-C (SIGINT) or SIGTERM.
# Settings come from $BRINDVEL_REGISTRY when it is set; otherwise from build/agent/registry.reg,
# written on the first run with the default port and password (1248, "Plim") and the example
# Munin plug-ins (examples/munin) as the plug-in base. The Munin port is 4949.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh build
cmake --preset agent >/dev/null
cmake --build build/agent -j"$(nproc)" --target brindvel

if [ -z "${BRINDVEL_REGISTRY:-}" ]; then
  export BRINDVEL_REGISTRY=$PWD/build/agent/registry.reg
  if [ ! -f "$BRINDVEL_REGISTRY" ]; then
    # shellcheck source=scripts/lib/local_processes.sh
    source scripts/lib/local_processes.sh
    write_settings "$BRINDVEL_REGISTRY" port=1248 password=Plim Path="$PWD/examples/munin"
  fi
fi
echo "Settings: $BRINDVEL_REGISTRY" >&2
exec build/agent/src/brindvel "$@"
