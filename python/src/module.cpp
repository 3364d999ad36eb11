// The extension module zerulan._zerulan: pybind11 bindings over the engine, the marks and
// the refinement. The friendly Python API (Model, Pattern, ...) lives in zerulan/__init__.py;
// this file converts arguments and results and releases the GIL while C++ computes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/functional.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>

#include "bragg.h"
#include "engine_call.h"
#include "measured_pattern.h"
#include "model_marks.h"
#include "refinement.h"
#include "session.h"
#include "strativa_version.h"

namespace py = pybind11;

namespace {

// A NumPy array that owns the vector's buffer: no copy.
template <class T>
py::array_t<T> to_array(std::vector<T>&& v) {
  auto* owned = new std::vector<T>(std::move(v));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), owner);
}

template <class T>
py::array_t<T> to_array_2d(std::vector<T>&& v, std::size_t rows, std::size_t cols) {
  auto* owned = new std::vector<T>(std::move(v));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)},
                        owned->data(), owner);
}

py::object two_theta_of(const std::vector<double>& s, double wavelength) {
  std::vector<double> angles(s.size());
  for (std::size_t i = 0; i < s.size(); ++i)
    angles[i] = bragg::two_theta_of_s(s[i], wavelength).value_or(std::nan(""));
  return to_array(std::move(angles));
}

// Each Python thread keeps one warm engine per thread count, so that calls from a thread
// pool never wait for one another and a thread's scratch survives between its calls.
zpy::Engine& thread_engine(int threads) {
  thread_local std::map<int, std::unique_ptr<zpy::Engine>> engines;
  auto& e = engines[threads];
  if (!e) e = std::make_unique<zpy::Engine>(threads);
  return *e;
}

py::tuple calculation_tuple(zpy::Calculation&& c) {
  py::object rods = py::none();
  if (c.rods) {
    zpy::Rods& r = *c.rods;
    const std::size_t nr = r.h.size(), nv = r.z.size();
    rods = py::make_tuple(to_array(std::move(r.h)), to_array(std::move(r.k)), to_array(std::move(r.z)),
                          to_array_2d(std::move(r.intensity), nr, nv));
  }
  return py::make_tuple(to_array(std::move(c.s)), to_array(std::move(c.intensity)),
                        py::bytes(c.pattern_text), py::bytes(c.report), rods);
}

py::tuple compute(zpy::Engine& engine, const std::string& text, const std::string& label, bool rods) {
  zpy::Calculation c;
  {
    py::gil_scoped_release unlocked;
    c = engine.compute(text, label, rods);
  }
  return calculation_tuple(std::move(c));
}

// The refinement: components as (text, label) pairs; the result as a dict so that fields
// added to the library's outcome can be added here without changing callers.
py::dict run_refine(py::array_t<double, py::array::c_style | py::array::forcecast> x,
                    py::array_t<double, py::array::c_style | py::array::forcecast> y,
                    const std::vector<std::pair<std::string, std::string>>& components,
                    std::optional<std::pair<double, double>> range,
                    const std::vector<std::pair<double, double>>& excludes, int background,
                    double wavelength, int max_evaluations, int threads,
                    const std::vector<std::string>& fixed, const std::string& folder,
                    const std::function<bool(int, double)>& progress) {
  if (x.ndim() != 1 || y.ndim() != 1 || x.size() != y.size())
    throw py::value_error("the measured pattern needs two 1-D arrays of one length");
  Dataset measured;
  measured[0].assign(x.data(), x.data() + x.size());
  measured[1].assign(y.data(), y.data() + y.size());
  std::vector<refine::MarkedFile> files;
  const std::string first_label = components.empty() ? "" : components.front().second;
  try {
    for (const auto& [text, label] : components) files.push_back(refine::MarkedFile::parse(text, label));
  } catch (const refine::RefineError& e) {
    std::string label;
    for (const auto& c : components)
      if (zpy::line_in_message(e.what(), c.second) > 0) label = c.second;
    throw zpy::LocatedError(zpy::LocatedError::Kind::Model, label, zpy::line_in_message(e.what(), label),
                            e.what());
  }
  refine::MarkSet marks(std::move(files));
  for (const std::string& name : fixed) {
    const int i = marks.parameter_index(name);
    if (i < 0) throw py::key_error(name);
    marks.parameters()[static_cast<std::size_t>(i)].fixed = true;
  }
  if (marks.parameters().empty())
    throw py::value_error("no marked parameter (\"@N NAME MIN MAX\") in the models");
  refine::Options options;
  if (range) {
    options.has_range = true;
    options.from = range->first;
    options.to = range->second;
  }
  options.excludes = excludes;
  options.background = background;
  options.wavelength = wavelength;
  options.max_evaluations = max_evaluations;
  options.folder = folder;

  std::atomic<bool> stop{false};
  std::unique_ptr<refine::Problem> problem;
  refine::Outcome outcome;
  std::optional<py::error_already_set> callback_error;
  {
    py::gil_scoped_release unlocked;
    problem = std::make_unique<refine::Problem>(std::move(measured), std::move(marks), options, threads);
    outcome = refine::run_refinement(
        *problem,
        [&](int count, double rwp, const std::vector<double>&) {
          py::gil_scoped_acquire locked;
          // Ctrl+C stops the search and keeps the best point, as in zerulan-refine.
          if (PyErr_CheckSignals() != 0) {
            PyErr_Clear();
            stop = true;
            return;
          }
          if (!progress || callback_error) return;
          try {
            if (!progress(count, rwp)) stop = true;
          } catch (py::error_already_set& e) {
            callback_error.emplace(std::move(e));
            stop = true;
          }
        },
        &stop);
  }
  if (callback_error) throw std::move(*callback_error);
  py::dict out;
  const auto& params = problem->parameters();
  py::dict values, sigma, start, at_bound;
  for (std::size_t i = 0; i < params.size(); ++i) {
    values[py::str(params[i].name)] = outcome.best[i];
    start[py::str(params[i].name)] = outcome.start[i];
    sigma[py::str(params[i].name)] = i < outcome.sigma.size() ? outcome.sigma[i] : std::nan("");
    at_bound[py::str(params[i].name)] = i < outcome.at_bound.size() && outcome.at_bound[i] != 0;
  }
  out["values"] = values;
  out["start"] = start;
  out["uncertainties"] = sigma;
  out["at_bound"] = at_bound;
  const refine::Evaluation& best = outcome.best_eval;
  out["ok"] = best.ok;
  out["problem"] = best.problem;
  out["rp"] = best.fit.rp;
  out["rwp"] = best.fit.rwp;
  out["gof"] = best.fit.gof;
  out["start_rwp"] = outcome.start_eval.fit.rwp;
  out["scales"] = best.fit.scales;
  out["background"] = best.fit.background;
  out["two_theta"] = to_array(std::vector<double>(problem->measured()[0]));
  out["measured"] = to_array(std::vector<double>(problem->measured()[1]));
  out["calculated"] = to_array(std::vector<double>(best.fit.calculated));
  out["background_curve"] = to_array(std::vector<double>(best.fit.background_curve));
  py::list comps;
  for (const auto& c : best.components) comps.append(to_array(std::vector<double>(c)));
  out["components"] = comps;
  const std::vector<char>& used = problem->used_points();
  py::array_t<bool> used_a(static_cast<py::ssize_t>(used.size()));
  for (std::size_t i = 0; i < used.size(); ++i) used_a.mutable_at(static_cast<py::ssize_t>(i)) = used[i] != 0;
  out["used"] = used_a;
  out["evaluations"] = outcome.evaluations;
  out["seconds"] = outcome.seconds;
  out["stopped"] = outcome.stopped;
  // The models with the refined values in place, marks kept.
  py::list texts;
  for (const std::string& t : problem->marks().render(outcome.best)) texts.append(py::bytes(t));
  out["models"] = texts;
  out["report"] = py::bytes(refine::refine_res_text(*problem, outcome));
  return out;
}

}  // namespace

PYBIND11_MODULE(_zerulan, m) {
  m.doc() = "The zerulan engine and refinement in memory (see the package zerulan).";
  m.attr("__version__") = kStrativaVersion;

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const zpy::LocatedError& e) {
      py::module_ errors = py::module_::import("zerulan._errors");
      py::object type = errors.attr(e.kind == zpy::LocatedError::Kind::Model ? "ModelError" : "PatternError");
      py::object line = e.line() > 0 ? py::object(py::int_(e.line())) : py::object(py::none());
      py::object file = e.file().empty() ? py::object(py::none()) : py::object(py::str(e.file()));
      py::object exc = type(e.what(), file, line);
      PyErr_SetObject(type.ptr(), exc.ptr());
    } catch (const refine::RefineError& e) {
      py::module_ errors = py::module_::import("zerulan._errors");
      py::object type = errors.attr("RefineError");
      PyErr_SetObject(type.ptr(), type(e.what()).ptr());
    }
  });

  py::class_<zpy::Engine>(m, "Engine", "The engine with its threads and scratch kept between calls.")
      .def(py::init<int>(), py::arg("threads") = 0)
      .def_property_readonly("threads", &zpy::Engine::threads)
      .def("compute", &compute, py::arg("text"), py::arg("label"), py::arg("rods") = false);

  m.def(
      "compute",
      [](const std::string& text, const std::string& label, bool rods, int threads) {
        return compute(thread_engine(threads), text, label, rods);
      },
      py::arg("text"), py::arg("label"), py::arg("rods") = false, py::arg("threads") = 0,
      "Calculates a model text on this thread's warm engine for `threads`.");

  m.def("two_theta", &two_theta_of, py::arg("s"), py::arg("wavelength"));

  m.def(
      "field",
      [](const std::string& text, const std::string& label, int line, int field) -> py::object {
        const auto fields = zpy::read_fields(text, label);
        const zpy::Field& f = zpy::find_field(fields, label, line, field);
        const double v = zpy::field_value(text, f);
        if (f.integer) return py::int_(static_cast<long long>(v));
        return py::float_(v);
      },
      py::arg("text"), py::arg("label"), py::arg("line"), py::arg("field"));
  m.def(
      "with_field",
      [](const std::string& text, const std::string& label, int line, int field, double value) {
        const auto fields = zpy::read_fields(text, label);
        return py::bytes(zpy::with_field(text, label, zpy::find_field(fields, label, line, field), value));
      },
      py::arg("text"), py::arg("label"), py::arg("line"), py::arg("field"), py::arg("value"));
  m.def(
      "fields",
      [](const std::string& text, const std::string& label) {
        py::list out;
        for (const auto& [line, fields] : zpy::read_fields(text, label))
          for (const zpy::Field& f : fields)
            out.append(py::make_tuple(f.line, f.field, f.begin, f.end, f.integer, f.unsigned_field,
                                      f.whole_line, f.in_list));
        return out;
      },
      py::arg("text"), py::arg("label"));
  m.def(
      "marked_values",
      [](const std::string& text, const std::string& label) {
        py::dict out;
        for (const auto& [name, v] : zpy::marked_values(text, label))
          out[py::str(name)] = py::make_tuple(v.value, v.parameter ? py::object(py::float_(v.min)) : py::none(),
                                              v.parameter ? py::object(py::float_(v.max)) : py::none(),
                                              v.parameter);
        return out;
      },
      py::arg("text"), py::arg("label"));
  m.def(
      "with_marked_value",
      [](const std::string& text, const std::string& label, const std::string& name, double value) {
        try {
          return py::bytes(zpy::with_marked_value(text, label, name, value));
        } catch (const std::out_of_range&) {
          throw py::key_error(name);
        }
      },
      py::arg("text"), py::arg("label"), py::arg("name"), py::arg("value"));

  m.def(
      "read_pattern",
      [](const std::string& path) {
        refine::MeasuredPattern p;
        try {
          py::gil_scoped_release unlocked;
          p = refine::read_measured_pattern(path);
        } catch (const refine::RefineError& e) {
          throw zpy::LocatedError(zpy::LocatedError::Kind::Pattern, path,
                                  zpy::line_in_message(e.what(), path), e.what());
        }
        py::object wavelength = p.wavelength ? py::object(py::float_(*p.wavelength)) : py::none();
        return py::make_tuple(to_array(std::move(p.data[0])), to_array(std::move(p.data[1])), wavelength);
      },
      py::arg("path"));

  m.def("refine", &run_refine, py::arg("x"), py::arg("y"), py::arg("components"), py::arg("range"),
        py::arg("excludes"), py::arg("background"), py::arg("wavelength"), py::arg("max_evaluations"),
        py::arg("threads"), py::arg("fixed"), py::arg("folder"), py::arg("progress"));

  // The reference for the module's overhead: the library's own in-memory call, timed in C++.
  m.def(
      "_time_engine_call",
      [](const std::string& text, int repeats, int threads) {
        std::vector<double> seconds;
        py::gil_scoped_release unlocked;
        zerulan::EngineCall call(threads);
        for (int i = 0; i < repeats; ++i) {
          const auto t0 = std::chrono::steady_clock::now();
          call.compute(text);
          seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        return seconds;
      },
      py::arg("text"), py::arg("repeats"), py::arg("threads") = 0);
}
