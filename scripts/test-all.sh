#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and integration tests, the same
# under the address and undefined-behaviour sanitizers, Debian's Munin master polling the agent,
# the Debian package installed, asked and purged, Debian's Prometheus scraping the agent, the
# concurrency tests under the thread sanitizer, the fuzz targets briefly, and the Windows executable
# under Wine.
# Every ctest call fails when it finds no test, so a build configured without tests never passes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh build test windows
jobs=$(nproc)

run_preset() {
  local preset=$1
  shift
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs" --no-tests=error "$@"
}

run_preset default

echo "== Debian's Munin master polling the agent"
bash tests/interop/munin_master.sh build/default/src/brindvel
bash tests/interop/munin_master_tls.sh build/default/src/brindvel

echo "== check_brindvel against Debian's check_nt, the same agent for both"
python3 tests/interop/check_nt_differential.py build/default
echo "== check_brindvel --tls against RequestTls verify, the same answers as in plaintext"
python3 tests/interop/check_brindvel_tls.py build/default
echo "== Debian's Nagios 4 scheduling check_brindvel against the agent"
bash tests/interop/nagios_scheduler.sh build/default
bash tests/interop/nagios_scheduler.sh build/default tls
bash tests/interop/icinga2_check_command.sh

echo "== the Debian package"
bash tests/package/check_deb.sh build/default

echo "== Debian's Prometheus scraping the agent"
bash tests/interop/prometheus_scrape.sh build/default/src/brindvel
bash tests/interop/prometheus_scrape_tls.sh build/default/src/brindvel

echo "== the Grafana dashboard and the alerting rules against Prometheus"
bash tests/interop/dashboard_and_alerts.sh build/default/src/brindvel

run_preset asan

echo "== tsan"
cmake --preset tsan >/dev/null
cmake --build build/tsan -j"$jobs" --target integration_tests unit_tests lifecycle_tests
ctest --preset tsan -j"$jobs" --no-tests=error -R '^((RequestServer(Tls)?|PeriodicTimer|LineServer|ServiceRequestPort|Https?Server|TlsStream)Test|ServiceMunin(Port|Tls)|ServiceTlsRenewal|ServiceMetricsPort|ServiceOutputBudget|OutputBudget|ConnectionWriter|ConcurrentCheckers|LinuxCounters|WorkerPool|DeadlineProbes|SharedScrape|MuninEventFlood|MuninKeptList|EventQueue|ClientCausedEvents|LocalTester|StandardError/StalledEventLog)\.'

echo "== fuzz"
bash fuzz/run_all.sh 20

echo "== windows, under Wine"
python3 tests/wine/run_wine_tests.py
echo "== all suites passed"
