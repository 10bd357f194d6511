#!/usr/bin/env bash
# vantrelctl on many units at once against one unit alone: the sample
# firmware (VTR-PUMP.hex) and then its constants (VTR-PUMP.cst) loaded into
# UNITS simulated units (default 8) answering after 1 ms an exchange, with
# the service record on, as a production line runs it:
#   vantrelctl --all-units load-firmware ...; vantrelctl --all-units load-constants ...
# and the same two commands on one unit alone (--device 0). Each run RUNS
# times (default 5); the medians, the ratio of the two, and the CPU time of
# the whole run (the parent and every child, from getrusage of the waited
# children) as a share of one core per unit. For comparison, the same loads
# as UNITS separate vantrelctl --device N started at once without the
# parent: what the machine allows UNITS processes at all.
#   bench/cli_many_units.sh [BUILD_DIR] [UNITS] [RUNS]
set -euo pipefail
build=${1:-build}
units=${2:-8}
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$build/bin" "$work" "$units" "$runs" <<'PY'
import os, resource, statistics, subprocess, sys, time
bin_dir, work, units, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
ctl = os.path.join(bin_dir, "vantrelctl")
hex_file = os.path.join(bin_dir, "VTR-PUMP.hex")
cst_file = os.path.join(bin_dir, "VTR-PUMP.cst")
env = dict(os.environ,
           VANTREL_USB_LIBRARY=os.path.join(bin_dir, "libvantrel-sim.so"),
           VANTREL_SIM="devices=" + ",".join(["vantrel"] * units) + ";latency_us=1000",
           VANTREL_SIM_DIR=os.path.join(work, "sim"),
           VANTREL_DATA_DIR=os.path.join(work, "data"))

def run(choice):
    """Both loads on the units `choice` names: wall time, CPU time of all processes."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    for command in (["load-firmware", hex_file], ["load-constants", cst_file]):
        subprocess.run([ctl] + choice + command, env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu

def run_apart():
    """The same loads as UNITS separate programs started at once, one a
    device, without the parent: what the machine itself allows."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    for command in (["load-firmware", hex_file], ["load-constants", cst_file]):
        started = [subprocess.Popen([ctl, "--device", str(d)] + command, env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                   for d in range(units)]
        for p in started:
            if p.wait() != 0:
                raise SystemExit("a unit failed")
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

run(["--all-units"])  # the units' folders made, the record created
alone, many, apart = [], [], []
for _ in range(runs):
    alone.append(run(["--device", "0"]))
    many.append(run(["--all-units"]))
    apart.append(run_apart())
alone_wall = statistics.median(w for w, _ in alone)
many_wall = statistics.median(w for w, _ in many)
many_cpu = statistics.median(c for _, c in many)
alone_cpu = statistics.median(c for _, c in alone)
print(f"one unit alone:   {alone_wall * 1000:7.1f} ms  (CPU {alone_cpu * 1000:.1f} ms, "
      f"{100 * alone_cpu / alone_wall:.1f} % of a core)")
print(f"{units} units at once: {many_wall * 1000:7.1f} ms  (CPU {many_cpu * 1000:.1f} ms, "
      f"{100 * many_cpu / many_wall / units:.1f} % of a core a unit)")
# Processor time depends far less than wall time on what else the machine
# runs: the figure to compare between runs on a shared machine.
print(f"CPU a unit: {1000 * alone_cpu:.1f} ms alone, {1000 * many_cpu / units:.1f} ms of the run "
      f"of {units} (the parent's share included); {100 * many_cpu / units / alone_wall:.1f} % "
      f"of a core over one unit's time alone")
apart_wall = statistics.median(w for w, _ in apart)
apart_cpu = statistics.median(c for _, c in apart)
print(f"{units} separate programs at once, no parent: {apart_wall * 1000:7.1f} ms  "
      f"(CPU {apart_cpu * 1000:.1f} ms)")
print(f"ratio: {many_wall / alone_wall:.3f}  (goal: at most 1.15); "
      f"separate programs: {apart_wall / alone_wall:.3f}")
print("load average: " + " ".join(f"{x:.1f}" for x in os.getloadavg()))
PY
