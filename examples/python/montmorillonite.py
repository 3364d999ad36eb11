"""Montmorillonite in Python, cell by cell as in a notebook: the measured Wyoming pattern,
the two-component model (hk bands and 00l series) calculated in memory, scaled with a
cubic background, drawn with the difference, and a sweep of the domain radius run on a
thread pool.

    python3 examples/python/montmorillonite.py [OUT.png]

Needs the module zerulan (see the README, "Python") and matplotlib; draws without a display.
"""

import concurrent.futures
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import zerulan  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
EXAMPLE = HERE.parent / "montmorillonite"
OUT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "montmorillonite.png")
FIT_RANGE = (5.0, 65.0)

# %% The measured pattern (two columns: the file states no wavelength; it is Cu Kα).
measured = zerulan.read_pattern(EXAMPLE / "montmorillonite_Wyoming_RockJock_CuKa.xy")
wavelength = measured.wavelength or 1.5418
x, y = measured.two_theta, measured.intensity
use = (x >= FIT_RANGE[0]) & (x <= FIT_RANGE[1])
weight = 1.0 / np.maximum(y, 1.0)

# %% The two components, hand-tuned; values marked in the files can be changed by name.
hk = zerulan.Model.from_file(EXAMPLE / "refine" / "tuned" / "hk" / "zerulan.dat")
basal = zerulan.Model.from_file(EXAMPLE / "refine" / "tuned" / "00l" / "zerulan.dat")
print("marked values of hk:", {name: round(v[0], 4) for name, v in hk.marks().items()})


def on_measured_angles(model, threads=0):
    calc = model.calculate(wavelength=wavelength, threads=threads)
    ok = ~np.isnan(calc.two_theta)
    return np.interp(x, calc.two_theta[ok], calc.intensity[ok], left=0.0, right=0.0)


def fit(components):
    """Scales of the components and a cubic background by weighted linear least squares;
    returns the total curve, the scaled parts and Rwp over the fitted range."""
    t = (x - x[use].mean()) / (np.ptp(x[use]) / 2)
    columns = list(components) + [t ** j for j in range(4)]
    a = np.column_stack(columns)
    sw = np.sqrt(weight[use])
    coef, *_ = np.linalg.lstsq(a[use] * sw[:, None], y[use] * sw, rcond=None)
    total = a @ coef
    rwp = np.sqrt(np.sum(weight[use] * (y[use] - total[use]) ** 2) / np.sum(weight[use] * y[use] ** 2))
    parts = [c * s for c, s in zip(components, coef)]
    return total, parts, rwp


# %% Calculate and compare.
basal_curve = on_measured_angles(basal)
total, parts, rwp = fit([on_measured_angles(hk), basal_curve])
print(f"Rwp over {FIT_RANGE[0]:g}-{FIT_RANGE[1]:g} deg: {rwp:.4f}")

# %% A sweep of the hk domain radius: each value on its own thread (one engine thread
# each), the GIL released while the engine computes.
radii = np.linspace(120.0, 240.0, 7)


def rwp_at(radius):
    model = hk.copy()
    model["radius"] = radius
    return fit([on_measured_angles(model, threads=1), basal_curve])[2]


with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
    sweep = list(pool.map(rwp_at, radii))
for r, v in zip(radii, sweep):
    print(f"radius {r:6.1f}  Rwp {v:.4f}")
print(f"best radius of the sweep: {radii[int(np.argmin(sweep))]:.1f}")

# %% Draw: measured, calculated and difference; the sweep beside.
fig, (ax, ax_sweep) = plt.subplots(1, 2, figsize=(12, 4.5), gridspec_kw={"width_ratios": [3, 1]})
shown = use
ax.plot(x[shown], y[shown], color="black", lw=0.8, label="measured")
ax.plot(x[shown], total[shown], color="tab:red", lw=1.0, label=f"calculated (Rwp {rwp:.3f})")
ax.plot(x[shown], parts[0][shown], color="tab:blue", lw=0.6, label="hk bands")
ax.plot(x[shown], parts[1][shown], color="tab:green", lw=0.6, label="00l series")
offset = -0.1 * y[shown].max()
ax.plot(x[shown], (y - total)[shown] + offset, color="grey", lw=0.6, label="difference")
ax.set_xlabel("2θ (degrees, Cu Kα)")
ax.set_ylabel("intensity")
ax.legend(fontsize=8)
ax_sweep.plot(radii, sweep, "o-")
ax_sweep.set_xlabel("hk domain radius (Å)")
ax_sweep.set_ylabel("Rwp")
fig.tight_layout()
fig.savefig(OUT, dpi=100)
print(f"wrote {OUT}")
