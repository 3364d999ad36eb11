#!/usr/bin/env python3
"""Writes the bundled example structure models and the Mn-oxide template file.

Every number in those files that is not a plain choice is computed here, so the files can
be rebuilt and checked: atomic scattering factors from the Cromer-Mann coefficients of the
International Tables for Crystallography (vol. C, table 6.1.1.4), the rods of each hk ring,
the orientation function and the lateral rod profile of a disc-shaped domain.

    tools/make_models.py           rewrite the files
    tools/make_models.py --check   only compare; exit status 1 if a file would change

A development tool: neither the build nor the tests run it. Standard library only.
"""

import math
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# ------------------------------------------------------------------------------------------
# Atomic scattering factors

# f(s) = sum a_i exp(-b_i (sin(theta)/lambda)^2) + c, with sin(theta)/lambda = s/2 and
# s = 1/d in reciprocal angstroms. Four (a, b) pairs, then c.
CROMER_MANN = {
    "H": ((0.489918, 20.6593), (0.262003, 7.74039), (0.196767, 49.5519),
          (0.049879, 2.20159), 0.001305),
    "O": ((3.04850, 13.2771), (2.28680, 5.70110), (1.54630, 0.323900),
          (0.867000, 32.9089), 0.250800),
    "Na+": ((3.25650, 2.66710), (3.93620, 6.11530), (1.39980, 0.200100),
            (1.00320, 14.0390), 0.404000),
    "Mg": ((5.42040, 2.82750), (2.17350, 79.2611), (1.22690, 0.380800),
           (2.30730, 7.19370), 0.858400),
    "Al": ((6.42020, 3.03870), (1.90020, 0.742600), (1.59360, 31.5472),
           (1.96460, 85.0886), 1.11510),
    "Si": ((6.29150, 2.43860), (3.03530, 32.3337), (1.98910, 0.678500),
           (1.54100, 81.6937), 1.14070),
    "Ca2+": ((15.6348, -0.00740), (7.95180, 0.608900), (8.43720, 10.3116),
             (0.853700, 25.9905), -14.8750),
    "Mn": ((11.2819, 5.34090), (7.35730, 0.343200), (3.01930, 17.8674),
           (2.24410, 83.7543), 1.08960),
}


def scattering_factor(element, s):
    q = (0.5 * s) ** 2
    *pairs, c = CROMER_MANN[element]
    return sum(a * math.exp(-b * q) for a, b in pairs) + c


def group_factor(composition, s):
    """Scattering factor of a group such as OH or H2O: {"O": 1, "H": 2}."""
    return sum(n * scattering_factor(el, s) for el, n in composition.items())


def factor_table(composition, count, step):
    return [group_factor(composition, i * step) for i in range(count)]


# ------------------------------------------------------------------------------------------
# Lateral rod profile of a disc-shaped domain

def bessel_j1(x):
    """J1 by its power series; the terms fall fast enough for |x| < 20 in double."""
    half = 0.5 * x
    term = half
    total = term
    m = 0
    while abs(term) > 1e-17 * max(1.0, abs(total)):
        m += 1
        term *= -half * half / (m * (m + 1))
        total += term
    return total


def bessel_j1_integral(x, nodes=400):
    """J1(x) = (1/pi) * integral over [0, pi] of cos(t - x sin t): an independent check."""
    h = math.pi / nodes
    total = 0.5 * (math.cos(0.0) + math.cos(math.pi))
    total += sum(math.cos(i * h - x * math.sin(i * h)) for i in range(1, nodes))
    return total * h / math.pi


def airy_squared(u):
    """(2 J1(2 pi u) / (2 pi u))^2, the squared amplitude of a disc of unit radius."""
    if u == 0.0:
        return 1.0
    x = 2.0 * math.pi * u
    return (2.0 * bessel_j1(x) / x) ** 2


TUR3_COUNT = 76
TUR3_STEP = 0.02


def rod_profile():
    return [airy_squared(TUR3_STEP * i) for i in range(TUR3_COUNT)]


def check_rod_profile():
    for i in range(TUR3_COUNT):
        x = 2.0 * math.pi * TUR3_STEP * i
        if abs(bessel_j1(x) - bessel_j1_integral(x)) > 1e-12:
            raise SystemExit(f"J1 series and integral disagree at x = {x}")
    # Known values: the first zero of J1 at 3.831706 and J1(1) = 0.4400505857.
    if abs(bessel_j1(1.0) - 0.4400505857449335) > 1e-14 or abs(bessel_j1(3.8317059702)) > 1e-9:
        raise SystemExit("J1 does not reproduce its tabulated values")


# ------------------------------------------------------------------------------------------
# Rods of a C-centred orthogonal cell

def rod_rings(a, b, s_max, name_by_descending_h=False):
    """Every rod (h, k) with h + k even and 0 < s0 <= s_max, grouped by ring of equal s0.

    Each ring is listed as pairs (h, k), (-h, -k): the engine computes a rod for zeta >= 0
    only, so the other half of every rod is the rod of opposite indices.
    """
    h_max = int(s_max * a) + 1
    k_max = int(s_max * b) + 1
    rods = []
    for h in range(-h_max, h_max + 1):
        for k in range(-k_max, k_max + 1):
            if (h, k) == (0, 0) or (h + k) % 2:
                continue
            s0 = math.sqrt(h * h / (a * a) + k * k / (b * b))
            if s0 <= s_max:
                rods.append((s0, h, k))
    rings = {}
    for s0, h, k in rods:
        rings.setdefault(round(s0, 4), []).append((h, k))
    result = []
    for key in sorted(rings):
        members = rings[key]
        first = sorted((hk for hk in members if hk[0] > 0 or (hk[0] == 0 and hk[1] > 0)),
                       reverse=True)
        ordered = []
        for h, k in first:
            ordered += [(h, k), (-h, -k)]
        # Bands are named as the literature of each mineral does: 20,11 for Mn oxides
        # (long axis a), 02,11 for clays (long axis b).
        name = ",".join(sorted({f"{abs(h)}{abs(k)}" for h, k in members},
                               reverse=name_by_descending_h))
        result.append((key, name, ordered))
    return result


def rod_lines(rings):
    lines = []
    for s0, name, rods in rings:
        for n, (h, k) in enumerate(rods):
            text = f"{h}  {k}"
            if n == 0:
                text += f"   band {name}: s0 = {s0:.4f} 1/A, d = {1.0 / s0:.3f} A"
            lines.append(text)
    return lines


def zeta_points(s_max, step):
    """Points from zeta = 0 that reach past s_max: the powder sum interpolates between
    point trunc(zeta/step) and the next one, and zeta never exceeds the pattern's s."""
    return int(s_max / step + 1e-9) + 2


# ------------------------------------------------------------------------------------------
# Text helpers

def value_lines(values, per_line, decimals, comment=""):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append(" ".join(f"{v:.{decimals}f}" for v in values[i:i + per_line]))
    if comment:
        lines[-1] += "   " + comment
    return lines


def decimal_text(value):
    """short_text, with ".0" kept on a whole number (8.0, not 8)."""
    text = short_text(value)
    return text if "." in text or "e" in text else text + ".0"


def short_text(value):
    """Shortest text with at most 15 significant digits, as the template window writes."""
    return f"{value:.15g}"


FREE_LINE = ("Next line: 1 = lognormal distribution of domain sizes in the ab plane, "
             "any other value = one size; alpha and beta^2 may follow the 1, otherwise they "
             "are derived from the radius as in Drits, Srodon and Eberl (1997), "
             "Clays and Clay Minerals 45, 461-475")

ORIENTATION_COMMENT = "random orientation: the same weight at every angle"


# ------------------------------------------------------------------------------------------
# Turbostratic birnessite (template window with its initial entries)

# The scattering-factor tables the template window writes, exactly as it writes them.
MN_TABLE = [
    "24.9954 24.2784 22.6108 20.7597 19.0168 17.3672 15.8017 14.3487 13.0319 11.8625",
    "10.8432 9.9713 9.2383 8.6305 8.1300 7.7172 7.3728 7.0793 6.8221 6.5897",
    "6.3736 6.1677 5.9682 5.7727 5.5800 5.3896 5.2013",
]
O_TABLE = [
    "7.9997 7.7978 7.2452 6.4720 5.6228 4.8081 4.0893 3.4889 3.0062 2.6285",
    "2.3379 2.1160 1.9464 1.8159 1.7141 1.6332 1.5672 1.5115 1.4628 1.4185",
    "1.3770 1.3371 1.2981 1.2596 1.2213 1.1832 1.1453",
]
WATER_TABLE = [
    "9.9997  9.6917  8.8669  7.7545  6.5845  5.5077  4.5917  3.8494  3.2667  2.8189",
    "2.4790  2.2219  2.0269  1.8777  1.7621  1.6709  1.5972  1.5357  1.4826  1.4350",
    "1.3909  1.3488  1.3080  1.2680  1.2284  1.1892  1.1504",
]


def check_window_tables():
    """The window's tables are International Tables values to within 0.02 electron."""
    for table, comp in ((MN_TABLE, {"Mn": 1}), (O_TABLE, {"O": 1}),
                        (WATER_TABLE, {"O": 1, "H": 2})):
        values = [float(v) for line in table for v in line.split()]
        for i, v in enumerate(values):
            if abs(v - group_factor(comp, 0.1 * i)) > 0.02:
                raise SystemExit(f"window table {comp} differs at point {i}")


def six_site_block(x, occupancy_text, label):
    return [
        f"{short_text(x)}   0.000   3.60   {occupancy_text}{label}",
        f"{short_text(-x)}   0.000   -3.60   {occupancy_text}{label}",
        f"{short_text(-x * 0.5)}   {short_text(1.5 * x)}   3.60   {occupancy_text}{label}",
        f"{short_text(x * 0.5)}   {short_text(-1.5 * x)}   -3.60   {occupancy_text}{label}",
        f"{short_text(-x * 0.5)}   {short_text(-1.5 * x)}   3.60   {occupancy_text}{label}",
        f"{short_text(x * 0.5)}   {short_text(1.5 * x)}   -3.60   {occupancy_text}{label}",
    ]


def no_species_block(header):
    return [header, "1", *MN_TABLE, "0.00   0.00   2.15   'No_atom'   0"]


def no_water_block(header):
    return [header, "2", *O_TABLE, "0.33333    0.00     3.40   0  'No_atom'"]


def birnessite_layer_section(a_text="5.0229", b_text="2.9", vacancies=0,
                             water_position=0.18, water_occupancy=0.0):
    """The layer section the template window writes with no interlayer species chosen."""
    lines = ["1", f"{a_text}  {b_text}  90.00", "0.100  27", "8"]
    lines += ["1 'Layer Mn'", "0.5", *MN_TABLE,
              f"0.00   0.00   0.00   {short_text((100 - vacancies) / 100)}   'Mn'"]
    lines += ["2 'Layer O'", "1", *O_TABLE,
              "0.33333   0.00000   1.00     1.00   'O'",
              "-.33333   0.00000  -1.00     1.00   'O'"]
    lines += ["6 'Interlayer water'", "2", *WATER_TABLE,
              *six_site_block(water_position, f"{water_occupancy / 6:.3f}", "   'H2O'")]
    lines += no_species_block("1 'No_first_TC_species'") + no_water_block("1 'No_water_TC1'")
    lines += no_species_block("1 'No_second_TC_species'") + no_water_block("1 'No_water_TC2'")
    lines += no_species_block("1 'No_interlayer_cation'")
    return lines


def turbostratic_stacking_to_profile(random_note, distance, rings, n_z, step_z, n_pow,
                                     s_start, s_step):
    """One state, random translations at `distance` A, the rods, a flat orientation
    function, the powder range and the disc rod profile: the part both examples share."""
    n_rods = sum(len(r[2]) for r in rings)
    return [
        f"1.0   probability of a random translation: {random_note}",
        "1.0   abundance of the one layer state",
        "1   one translation from the layer to the next",
        f"1.0  0.0  0.0  0.0  0.0  {distance}  0.0   probability, x, sigma x, y, sigma y, "
        "layer-to-layer distance (A), sigma z",
        "0.0  0.0   no deviation in a given direction",
        f"{n_rods}   rods: h + k even in the C-centred cell, each ring with both signs",
        f"{n_z}  0.0  {step_z}   points along each rod, zeta from 0 to "
        f"{(n_z - 1) * step_z:.3f} 1/A",
        *rod_lines(rings),
        "91  1.0   orientation function: 91 values, one per degree from 0 to 90",
        *value_lines([1.0] * 91, 13, 1, ORIENTATION_COMMENT),
        f"{n_pow}  {s_start}  {s_step}   powder pattern: s = {s_start} to "
        f"{s_start + (n_pow - 1) * s_step:.3f} 1/A",
        *value_lines(rod_profile(), 10, 6,
                     "rod profile of a disc: (2 J1(2 pi u)/(2 pi u))^2, u = 0, 0.02 .. 1.5"),
    ]


def birnessite_template():
    """From the rotation flag to the rod profile: the file templates/turbostratic_Mn.txt."""
    b = 2.9
    a = b * math.sqrt(3.0)
    s_max = 1.0
    step_z = 0.005
    # One ring past the pattern's end: its band starts below s0 when the domains are small.
    rings = rod_rings(a, b, 1.06, name_by_descending_h=True)
    n_z = zeta_points(s_max, step_z)
    s_start, s_step = 0.02, 0.001
    n_pow = int(round((s_max - s_start) / s_step)) + 1
    lines = [
        "0   rotation flag: no rotated copies of the layer",
        "1",
        "5.0   mean number of layers in a coherent scattering domain (lognormal)",
        "20   largest number of layers in a domain",
        *turbostratic_stacking_to_profile("turbostratic stacking", "7.2", rings, n_z, step_z,
                                          n_pow, s_start, s_step),
    ]
    return lines


def birnessite_tail(crystallite_size=50.0, lognormal=False):
    """What the template window writes after the template file."""
    return [f"{crystallite_size * 0.5:.3f}    0", FREE_LINE, "1" if lognormal else "0", "0",
            "2.00000   0.25000"]


# ------------------------------------------------------------------------------------------
# Turbostratic Wyoming montmorillonite

# The values of the example model; the refinement set-up under refine/ starts from the
# hand-tuned ones (found with zerulan-refine itself, see MODEL.md).
MONTMORILLONITE_START = {"b": 8.99, "radius": 200.0, "d": 12.3, "layers": 8.0,
                         "water": 2.0 / 12}
# Hand-tuned: refined with zerulan-refine from the example's values over 5-65 degrees with
# a cubic background, then rounded. Little interlayer water (at its lower bound) and a
# short d: the measured sample is drier than one full water layer.
MONTMORILLONITE_TUNED = {"b": 8.992, "radius": 168.7, "d": 11.44, "layers": 4.33,
                         "water": 0.02}
# The deliberately perturbed start of the refinement example: every marked value away
# from its hand-tuned value, b and d by more than a band's width.
MONTMORILLONITE_PERTURBED = {"b": 8.95, "radius": 260.0, "d": 12.0, "layers": 8.0,
                             "water": 0.15}

# Marks of each file: which values zerulan-refine may change, and within which bounds.
# "example": the folder's own zerulan.dat (cell b and radius only); "hk" and "00l": the
# two components of the refinement set-up.
MARKS = {
    "example": {"b", "radius"},
    "hk": {"b", "radius", "d", "water"},
    "00l": {"d", "layers", "water"},
}


def montmorillonite_model(series="example", values=MONTMORILLONITE_START):
    """The montmorillonite model. series "example" and "hk" compute the hk bands
    (turbostratic); "00l" the 00l series: the same layer stacked without random
    translations, the single rod 0 0 and a powder range from s = 0.02 1/A."""
    marks = MARKS[series]
    b = values["b"]
    a = b / math.sqrt(3.0)
    d = values["d"]
    s_start, s_step, s_max = (0.02 if series == "00l" else 0.05), 0.001, 0.75
    step_z = 0.001 if series == "00l" else 0.005

    def mark(name, text):
        return text if name in marks else ""
    n_sf, step_sf = 21, 0.1

    def table(comp):
        return value_lines(factor_table(comp, n_sf, step_sf), 10, 4)

    def atom(x, y, z, occupancy, label, note=""):
        return f"{x:8.5f}  {y:8.5f}  {z:6.2f}  {occupancy:7.5f}   {label}{note}"

    def interlayer(z, water=False):
        """Marks of an interlayer atom: its height follows d, water its occupancy."""
        note = mark("d", f"  @3 = {'' if z > 0 else '-'}d/2")
        if water:
            note = mark("water", "  @4 water 0.02 0.4") + note
        return "   " + note.strip() if note else ""

    sixth, third = 1.0 / 6.0, 1.0 / 3.0
    # Interlayer cations sit above the centre of the hexagonal cavity of each surface
    # (over the OH group), halfway to the next layer; water surrounds them on a ring of
    # six sites 2.4 A away in the same plane. Half of the interlayer content is listed
    # above the layer and half below.
    ring = 2.4 / (2.0 * a)  # in-plane offsets (2u, 0) and (u, u) have length 2.4 A
    ring_sites = [(2 * ring, 0.0), (-2 * ring, 0.0), (ring, ring), (-ring, -ring),
                  (ring, -ring), (-ring, ring)]
    cavity_up, cavity_down = (sixth, 0.5), (1.0 - sixth, 0.5)
    water_per_half_cell = 2.0
    sodium, calcium = 0.18, 0.06  # charge 0.18 + 2 * 0.06 = 0.30, the Mg of the layer

    lines = [
        "1",
        f"{a:.5f}  {b:.5f}  90.00   a = b/sqrt(3), b (A), gamma: C-centred orthogonal cell"
        + mark("b", "   @2 b 8.9 9.1  @1 = b/sqrt(3)"),
        f"{step_sf:.3f}  {n_sf}   scattering factors every 0.1 1/A from s = 0",
        "9",
        "2 'Octahedral Al (Al1.7Mg0.3 per half cell, site y = 1/3 vacant: cis-vacant)'",
        "0.8", *table({"Al": 1}),
        atom(0.0, 0.0, 0.0, 0.85, "'Al' trans site"),
        atom(0.0, 2 * third, 0.0, 0.85, "'Al' cis site"),
        "2 'Octahedral Mg'",
        "0.8", *table({"Mg": 1}),
        atom(0.0, 0.0, 0.0, 0.15, "'Mg' trans site"),
        atom(0.0, 2 * third, 0.0, 0.15, "'Mg' cis site"),
        "4 'Tetrahedral Si'",
        "0.6", *table({"Si": 1}),
        atom(sixth, sixth, 2.70, 1.0, "'Si'"),
        atom(sixth, 1.0 - sixth, 2.70, 1.0, "'Si'"),
        atom(1.0 - sixth, sixth, -2.70, 1.0, "'Si'"),
        atom(1.0 - sixth, 1.0 - sixth, -2.70, 1.0, "'Si'"),
        "4 'Apical O'",
        "1.2", *table({"O": 1}),
        atom(sixth, sixth, 1.07, 1.0, "'O'"),
        atom(sixth, 1.0 - sixth, 1.07, 1.0, "'O'"),
        atom(1.0 - sixth, sixth, -1.07, 1.0, "'O'"),
        atom(1.0 - sixth, 1.0 - sixth, -1.07, 1.0, "'O'"),
        "2 'OH'",
        "1.2", *table({"O": 1, "H": 1}),
        atom(sixth, 0.5, 1.07, 1.0, "'OH'"),
        atom(1.0 - sixth, 0.5, -1.07, 1.0, "'OH'"),
        "6 'Basal O'",
        "1.2", *table({"O": 1}),
        atom(sixth, 0.0, 3.28, 1.0, "'O'"),
        atom(5.0 / 12.0, 0.25, 3.28, 1.0, "'O'"),
        atom(11.0 / 12.0, 0.25, 3.28, 1.0, "'O'"),
        atom(1.0 - sixth, 0.0, -3.28, 1.0, "'O'"),
        atom(7.0 / 12.0, 0.75, -3.28, 1.0, "'O'"),
        atom(1.0 / 12.0, 0.75, -3.28, 1.0, "'O'"),
        "12 'Interlayer water'",
        "3.0", *table({"O": 1, "H": 2}),
    ]
    for (cx, cy), z in ((cavity_up, d / 2), (cavity_down, -d / 2)):
        for dx, dy in ring_sites:
            lines.append(atom((cx + dx) % 1.0, (cy + dy) % 1.0, z, values["water"],
                              "'H2O'", interlayer(z, water=True)))
    lines += ["2 'Interlayer Na+'", "2.0", *table({"Na+": 1}),
              atom(*cavity_up, d / 2, sodium / 2, "'Na+'", interlayer(d)),
              atom(*cavity_down, -d / 2, sodium / 2, "'Na+'", interlayer(-d)),
              "2 'Interlayer Ca2+'", "2.0", *table({"Ca2+": 1}),
              atom(*cavity_up, d / 2, calcium / 2, "'Ca2+'", interlayer(d)),
              atom(*cavity_down, -d / 2, calcium / 2, "'Ca2+'", interlayer(-d))]

    rings = rod_rings(a, b, s_max)
    n_z = zeta_points(s_max, step_z)
    n_pow = int(round((s_max - s_start) / s_step)) + 1
    stacking = turbostratic_stacking_to_profile(
        "turbostratic stacking, no 00l", decimal_text(d), rings, n_z, step_z, n_pow, s_start,
        s_step)
    if series == "00l":
        # Ordered stacking gives the 00l reflections; the hk rods are left to the other
        # component, so only the rod 0 0 is computed.
        rod_count = stacking.index(next(x for x in stacking if "rods:" in x))
        orientation = stacking.index(next(x for x in stacking if "orientation function" in x))
        stacking = (
            ["0.0   probability of a random translation: ordered stacking, the 00l series",
             *stacking[1:rod_count],
             "1   rods: the single rod 0 0",
             f"{n_z}  0.0  {step_z}   points along the rod, zeta from 0 to "
             f"{(n_z - 1) * step_z:.3f} 1/A",
             "0  0   the 00l series"]
            + stacking[orientation:])
    translation = next(i for i, x in enumerate(stacking) if "layer-to-layer distance" in x)
    stacking[translation] += mark("d", "   @6 d 11 13")
    lines += [
        "0   rotation flag: no rotated copies of the layer",
        "1",
        f"{decimal_text(values['layers'])}   mean number of layers in a coherent scattering "
        "domain (lognormal)" + mark("layers", "   @1 layers 2 30"),
        "40   largest number of layers in a domain",
        *stacking,
        f"{values['radius']:.1f}  0.5   mean domain radius in the ab plane (A), strain "
        "coefficient delta" + mark("radius", "   @1 radius 100 400"),
        FREE_LINE,
        "0   one domain size",
        "0   no dissymmetric transmission setting",
        "2.00000   0.25000   integration steps of psi and phi (degrees)",
    ]
    return lines


# ------------------------------------------------------------------------------------------

def text_of(lines):
    return "".join(line + "\n" for line in lines)


def main(argv):
    check = "--check" in argv[1:]
    check_rod_profile()
    check_window_tables()
    template = birnessite_template()
    files = {
        "templates/turbostratic_Mn.txt": template,
        "examples/turbostratic_Mn/zerulan.dat":
            birnessite_layer_section() + template + birnessite_tail(),
        "examples/montmorillonite/zerulan.dat": montmorillonite_model(),
        "examples/montmorillonite/refine/hk/zerulan.dat":
            montmorillonite_model("hk", MONTMORILLONITE_PERTURBED),
        "examples/montmorillonite/refine/00l/zerulan.dat":
            montmorillonite_model("00l", MONTMORILLONITE_PERTURBED),
        "examples/montmorillonite/refine/tuned/hk/zerulan.dat":
            montmorillonite_model("hk", MONTMORILLONITE_TUNED),
        "examples/montmorillonite/refine/tuned/00l/zerulan.dat":
            montmorillonite_model("00l", MONTMORILLONITE_TUNED),
    }
    changed = []
    for name, lines in files.items():
        path = ROOT / name
        text = text_of(lines)
        if path.exists() and path.read_text(encoding="ascii") == text:
            continue
        changed.append(name)
        if not check:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="ascii", newline="\n")
    for name in changed:
        print(("differs: " if check else "written: ") + name)
    return 1 if check and changed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
