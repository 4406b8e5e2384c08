#!/usr/bin/env bash
# Builds the Linux agent and runs it in the foreground until Ctrl-C (SIGINT) or SIGTERM.
# Settings come from $BRINDVEL_REGISTRY (default /etc/brindvel/registry.reg); a missing file means
# the defaults: request port 1248, password "Plim", Munin port 4949.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh build
cmake --preset default -DBRINDVEL_TESTS=OFF >/dev/null
cmake --build build/default -j"$(nproc)" --target brindvel
exec build/default/src/brindvel "$@"
