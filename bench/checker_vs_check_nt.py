#!/usr/bin/env python3
"""check_brindvel against Debian's check_nt, check by check, against the same agent.

  bench/checker_vs_check_nt.py [--runs N] [--target RATIO] [build directory]

Runs in a network namespace of its own (re-executing itself under `unshare -n`), with the real
agent on its loopback. For each check both plug-ins run N times, alternately, and the table shows
the median wall time of the process (start to exit) and its median CPU time (user + system, from
wait4), side by side with the ratios. With --target, the run fails when check_brindvel's median
wall time of any check is above RATIO times check_nt's.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECK_NT = "/usr/lib/nagios/plugins/check_nt"
CHECKS = [
    ("CLIENTVERSION", ["-v", "CLIENTVERSION"]),
    ("CPULOAD", ["-v", "CPULOAD", "-l", "5,80,90,15,70,80"]),
    ("UPTIME", ["-v", "UPTIME"]),
    ("USEDDISKSPACE", ["-v", "USEDDISKSPACE", "-l", "C", "-w", "80", "-c", "90"]),
    ("MEMUSE", ["-v", "MEMUSE", "-w", "80", "-c", "90"]),
    ("SERVICESTATE", ["-v", "SERVICESTATE", "-l", "nosuch"]),
    ("PROCSTATE", ["-v", "PROCSTATE", "-l", "brindvel"]),
    ("COUNTER", ["-v", "COUNTER", "-l", "\\Memory\\Commit Limit,Limit,B", "-w", "1", "-c", "2"]),
    ("FILEAGE", ["-v", "FILEAGE", "-l", "/etc/hostname"]),
    ("INSTANCES", ["-v", "INSTANCES", "-l", "Processor"]),
]


def own_namespace():
    if os.environ.get("BRINDVEL_OWN_NETNS") == "1":
        return
    env = dict(os.environ, BRINDVEL_OWN_NETNS="1")
    script = "ip link set lo up && exec python3 \"$0\" \"$@\""
    sys.exit(subprocess.run(["unshare", "-n", "bash", "-c", script, __file__] + sys.argv[1:],
                            env=env).returncode)


def measure(program, args):
    started = time.monotonic()
    process = subprocess.Popen([program, "-H", "127.0.0.1", "-s", "Plim"] + args,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--target", type=float)
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build/default"))
    options = parser.parse_args()
    own_namespace()
    agent = os.path.join(options.build, "src/brindvel")
    checker = os.path.join(options.build, "src/check_brindvel")

    work = tempfile.mkdtemp(prefix="brindvel-checker-bench.")
    registry = os.path.join(work, "registry.reg")
    with open(registry, "w", newline="") as settings:
        settings.write("Windows Registry Editor Version 5.00\r\n\r\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params]\r\n"
                       "\"port\"=dword:000004e0\r\n\"password\"=\"Plim\"\r\n")
    process = subprocess.Popen([agent], env=dict(os.environ, BRINDVEL_REGISTRY=registry),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(7)
        print(f"{options.runs} runs each, medians; the agent on loopback in a namespace of its own")
        print(f"{'check':14} {'check_nt wall':>13} {'ours wall':>10} {'ratio':>6}   "
              f"{'check_nt CPU':>12} {'ours CPU':>9} {'ratio':>6}")
        failed = []
        for name, args in CHECKS:
            runs = options.runs if name != "COUNTER" else max(3, options.runs // 10)
            samples = {CHECK_NT: [], checker: []}
            for _ in range(runs):
                for program in (CHECK_NT, checker):
                    samples[program].append(measure(program, args))
            nt_wall = statistics.median(w for w, _ in samples[CHECK_NT])
            our_wall = statistics.median(w for w, _ in samples[checker])
            nt_cpu = statistics.median(c for _, c in samples[CHECK_NT])
            our_cpu = statistics.median(c for _, c in samples[checker])
            cpu_ratio = our_cpu / nt_cpu if nt_cpu else float("nan")
            print(f"{name:14} {nt_wall * 1000:10.2f} ms {our_wall * 1000:7.2f} ms "
                  f"{our_wall / nt_wall:6.2f}   {nt_cpu * 1000:9.2f} ms {our_cpu * 1000:6.2f} ms "
                  f"{cpu_ratio:6.2f}")
            if options.target and our_wall > options.target * nt_wall:
                failed.append(name)
        if failed:
            print(f"FAIL: above {options.target}x check_nt's wall time: {', '.join(failed)}")
            return 1
        return 0
    finally:
        process.terminate()
        process.wait(10)
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    sys.exit(main())
