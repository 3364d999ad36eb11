"""zerulan in Python: calculate a layered structure model's powder pattern in memory, read
and change its numbers, read measured patterns, and refine marked values.

    import zerulan
    model = zerulan.Model.from_file("examples/montmorillonite/zerulan.dat")
    model["b"] = 8.99                        # a value marked "@N b MIN MAX" in the file
    calc = model.calculate(wavelength=1.5418)
    calc.two_theta, calc.intensity           # NumPy arrays

The numbers are those a ``zerulan`` run writes; the calculation runs with the GIL
released, on threads kept warm between calls.
"""

import numbers as _numbers
import os as _os

# Idle OpenMP threads should sleep rather than spin beside the interpreter; the runtime
# reads its policy once, when the extension loads it, so it is set before the import.
_os.environ.setdefault("OMP_WAIT_POLICY", "passive")

from . import _zerulan  # noqa: E402
from ._errors import ModelError, PatternError, RefineError  # noqa: E402

__all__ = ["Model", "Calculation", "Rods", "MeasuredPattern", "RefinementResult", "Engine",
           "ModelError", "PatternError", "RefineError", "read_pattern", "refine"]

__version__ = _zerulan.__version__
Engine = _zerulan.Engine


def _as_bytes(text):
    if isinstance(text, bytes):
        return text
    if isinstance(text, str):
        return text.encode("utf-8")
    raise TypeError(f"a model text must be str or bytes, not {type(text).__name__}")


def _int(what, value):
    if isinstance(value, bool) or not isinstance(value, _numbers.Integral):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    return int(value)


def _real(what, value):
    if isinstance(value, bool) or not isinstance(value, _numbers.Real):
        raise TypeError(f"{what} must be a real number, not {type(value).__name__}")
    return float(value)


def _name(value):
    if not isinstance(value, str):
        raise TypeError(f"a marked value's name must be a str, not {type(value).__name__}")
    return value


class Rods:
    """Intensity along the reciprocal-lattice rods: ``intensity[i, j]`` on rod
    (``h[i]``, ``k[i]``) at the rod coordinate ``z[j]``."""

    __slots__ = ("h", "k", "z", "intensity")

    def __init__(self, h, k, z, intensity):
        self.h, self.k, self.z, self.intensity = h, k, z, intensity

    def __repr__(self):
        return f"<zerulan.Rods {len(self.h)} rods x {len(self.z)} points>"


class Calculation:
    """A calculated powder pattern.

    ``s`` (1/Å) and ``intensity`` are the values zerulan writes to zerulan.tra (before
    rounding to text); ``two_theta`` (degrees) is given when a wavelength was, NaN where
    s·λ/2 > 1. ``pattern_text`` and ``report`` are the texts of zerulan.tra and zerulan.res;
    ``rods`` is a Rods when asked for.
    """

    __slots__ = ("s", "intensity", "wavelength", "two_theta", "pattern_text", "report", "rods")

    def __init__(self, result, wavelength):
        s, intensity, tra, res, rods = result
        self.s, self.intensity = s, intensity
        self.wavelength = wavelength
        self.two_theta = None if wavelength is None else _zerulan.two_theta(s, float(wavelength))
        self.pattern_text = tra.decode("utf-8", "surrogateescape")
        self.report = res.decode("utf-8", "surrogateescape")
        self.rods = None if rods is None else Rods(*rods)

    def __repr__(self):
        return f"<zerulan.Calculation {len(self.s)} points>"


class Model:
    """A structure model (the text of a zerulan.dat), held in memory.

    ``Model(text)`` or ``Model.from_file(path)``. Numbers are read and set by mark name
    (``model["b"]``, for a ``@N b MIN MAX`` mark) or by line and field, both 1-based and
    counted as the engine reads them (``model.get(2, 2)``, ``model.set(2, 2, 8.99)``).
    Setting a number rewrites it in the text; everything else, marks included, stays.
    """

    def __init__(self, text, name="<model>"):
        self._text = _as_bytes(text)
        self.name = str(name)

    @classmethod
    def from_file(cls, path):
        with open(path, "rb") as f:
            return cls(f.read(), _os.fspath(path))

    @property
    def text(self):
        return self._text.decode("utf-8", "surrogateescape")

    @text.setter
    def text(self, value):
        self._text = _as_bytes(value)

    def save(self, path):
        with open(path, "wb") as f:
            f.write(self._text)

    def copy(self):
        return Model(self._text, self.name)

    def calculate(self, wavelength=None, rods=False, threads=0, engine=None):
        """The powder pattern (a Calculation); ``threads`` as ZERULAN_THREADS (0: the
        environment's or one per processor). Each Python thread keeps its own warm engine
        per thread count; pass an ``Engine`` to choose one. Raises ModelError where a
        zerulan run would stop."""
        if wavelength is not None:
            wavelength = _real("wavelength", wavelength)
        if engine is not None:
            if not isinstance(engine, Engine):
                raise TypeError(f"engine must be a zerulan.Engine, not {type(engine).__name__}")
            result = engine.compute(self._text, self.name, bool(rods))
        else:
            result = _zerulan.compute(self._text, self.name, bool(rods), _int("threads", threads))
        return Calculation(result, wavelength)

    def get(self, line, field):
        """Field ``field`` of line ``line`` (an int for whole-number fields)."""
        return _zerulan.field(self._text, self.name, _int("line", line), _int("field", field))

    def set(self, line, field, value):
        self._text = _zerulan.with_field(self._text, self.name, _int("line", line),
                                         _int("field", field), _real("value", value))

    def fields(self):
        """Every number the engine reads, as (line, field) pairs in reading order."""
        return [(f[0], f[1]) for f in _zerulan.fields(self._text, self.name) if not f[6]]

    def marks(self):
        """The marked values: name -> (value, min, max); min and max are None for a
        value computed by an expression."""
        return {k: v[:3] for k, v in _zerulan.marked_values(self._text, self.name).items()}

    def __getitem__(self, name):
        values = _zerulan.marked_values(self._text, self.name)
        if _name(name) not in values:
            raise KeyError(name)
        return values[name][0]

    def __setitem__(self, name, value):
        self._text = _zerulan.with_marked_value(self._text, self.name, _name(name),
                                                _real("value", value))

    def __contains__(self, name):
        return name in _zerulan.marked_values(self._text, self.name)

    def keys(self):
        return list(_zerulan.marked_values(self._text, self.name))

    def __repr__(self):
        return f"<zerulan.Model {self.name}>"


class MeasuredPattern:
    """A measured pattern: ``two_theta`` (degrees, ascending) and ``intensity`` arrays, and
    the ``wavelength`` (Å) the file states, or None (two-column and UXD files state none)."""

    __slots__ = ("two_theta", "intensity", "wavelength", "path")

    def __init__(self, two_theta, intensity, wavelength=None, path=None):
        self.two_theta, self.intensity, self.wavelength, self.path = (
            two_theta, intensity, wavelength, path)

    def __repr__(self):
        return f"<zerulan.MeasuredPattern {len(self.two_theta)} points>"


def read_pattern(path):
    """Reads a measured pattern in any format the window opens (two-column .xy/.txt, .uxd,
    and the instrument formats: Bruker RAW, XRDML, RD/UDF, DAT, CPI, CIF, VAMAS, ...).
    Raises FileNotFoundError, or PatternError naming the file and line."""
    path = _os.fspath(path)
    if isinstance(path, bytes):
        path = _os.fsdecode(path)
    if not _os.path.exists(path):
        raise FileNotFoundError(2, "No such file or directory", path)
    x, y, wavelength = _zerulan.read_pattern(path)
    return MeasuredPattern(x, y, wavelength, path)


class RefinementResult:
    """The outcome of ``refine``: refined ``values``, their ``uncertainties`` and ``start``
    values by name, ``rwp``, ``rp``, ``gof``, ``scales``, ``background``, the curves
    (``two_theta``, ``measured``, ``calculated``, ``components``, ``background_curve``,
    ``used``) as arrays, the refined ``models`` (Model objects, marks kept), the report text
    of refine.res and the number of ``evaluations``. Other fields the library reports are
    attributes too (see ``fields``)."""

    def __init__(self, fields, names):
        models = [Model(t, n) for t, n in zip(fields.pop("models"), names)]
        fields["report"] = fields["report"].decode("utf-8", "surrogateescape")
        self.__dict__.update(fields)
        self.models = models

    @property
    def fields(self):
        return sorted(self.__dict__)

    def __repr__(self):
        return f"<zerulan.RefinementResult Rwp {self.rwp:.4f}, {self.evaluations} evaluations>"


def refine(pattern, components, range=None, exclude=(), background=1, wavelength=None,
           max_evaluations=2000, threads=0, fixed=(), progress=None):
    """Refines the marked values of ``components`` (Models, or paths of model files)
    against ``pattern`` (a MeasuredPattern or a path), as zerulan-refine does: each
    component scaled, a polynomial background of order ``background`` (-1: none),
    Rwp minimised within the marks' bounds. ``range`` is (from, to) in degrees 2θ,
    ``exclude`` a list of such windows; ``wavelength`` defaults to the pattern's, else
    1.5418 Å. ``fixed`` names parameters held at their start. ``progress(count, rwp)`` is
    called after each evaluation; returning False stops the search (the best point is
    kept), and so does Ctrl+C (``stopped`` is then True); an exception the callback raises
    ends the refinement with that exception. Nothing is written to disk."""
    import tempfile

    if not isinstance(pattern, MeasuredPattern):
        pattern = read_pattern(pattern)
    if isinstance(components, (Model, str, _os.PathLike)):
        components = [components]
    models = [c if isinstance(c, Model) else Model.from_file(c) for c in components]
    if wavelength is None:
        wavelength = pattern.wavelength if pattern.wavelength is not None else 1.5418
    callback = None
    if progress is not None:
        def callback(count, rwp):
            return progress(count, rwp) is not False
    with tempfile.TemporaryDirectory(prefix="zerulan-refine-") as folder:
        fields = _zerulan.refine(
            pattern.two_theta, pattern.intensity, [(m._text, m.name) for m in models],
            None if range is None else (float(range[0]), float(range[1])),
            [(float(a), float(b)) for a, b in exclude], int(background), float(wavelength),
            int(max_evaluations), int(threads), list(fixed), folder, callback)
    return RefinementResult(fields, [m.name for m in models])
