"""Runs every query of the Grafana dashboard, with its variables set to one agent, and every
alerting rule that Prometheus loaded, without its final comparison, against Prometheus' query API;
each must return data before a shared deadline.
    dashboard_queries.py DASHBOARD.json PROMETHEUS_PORT INSTANCE"""

import json
import re
import sys
import time
import urllib.parse
import urllib.request

DEADLINE_SECONDS = 60
# What Grafana puts for the rate window of a 1-second scrape: four scrape intervals and some.
RATE_INTERVAL = "5s"
# A final comparison against a number or a product of numbers: "... > 0.9", "... < 14 * 86400".
FINAL_COMPARISON = re.compile(r"\s*(==|!=|>=|<=|>|<)\s*[-+0-9.eE]+(\s*[*/]\s*[-+0-9.eE]+)*\s*$")


def get(port, path, **query):
    url = f"http://127.0.0.1:{port}{path}?" + urllib.parse.urlencode(query)
    try:
        with urllib.request.urlopen(url, timeout=5) as reply:
            return json.loads(reply.read().decode())
    except (OSError, ValueError):
        return None


def panels(container):
    for panel in container.get("panels", []):
        yield panel
        yield from panels(panel)  # the panels of a row


def substituted(expression, variables):
    for name, value in variables.items():
        expression = expression.replace("${" + name + "}", value).replace("$" + name, value)
    return expression


def dashboard_queries(path, variables):
    dashboard = json.load(open(path))
    queries = []
    for variable in dashboard["templating"]["list"]:
        # label_values(SELECTOR, LABEL): the selector must find series.
        found = re.fullmatch(r"label_values\((.*),\s*\w+\)", variable.get("definition", ""))
        if found:
            queries.append((f"variable {variable['name']}", substituted(found[1], variables)))
    for panel in panels(dashboard):
        for target in panel.get("targets", []):
            queries.append((f"panel {panel['title']!r} {target['refId']}",
                            substituted(target["expr"], variables)))
    return queries


def alert_queries(port, deadline):
    while time.monotonic() < deadline:
        answer = get(port, "/api/v1/rules")
        groups = answer["data"]["groups"] if answer else []
        if groups:
            return [(f"alert {rule['name']}", FINAL_COMPARISON.sub("", rule["query"]))
                    for group in groups for rule in group["rules"] if rule["type"] == "alerting"]
        time.sleep(0.5)
    return []


def main():
    dashboard, port, instance = sys.argv[1], sys.argv[2], sys.argv[3]
    # A dot of the address matches itself too, so the instance needs no escaping in =~.
    variables = {"__rate_interval": RATE_INTERVAL, "instance": instance,
                 "job": "brindvel", "datasource": "prometheus"}
    start = time.monotonic()
    deadline = start + DEADLINE_SECONDS
    alerts = alert_queries(port, deadline)
    queries = dashboard_queries(dashboard, variables) + alerts
    if not alerts:
        print("Prometheus loaded no alerting rule", file=sys.stderr)
    failed = not alerts
    for what, expression in queries:
        while True:
            answer = get(port, "/api/v1/query", query=expression)
            if answer and answer.get("status") == "success" and answer["data"]["result"]:
                print(f"ok: {what} ({time.monotonic() - start:.0f} s)")
                break
            if time.monotonic() >= deadline:
                print(f"no data: {what}: {expression} -> {answer}", file=sys.stderr)
                failed = True
                break
            time.sleep(0.5)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
