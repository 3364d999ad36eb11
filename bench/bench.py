#!/usr/bin/env python3
"""Times zerulan on the benchmark models: whole runs and stages, 1 and 2 threads,
peak memory, and the rod stage's arithmetic rate against the measured FMA peak."""
import os, resource, shutil, statistics, subprocess, sys, tempfile, time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
engine = sys.argv[1]
peak_exe = sys.argv[2]
runs = int(os.environ.get("BENCH_RUNS", "7"))
bench_dir = os.environ.get("BENCH_DIR", os.path.join(root, "..", "shared", "bench"))
if not os.path.isdir(bench_dir):
    bench_dir = "/work/shared/bench"
models = [(n, os.path.join(bench_dir, n)) for n in ("ordered", "faulted", "faulted4", "faulted6", "large")]
models += [
          ("example_Mn", os.path.join(root, "examples/turbostratic_Mn")),
          ("montmorillonite", os.path.join(root, "examples/montmorillonite"))]
shared = os.environ.get("BENCH_MODELS")
if shared:
    models = [(os.path.basename(p.rstrip("/")), p) for p in shared.split(":")]

peak = {}
for line in subprocess.run([peak_exe], capture_output=True, text=True, check=True).stdout.split("\n"):
    if line.startswith("peak_gflops_"):
        key, val = line.split()
        peak[key] = float(val)
peak1 = peak["peak_gflops_1thread"]
peak2 = [v for k, v in peak.items() if not k.endswith("1thread")][0]
print(f"FMA peak: {peak1:.1f} GFLOP/s on 1 core, {peak2:.1f} GFLOP/s on all cores")
print()
hdr = f"{'model':16} {'thr':>3} {'min s':>8} {'median s':>9} {'read':>7} {'rods':>7} {'powder':>7} {'write':>7} {'rod GF/s':>9} {'%peak':>6} {'ns/sample/core':>15} {'MB':>6}"
print(hdr)
print("-" * len(hdr))

def one_run(d, threads):
    env = dict(os.environ, ZERULAN_THREADS=str(threads), ZERULAN_TIMING="1")
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    t0 = time.perf_counter()
    p = subprocess.run([engine], cwd=d, env=env, capture_output=True, text=True)
    dt = time.perf_counter() - t0
    if p.returncode != 0:
        raise SystemExit(f"engine failed in {d}: {p.stderr.strip()}")
    info = {}
    for line in p.stderr.split("\n"):
        parts = line.split()
        if len(parts) >= 3 and parts[0] == "timing":
            info[parts[1]] = float(parts[2])
    return dt, info

for name, src in models:
    if not os.path.exists(os.path.join(src, "zerulan.dat")):
        continue
    with tempfile.TemporaryDirectory() as d:
        shutil.copy(os.path.join(src, "zerulan.dat"), d)
        speed = {}
        stages = {}
        for threads in (1, 2):
            times, infos = [], []
            for _ in range(runs):
                dt, info = one_run(d, threads)
                times.append(dt)
                infos.append(info)
            # peak memory of one run, measured in a fresh child
            mem = subprocess.run(["/usr/bin/env", "python3", "-c",
                                  "import resource,subprocess,sys,os;"
                                  "subprocess.run([sys.argv[1]],cwd=sys.argv[2],stdout=subprocess.DEVNULL);"
                                  "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)", engine, d],
                                 capture_output=True, text=True, env=dict(os.environ, ZERULAN_THREADS=str(threads))).stdout.strip()
            best = min(range(runs), key=lambda i: times[i])
            st = {k: min(inf[k] for inf in infos) for k in infos[0]}
            flops = st.get("rod_flops", 0.0)
            gf = flops / st["rods"] * 1e-9 if st.get("rods", 0) > 0 else 0.0
            pk = peak1 if threads == 1 else peak2
            samples = st.get("powder_samples", 0.0)
            nsps = st["powder"] * threads / samples * 1e9 if samples > 0 else 0.0
            speed[threads] = min(times)
            stages[threads] = st
            print(f"{name:16} {threads:3d} {min(times):8.4f} {statistics.median(times):9.4f} "
                  f"{st.get('read', 0):7.4f} {st.get('rods', 0):7.4f} {st.get('powder', 0):7.4f} {st.get('write', 0):7.4f} "
                  f"{gf:9.2f} {100 * gf / pk:5.1f}% {nsps:15.2f} {int(mem) / 1024:6.1f}")
        def ratio(k):
            return stages[1].get(k, 0) / stages[2][k] if stages[2].get(k, 0) > 0 else 0.0
        print(f"{'':16} speed-up with 2 threads: whole run {speed[1] / speed[2]:.2f}x, "
              f"rods {ratio('rods'):.2f}x, powder {ratio('powder'):.2f}x")
