#!/usr/bin/env python3
"""The Python module's cost per calculation: Model.calculate() against the library's own
in-memory call (zerulan::EngineCall, timed in C++ in the same process), interleaved, on
the example models with one thread and with the default thread count. Not a test.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_call.py [REPEATS]
"""
import pathlib
import statistics
import sys
import time

import zerulan

root = pathlib.Path(__file__).resolve().parents[1]
repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 200
models = {name: zerulan.Model.from_file(root / "examples" / name / "zerulan.dat")
          for name in ("turbostratic_Mn", "montmorillonite")}

print(f"{'model':16} {'threads':>7} {'C++ call best':>14} {'median':>8} {'Python best':>12} "
      f"{'median':>8} {'overhead best':>14} {'median':>8}")
for name, model in models.items():
    text = model.text.encode()
    for threads in (1, 0):
        model.calculate(threads=threads)  # warm: threads started, scratch allocated
        cpp, py = [], []
        for _ in range(repeats):
            cpp += zerulan._zerulan._time_engine_call(text, 1, threads)
            t0 = time.perf_counter()
            model.calculate(threads=threads)
            py.append(time.perf_counter() - t0)
        cb, cm, pb, pm = min(cpp), statistics.median(cpp), min(py), statistics.median(py)
        print(f"{name:16} {threads or 'all':>7} {cb * 1e3:11.2f} ms {cm * 1e3:5.2f} ms "
              f"{pb * 1e3:9.2f} ms {pm * 1e3:5.2f} ms {100 * (pb / cb - 1):12.1f} % "
              f"{100 * (pm / cm - 1):6.1f} %")
