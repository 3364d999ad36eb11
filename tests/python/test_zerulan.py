"""Tests of the Python module zerulan against the built zerulan program and the test data.

Run by ctest with PYTHONPATH holding the built package, ZERULAN_EXE the engine program and
STRATIVA_SOURCE_DIR the source tree.
"""

import concurrent.futures
import os
import pathlib
import subprocess
import tempfile
import threading
import time
import unittest

import numpy as np

import zerulan

SOURCE = pathlib.Path(os.environ.get("STRATIVA_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
ZERULAN = os.environ.get("ZERULAN_EXE", "zerulan")
ZERULAN_REFINE = os.environ.get("ZERULAN_REFINE_EXE", "zerulan-refine")
EXAMPLES = [SOURCE / "examples" / "turbostratic_Mn", SOURCE / "examples" / "montmorillonite"]
MONT = SOURCE / "examples" / "montmorillonite" / "zerulan.dat"
DATA = SOURCE / "tests" / "core" / "data"


def zerulan_run(model_text):
    """The files a zerulan run writes for the model text: (zerulan.tra, zerulan.res) bytes."""
    with tempfile.TemporaryDirectory() as d:
        pathlib.Path(d, "zerulan.dat").write_bytes(model_text)
        subprocess.run([ZERULAN], cwd=d, check=True, capture_output=True)
        return (pathlib.Path(d, "zerulan.tra").read_bytes(),
                pathlib.Path(d, "zerulan.res").read_bytes())


def tra_points(tra):
    """The (s, intensity) text pairs of a pattern file's data lines."""
    return [line.split() for line in tra.decode().splitlines()[2:] if line.strip()]


class SameAsZerulanRun(unittest.TestCase):
    def test_examples_give_the_numbers_a_run_writes(self):
        for folder in EXAMPLES:
            with self.subTest(folder.name):
                model = zerulan.Model.from_file(folder / "zerulan.dat")
                calc = model.calculate()
                tra, _ = zerulan_run(model.text.encode())
                self.assertEqual(calc.pattern_text.encode(), tra)
                points = tra_points(tra)
                self.assertEqual(len(points), len(calc.s))
                # The arrays printed as the file prints them: s in six decimals, intensity in five.
                self.assertEqual([f"{v:.5f}" for v in calc.intensity], [p[1] for p in points])
                self.assertEqual([f"{v:.6f}" for v in calc.s], [p[0] for p in points])
                self.assertGreater(calc.intensity.max(), 0)

    def test_thread_counts_and_engines_agree(self):
        model = zerulan.Model.from_file(MONT)
        reference = model.calculate(threads=1).intensity
        np.testing.assert_array_equal(model.calculate(threads=2).intensity, reference)
        np.testing.assert_array_equal(model.calculate(engine=zerulan.Engine(2)).intensity, reference)
        # Several Python threads at once, each on its own warm engine.
        with concurrent.futures.ThreadPoolExecutor(3) as pool:
            for intensity in pool.map(lambda _: model.calculate(threads=1).intensity, range(6)):
                np.testing.assert_array_equal(intensity, reference)

    def test_two_theta_follows_bragg(self):
        calc = zerulan.Model.from_file(MONT).calculate(wavelength=1.5418)
        expected = 2 * np.degrees(np.arcsin(calc.s * 1.5418 / 2))
        np.testing.assert_allclose(calc.two_theta, expected, rtol=1e-14)
        self.assertIsNone(zerulan.Model.from_file(MONT).calculate().two_theta)
        # Beyond the wavelength's reach there is no angle.
        self.assertTrue(np.isnan(zerulan.Model.from_file(MONT).calculate(wavelength=3.0).two_theta[-1]))

    def test_rods_on_request(self):
        model = zerulan.Model.from_file(MONT)
        self.assertIsNone(model.calculate().rods)
        rods = model.calculate(rods=True).rods
        self.assertEqual(rods.intensity.shape, (36, 152))
        self.assertEqual((rods.h[0], rods.k[0], rods.h[-1], rods.k[-1]), (1, 1, 0, -6))
        np.testing.assert_allclose(rods.z[[0, 1, -1]], [0.0, 0.005, 0.755])
        # Friedel's law: rods (1 1) and (-1 -1) meet at z = 0.
        self.assertAlmostEqual(rods.intensity[1, 0] / rods.intensity[0, 0], 1.0, places=12)
        self.assertTrue(np.all(rods.intensity >= 0))


class ChangingValues(unittest.TestCase):
    def test_set_by_name_changes_text_and_result_as_a_run_would(self):
        model = zerulan.Model.from_file(MONT)
        self.assertEqual(model["b"], 8.99)
        self.assertAlmostEqual(model["radius"], 200.0)
        before = model.calculate().intensity
        model["b"] = 8.95
        self.assertEqual(model["b"], 8.95)
        line = model.text.splitlines()[1]
        # b in place and a = b/sqrt(3) recomputed; the marks stay.
        self.assertTrue(line.startswith("5.16728"), line)
        self.assertIn(" 8.95 ", line)
        self.assertIn("@2 b 8.9 9.1  @1 = b/sqrt(3)", line)
        self.assertEqual(model.get(2, 2), 8.95)
        after = model.calculate()
        self.assertFalse(np.array_equal(after.intensity, before))
        self.assertEqual(after.pattern_text.encode(), zerulan_run(model.text.encode())[0])

    def test_set_by_line_and_field(self):
        model = zerulan.Model.from_file(MONT)
        original = model.text
        self.assertEqual(model.get(141, 1), 701)
        self.assertIsInstance(model.get(141, 1), int)
        self.assertEqual(model.get(93, 6), 12.3)
        model.set(93, 6, 12.5)
        self.assertEqual(model.get(93, 6), 12.5)
        changed = [(a, b) for a, b in zip(original.splitlines(), model.text.splitlines()) if a != b]
        self.assertEqual(changed, [(original.splitlines()[92], original.splitlines()[92].replace("12.3", "12.5", 1))])
        model.set(141, 1, 350)
        calc = model.calculate()
        self.assertEqual(len(calc.s), 350)
        self.assertEqual(calc.pattern_text.encode(), zerulan_run(model.text.encode())[0])


class Errors(unittest.TestCase):
    def test_model_errors_name_file_and_line(self):
        # (what is done to the montmorillonite model, the line named)
        cases = [
            ("a count asking for too large tables", lambda m: m.set(95, 1, 2000000000) or m.calculate(), 95),
            ("a field the line does not have", lambda m: m.get(95, 2), 95),
            ("a fraction in a count", lambda m: m.set(95, 1, 2.5), 95),
            ("a sign in an unsigned field", lambda m: m.set(2, 2, -9.0), 2),
            ("a label is not a number", lambda m: m.get(5, 2), 5),
            ("a value outside its mark's bounds", lambda m: m.__setitem__("b", 10.0), 2),
            ("a mark naming a missing field",
             lambda m: setattr(m, "text", m.text.replace("@2 b 8.9 9.1", "@7 b 8.9 9.1")) or m["b"], 2),
        ]
        for what, act, line in cases:
            with self.subTest(what):
                model = zerulan.Model.from_file(MONT)
                with self.assertRaises(zerulan.ModelError) as caught:
                    act(model)
                self.assertIsInstance(caught.exception, ValueError)
                self.assertEqual(caught.exception.line, line)
                self.assertEqual(caught.exception.file, str(MONT))
                self.assertTrue(str(caught.exception).startswith(f"{MONT}:{line}: "), str(caught.exception))

    def test_model_from_text_is_named_in_messages(self):
        model = zerulan.Model("1\n0 0 90\n", name="broken.dat")
        with self.assertRaises(zerulan.ModelError) as caught:
            model.calculate()
        self.assertEqual(caught.exception.file, "broken.dat")
        self.assertTrue(str(caught.exception).startswith("broken.dat"))
        with self.assertRaises(KeyError):
            zerulan.Model.from_file(MONT)["no_such_name"]
        with self.assertRaises(FileNotFoundError):
            zerulan.Model.from_file(SOURCE / "no_such_model.dat")

    def test_bad_argument_types_are_type_errors(self):
        model = zerulan.Model.from_file(MONT)
        for what, act in [
            ("line as text", lambda: model.get("2", 2)),
            ("value as text", lambda: model.set(2, 2, "8.9")),
            ("name as a number", lambda: model.__setitem__(2, 8.95)),
            ("threads as text", lambda: model.calculate(threads="2")),
            ("wavelength as text", lambda: model.calculate(wavelength="1.54")),
            ("model from a number", lambda: zerulan.Model(5)),
            ("engine threads as text", lambda: zerulan.Engine("2")),
            ("pattern path as a number", lambda: zerulan.read_pattern(5)),
        ]:
            with self.subTest(what), self.assertRaises(TypeError) as caught:
                act()
            # Short and to the point: not the whole model text.
            self.assertLess(len(str(caught.exception)), 400)


class MeasuredPatterns(unittest.TestCase):
    def test_formats(self):
        xy = zerulan.read_pattern(DATA / "montmorillonite_Wyoming_RockJock_CuKa.xy")
        columns = np.loadtxt(DATA / "montmorillonite_Wyoming_RockJock_CuKa.xy")
        np.testing.assert_array_equal(xy.two_theta, columns[:, 0])
        np.testing.assert_array_equal(xy.intensity, columns[:, 1])
        self.assertIsNone(xy.wavelength)

        uxd = zerulan.read_pattern(DATA / "BT86_.UXD")
        self.assertGreater(len(uxd.two_theta), 100)
        self.assertTrue(np.all(np.diff(uxd.two_theta) > 0))
        self.assertIsNone(uxd.wavelength)

        # Instrument files: points, first point and wavelength as their headers state them.
        for name, points, first, wavelength in [
            ("Cu3Au-1.raw", 3901, (22.0, 48), 1.54184),
            ("empyrean.xrdml", 196, (30.05, 8), None),
            ("1517474.cif", 3296, (1.5, 5540), 2.0785),
        ]:
            with self.subTest(name):
                p = zerulan.read_pattern(DATA / "formats" / name)
                self.assertEqual(len(p.two_theta), points)
                self.assertEqual(p.intensity.shape, (points,))
                self.assertAlmostEqual(p.two_theta[0], first[0], places=9)
                self.assertEqual(p.intensity[0], first[1])
                self.assertTrue(np.all(np.diff(p.two_theta) > 0))
                if wavelength is None:
                    self.assertIsNone(p.wavelength)
                else:
                    self.assertAlmostEqual(p.wavelength, wavelength, delta=5e-5)

    def test_unreadable_files(self):
        with tempfile.TemporaryDirectory() as d:
            bad = pathlib.Path(d, "bad.xy")
            bad.write_text("10 5\n11 6\n12 x\n")
            with self.assertRaises(zerulan.PatternError) as caught:
                zerulan.read_pattern(bad)
            self.assertEqual(caught.exception.line, 3)
            self.assertEqual(caught.exception.file, str(bad))
            self.assertIn("bad.xy:3:", str(caught.exception))
            with self.assertRaises(FileNotFoundError):
                zerulan.read_pattern(pathlib.Path(d, "missing.xy"))


class Refinement(unittest.TestCase):
    PATTERN = DATA / "montmorillonite_Wyoming_RockJock_CuKa.xy"

    def test_same_result_as_zerulan_refine(self):
        with tempfile.TemporaryDirectory() as d:
            pathlib.Path(d, "zerulan.dat").write_bytes(MONT.read_bytes())
            run = subprocess.run([ZERULAN_REFINE, "--range", "15", "65", str(self.PATTERN), "."],
                                 cwd=d, check=True, capture_output=True, text=True)
        expected = {line.split()[1]: line.split()[2] for line in run.stdout.splitlines()
                    if line.startswith("refined ")}
        result = zerulan.refine(self.PATTERN, [MONT], range=(15, 65))
        self.assertEqual(sorted(expected), ["b", "radius"])
        # The program prints the shortest text of at most 15 significant digits.
        self.assertEqual({k: float(v) for k, v in expected.items()},
                         {k: float(f"{v:.15g}") for k, v in result.values.items()})
        self.assertLess(result.rwp, result.start_rwp)
        self.assertTrue(all(v > 0 for v in result.uncertainties.values()))
        n = len(result.two_theta)
        for curve in (result.measured, result.calculated, result.background_curve, result.used,
                      *result.components):
            self.assertEqual(curve.shape, (n,))
        fitted = result.used
        self.assertEqual((result.two_theta[fitted].min() >= 15, result.two_theta[fitted].max() <= 65),
                         (True, True))
        # The refined model carries the refined values, marks kept.
        refined = result.models[0]
        self.assertAlmostEqual(refined["radius"], result.values["radius"], places=9)
        self.assertIn("@1 radius 100 400", refined.text)
        self.assertIn("Rwp", result.report)

    def test_progress_can_stop_the_search(self):
        seen = []

        def progress(count, rwp):
            seen.append((count, rwp))
            return count < 3

        result = zerulan.refine(self.PATTERN, zerulan.Model.from_file(MONT), range=(15, 65),
                                progress=progress)
        self.assertTrue(result.stopped)
        self.assertLessEqual(result.evaluations, 4)
        self.assertEqual(seen[0][0], 1)

        def broken(count, rwp):
            raise ArithmeticError("from the callback")

        with self.assertRaisesRegex(ArithmeticError, "from the callback"):
            zerulan.refine(self.PATTERN, [MONT], range=(15, 65), progress=broken)

    def test_set_up_errors(self):
        unmarked = zerulan.Model(MONT.read_text().replace("@2 b 8.9 9.1  @1 = b/sqrt(3)", "")
                                 .replace("@1 radius 100 400", ""), name="plain.dat")
        with self.assertRaises(ValueError):
            zerulan.refine(self.PATTERN, [unmarked])
        bad = zerulan.Model(MONT.read_text().replace("@1 radius 100 400", "@1 radius 300 400"),
                            name="bad.dat")
        with self.assertRaises(zerulan.ModelError) as caught:
            zerulan.refine(self.PATTERN, [bad])
        self.assertEqual((caught.exception.file, caught.exception.line), ("bad.dat", 150))


class GilReleased(unittest.TestCase):
    def test_main_thread_runs_while_a_thread_calculates(self):
        model = zerulan.Model.from_file(MONT)
        # Ten times the powder points (a calculation of some tens of milliseconds).
        model.set(141, 1, 7001)
        model.set(141, 3, 0.0001)
        span = {}

        def work():
            span["in"] = time.perf_counter()
            model.calculate(threads=1)
            span["out"] = time.perf_counter()

        ticks = []
        worker = threading.Thread(target=work)
        worker.start()
        while worker.is_alive():
            ticks.append(time.perf_counter())
        worker.join()
        duration = span["out"] - span["in"]
        self.assertGreater(duration, 0.02)
        # Ticks in the middle half of the call: impossible if the call held the GIL.
        middle = [t for t in ticks if span["in"] + duration / 4 < t < span["out"] - duration / 4]
        self.assertGreater(len(middle), 100)


if __name__ == "__main__":
    unittest.main()
