// zerulan-refine: fits the marked values of one or more structure models to a measured
// pattern, or evaluates a grid of one of them; failures become one stderr line.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine_main.h"
#include "file_write.h"
#include "refine_lock.h"
#include "instrument_file.h"
#include "instrument_parameters.h"
#include "settings.h"
#include "measured_pattern.h"
#include "memory_policy.h"
#include "number_parse.h"
#include "number_text.h"
#include "orientation_table.h"
#include "refinement.h"
#include "result_files.h"
#include "settings_file.h"
#include "strativa_version.h"
#include "wait_policy.h"
#include "working_files.h"

namespace fs = std::filesystem;

namespace {

// The help text, printed by main only when --help or -h is the one argument; any other mention of
// either among other arguments is refused by parse_arguments as a usage error.
constexpr const char* kUsage =
    "Usage: zerulan-refine [OPTIONS] PATTERN DIR...\n"
    "       zerulan-refine [OPTIONS] --pattern PATTERN DIR... [PATTERN OPTIONS]\n"
    "                                --pattern PATTERN DIR... [PATTERN OPTIONS] ...\n"
    "\n"
    "Refines the values marked in DIR/zerulan.dat (one folder per component) so that the\n"
    "calculated pattern matches the measured PATTERN (.xy, .txt or .uxd), minimising Rwp.\n"
    "Each component gets a scale (>= 0); scales and a polynomial background are solved by\n"
    "linear least squares at every evaluation. Writes DIR/zerulan.refined.dat, refine.res,\n"
    "refine.xy, refine.log.tsv (every evaluation) and refine.json (the results for scripts)\n"
    "in the current folder; zerulan.dat is never changed.\n"
    "\n"
    "Marks, after the last number of a line of zerulan.dat:\n"
    "  @N NAME MIN MAX     field N of the line is the parameter NAME, within [MIN, MAX]\n"
    "  @N = EXPR           field N is computed from the parameters (e.g. @1 = b/sqrt(3))\n"
    "  @N NAME = EXPR      the same, and other expressions may use NAME\n"
    "  @march NAME MIN MAX on the orientation table's count line: NAME is the March-Dollase\n"
    "                      r (0 < MIN < MAX) and the table is written from it; r starts\n"
    "                      at 1 (or the bound nearest 1), or at START after MAX, where\n"
    "                      zerulan.refined.dat writes the refined r\n"
    "\n"
    "Several patterns of one sample (air-dried, glycolated, ...) are refined together with\n"
    "one --pattern group each: its measured file and component folders, then the options\n"
    "that belong to it (--range, --exclude, --background, --wavelength, --instrument,\n"
    "--refine-instrument, --weights; those before the first --pattern apply to all). A\n"
    "parameter of one name is one value in every pattern; the search minimises the Rwp\n"
    "over all patterns, refine.res reports each pattern and the whole, and each pattern's\n"
    "fit goes to refine.N.xy (N = 1, 2, ... in the order given) instead of refine.xy.\n"
    "\n"
    "Options:\n"
    "  --range FROM TO           fit only 2-theta in [FROM, TO]\n"
    "  --exclude FROM TO         leave out 2-theta in [FROM, TO] (may be repeated)\n"
    "  --background ORDER        polynomial background order, -1 for none (default 1,\n"
    "                            or the chebyshev order of the --instrument file)\n"
    "  --background snip:W       instead, a fixed background estimated from the measured\n"
    "                            pattern by SNIP clipping with a window of W degrees\n"
    "  --background points:FILE  instead, a fixed background through the points of FILE\n"
    "                            (two columns, 2-theta and intensity, ascending), joined\n"
    "                            by a monotone cubic and kept level beyond the ends\n"
    "  --wavelength L            wavelength in Angstroms (default: the settings file's,\n"
    "                            else 1.5418)\n"
    "  --instrument FILE         compare as the diffractometer records: every component\n"
    "                            goes through the instrument model of FILE (instrument.ini:\n"
    "                            radiation, profile, geometry, background) instead of one\n"
    "                            wavelength; the background is then a Chebyshev series\n"
    "  --refine-instrument NAME[,NAME...]\n"
    "                            with --instrument: refine these settings too (fwhm, u, v,\n"
    "                            w, eta, displacement, zero, mu, soller, sample_length), or\n"
    "                            alone when no value is marked; bounds: fwhm, u, w 0 to\n"
    "                            max(0.5, 3x start), v and zero +-max(0.5, 3x start), eta 0\n"
    "                            to 1, displacement +-max(1, 3x start) mm, mu start/10 to\n"
    "                            10x start, soller (both Soller slits) and sample_length\n"
    "                            start/4 to 4x start. Also writes instrument.refined.ini\n"
    "  --max-evaluations N       stop the search after N evaluations (default 2000); the\n"
    "                            uncertainties' evaluations are counted apart\n"
    "  --allow-long-models       refine a model whose one calculation is estimated at over\n"
    "                            100 times the largest benchmark model's (refused otherwise)\n"
    "  --weights counts|unit|sigma\n"
    "                            weights of the points: 1/max(y, 1) (counts, the default),\n"
    "                            1 (unit: for patterns normalised to a maximum), or\n"
    "                            1/sigma^2 from a third column of standard uncertainties\n"
    "                            (sigma, the default when the pattern file has one)\n"
    "  --tie-scales DIR,DIR[,...]\n"
    "                            one scale for these component folders (of one pattern);\n"
    "                            may be repeated for other groups\n"
    "  --starts N                N local searches: the first from the model's values, the\n"
    "                            others from a Latin-hypercube design over the bounds;\n"
    "                            the best is the result, and refine.res says how many\n"
    "                            reached it (within 0.1 % in Rwp). Each search has\n"
    "                            --max-evaluations of its own\n"
    "  --seed S                  the design of --starts (default 1; the same seed gives\n"
    "                            the same starts)\n"
    "  --start-point I           with --starts: run start I (0-based) only and write its\n"
    "                            row (I, best Rwp, values) to starts.rows/NNNNNN.tsv\n"
    "  --sweep NAME FROM TO STEPS\n"
    "                            evaluate NAME on a grid instead (others at their start\n"
    "                            values) and write sweep.tsv: value, Rp, Rwp\n"
    "  --print-jobs              with --sweep: print one shell command per grid point; each\n"
    "                            writes its row to sweep.rows/NNNNNN.tsv, and\n"
    "                            cat sweep.rows/*.tsv > sweep.tsv gives sweep.tsv;\n"
    "                            with --starts: one command per start (--start-point)\n"
    "  --check-script FILE       with --print-jobs: also write FILE, a shell script that\n"
    "                            checks that every row arrived with its grid value, names\n"
    "                            the rows missing or wrong (exit 1), else writes sweep.tsv\n"
    "  --sweep-point I           with --sweep: evaluate grid point I (0-based) only\n"
    "  -h, --help                show this help and exit\n"
    "  -v, --version             show the version and exit\n"
    "\n"
    "Progress lines \"progress F rwp R\" go to stdout; Ctrl+C stops and keeps the best point.\n"
    "Exit status: 0 on success, 1 for bad input or a failed run, 2 for a bad command line.\n";

// These two spellings are honoured only as the lone argument: main checks them before parsing, so
// here they serve parse_arguments to refuse them among other arguments.
bool is_help(const std::string& arg) { return arg == "--help" || arg == "-h"; }
bool is_version(const std::string& arg) { return arg == "--version" || arg == "-v"; }

// A message as one line of stderr: line breaks and other control characters in names
// taken from the command line or the files become "?".
std::string one_line(std::string text) {
  // Bytes 0 to 31 and 127 (DEL) are replaced one for one, so the length is kept; bytes of 128 and
  // above, such as UTF-8 sequences, pass through unchanged.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return text;
}

// A separate type so that main can tell a bad command line (exit status 2) from a failed run (exit
// status 1), which throws other exceptions.
struct UsageError : failure::Error {
  using failure::Error::Error;
};

// Set by the SIGINT handler and read by the sweep loop and the refinement, which stop at their
// next check and keep what they have; an atomic bool is used so the store from the handler is seen
// by the running code.
std::atomic<bool> g_stop{false};
extern "C" void on_interrupt(int) { g_stop.store(true); }

// Parses a whole argument as a finite double; the option name only goes into the error message.
double number_arg(const std::string& option, const char* text) {
  double v = 0;
  std::string t = text;
  // std::from_chars does not accept a leading plus sign, so one is dropped first: "+2.5" parses as
  // 2.5.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be consumed ("3x" fails at the x), and results out of range ("1e400") or
  // not finite ("inf", "nan") are refused, so every returned value is a usable finite number.
  if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size() || !std::isfinite(v))
    throw UsageError(option + ": \"" + std::string(text) + "\" is not a number");
  return v;
}

// Parses a whole argument as an integer within plus or minus one billion; parsing into long long
// first lets values up to that bound be checked before the narrowing cast, so the int conversion
// below cannot overflow.
int int_arg(const std::string& option, const char* text) {
  long long v = 0;
  const std::size_t n = std::strlen(text);
  auto res = std::from_chars(text, text + n, v);
  // An empty text, trailing characters ("10.5"), or a value beyond the bounds all give the same
  // "is not a whole number" message.
  if (n == 0 || res.ec != std::errc() || res.ptr != text + n || v < -1000000000 || v > 1000000000)
    throw UsageError(option + ": \"" + std::string(text) + "\" is not a whole number");
  return static_cast<int>(v);
}

// Single quotes for a POSIX shell: nothing inside is expanded.
std::string quoted(const std::string& s) {
  // Wraps the text in single quotes for a POSIX shell; each embedded quote closes the quoting,
  // adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// What one measured pattern brings: its file, its component folders and the settings that
// belong to a pattern (range, background, radiation, instrument, weights).
struct PatternArguments {
  // Per-pattern refinement options collected from the command line; pattern_options later
  // completes them with the global settings and the instrument or settings file.
  refine::Options options;
  // Recorded so pattern_options takes the settings file's wavelength only when none was given, and
  // so the checks at the end of parsing can refuse --wavelength together with --instrument.
  bool wavelength_given = false;
  // When false and an instrument file is given, the background order comes from that file's
  // Chebyshev order instead of the default.
  bool background_given = false;
  std::string instrument_file;
  std::string refine_instrument;  // as given, for the job commands
  std::string weights;            // as given; "" for the default
  // The measured pattern file name, as given on the command line.
  std::string pattern;
  // Component folders of this pattern, in command-line order; this order is the index used by
  // --tie-scales groups and by the refined model outputs.
  std::vector<std::string> dirs;
};

struct Arguments {
  // Several patterns come from "--pattern FILE DIR..." groups; without them, one from
  // "PATTERN DIR...".
  std::vector<PatternArguments> patterns;
  // Becomes true at the first --pattern; from then on, plain arguments are added to the current
  // group's folders instead of the positional list.
  bool grouped = false;
  int max_evaluations = 2000;
  bool allow_long_models = false;
  std::vector<std::string> tie_scales;  // each "A,B,..." as given
  // Number of local searches; 1 means a single search from the model's own values.
  int starts = 1;
  unsigned long long seed = 1;
  // -1 means a full run; 0 or more runs only that start as a job writing one row.
  int start_point = -1;
  bool sweep = false, print_jobs = false;
  std::string check_script;
  std::string sweep_name;
  double sweep_from = 0, sweep_to = 0;
  // sweep_point -1 means the whole grid is evaluated in this process.
  int sweep_steps = 0, sweep_point = -1;
};

// Reads the command line in one left-to-right pass: pattern settings go to the current group (or
// to the defaults before any --pattern), run-wide settings go to the Arguments, and the
// combinations are checked once every argument is read. Every problem is thrown as a UsageError.
Arguments parse_arguments(int argc, char** argv) {
  Arguments a;
  // Each --pattern copies these defaults at the moment it is met, so pattern options placed before
  // the first --pattern apply to every group, and options after it change only that group.
  PatternArguments defaults;  // the pattern settings given before the first --pattern
  PatternArguments* cur = &defaults;
  std::vector<std::string> positional;
  // Throws unless `count` more arguments follow position i; with 3 arguments and i = 2 asking for
  // 1 value, 2 + 1 >= 3 is refused.
  auto need = [&](int i, int count, const std::string& opt) {
    if (i + count >= argc) throw UsageError(opt + " needs " + std::to_string(count) + " value(s)");
  };
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-", an empty or one-character argument, anything not starting with '-', and
    // everything after "--" are names, not options.
    if (options_done || arg.size() < 2 || arg[0] != '-' || arg == "-") {
      if (a.grouped)
        cur->dirs.push_back(arg);
      else
        positional.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--pattern") {
      need(i, 1, arg);
      // Plain names seen before the first --pattern would belong to no group, so mixing the two
      // forms is refused.
      if (!positional.empty())
        throw UsageError("give every pattern with --pattern FILE DIR..., or one as PATTERN DIR...");
      a.grouped = true;
      // The pointer is taken again after every push_back, since push_back may move the vector's
      // elements and leave an older pointer dangling.
      a.patterns.push_back(defaults);
      cur = &a.patterns.back();
      cur->pattern = argv[++i];
    } else if (arg == "--range") {
      need(i, 2, arg);
      cur->options.has_range = true;
      cur->options.from = number_arg(arg, argv[++i]);
      cur->options.to = number_arg(arg, argv[++i]);
      // The negated comparison also refuses equal bounds; number_arg already rules out NaN.
      if (!(cur->options.from < cur->options.to)) throw UsageError("--range: FROM must be below TO");
    } else if (arg == "--exclude") {
      need(i, 2, arg);
      const double f = number_arg(arg, argv[++i]);
      const double t = number_arg(arg, argv[++i]);
      if (!(f < t)) throw UsageError("--exclude: FROM must be below TO");
      cur->options.excludes.emplace_back(f, t);
    } else if (arg == "--background") {
      need(i, 1, arg);
      const std::string value = argv[++i];
      cur->background_given = true;
      // The three background forms exclude one another: each branch clears the settings of the
      // other two, so the last --background given wins completely.
      if (value.starts_with("points:")) {
        // Everything after the seven characters of "points:" is the file name.
        cur->options.background_points = value.substr(7);
        if (cur->options.background_points.empty())
          throw UsageError("--background: points: needs the name of a points file");
        cur->options.snip_window = 0;
        cur->options.background = -1;
      } else if (value.starts_with("snip:")) {
        cur->options.background_points.clear();
        // The SNIP window is parsed from the text after the five characters of "snip:"; "snip:0"
        // and negative windows are refused just below.
        cur->options.snip_window = number_arg(arg, value.c_str() + 5);
        if (!(cur->options.snip_window > 0))
          throw UsageError("--background: the SNIP window must be above 0 degrees");
        cur->options.background = -1;
      } else {
        cur->options.background_points.clear();
        cur->options.snip_window = 0;
        cur->options.background = int_arg(arg, value.c_str());
        if (cur->options.background < -1 || cur->options.background > 10)
          throw UsageError("--background: the order must be -1 (none) to 10");
      }
    } else if (arg == "--wavelength") {
      need(i, 1, arg);
      cur->options.wavelength = number_arg(arg, argv[++i]);
      cur->wavelength_given = true;
      if (!(cur->options.wavelength > 0)) throw UsageError("--wavelength: must be above 0");
    } else if (arg == "--instrument") {
      need(i, 1, arg);
      cur->instrument_file = argv[++i];
      if (cur->instrument_file.empty()) throw UsageError("--instrument: the file name is empty");
    } else if (arg == "--refine-instrument") {
      need(i, 1, arg);
      cur->refine_instrument = argv[++i];
      try {
        // Names are checked at once so a misspelt setting is a usage error (exit 2), not a run
        // failure.
        cur->options.refine_instrument = refine::parse_instrument_names(cur->refine_instrument);
      } catch (const refine::RefineError& e) {
        throw UsageError(e.what());
      }
    } else if (arg == "--max-evaluations") {
      need(i, 1, arg);
      // The evaluation limit is run-wide, so it goes to the Arguments even inside a --pattern
      // group.
      a.max_evaluations = int_arg(arg, argv[++i]);
      if (a.max_evaluations < 1) throw UsageError("--max-evaluations: must be 1 or more");
    } else if (arg == "--allow-long-models") {
      a.allow_long_models = true;
    } else if (arg == "--weights") {
      need(i, 1, arg);
      cur->weights = argv[++i];
      if (cur->weights == "counts") cur->options.weights = refine::Weights::Counts;
      else if (cur->weights == "unit") cur->options.weights = refine::Weights::Unit;
      else if (cur->weights == "sigma") cur->options.weights = refine::Weights::Sigma;
      else throw UsageError("--weights: \"" + cur->weights + "\" is not counts, unit or sigma");
    } else if (arg == "--tie-scales") {
      need(i, 1, arg);
      // Only stored here; folder names are matched to patterns in run, after all groups are known.
      a.tie_scales.push_back(argv[++i]);
    } else if (arg == "--starts") {
      need(i, 1, arg);
      a.starts = int_arg(arg, argv[++i]);
      if (a.starts < 1 || a.starts > 100000) throw UsageError("--starts: N must be 1 to 100000");
    } else if (arg == "--seed") {
      need(i, 1, arg);
      // Read through int_arg, so the seed is limited to 0 to one billion before it widens to
      // unsigned long long.
      const int seed = int_arg(arg, argv[++i]);
      if (seed < 0) throw UsageError("--seed: must be 0 or more");
      a.seed = static_cast<unsigned long long>(seed);
    } else if (arg == "--start-point") {
      need(i, 1, arg);
      a.start_point = int_arg(arg, argv[++i]);
    } else if (arg == "--sweep") {
      need(i, 4, arg);
      a.sweep = true;
      a.sweep_name = argv[++i];
      a.sweep_from = number_arg(arg, argv[++i]);
      a.sweep_to = number_arg(arg, argv[++i]);
      a.sweep_steps = int_arg(arg, argv[++i]);
      // The step count is bounded above so that the per-step row files and the number of printed
      // jobs stay within range.
      if (a.sweep_steps < 1 || a.sweep_steps > 1000000)
        throw UsageError("--sweep: STEPS must be 1 to 1000000");
    } else if (arg == "--print-jobs") {
      a.print_jobs = true;
    } else if (arg == "--check-script") {
      need(i, 1, arg);
      a.check_script = argv[++i];
      if (a.check_script.empty()) throw UsageError("--check-script: the file name is empty");
    } else if (arg == "--sweep-point") {
      need(i, 1, arg);
      a.sweep_point = int_arg(arg, argv[++i]);
    } else if (is_help(arg) || is_version(arg)) {
      // Help and version are handled by main only as the lone argument.
      throw UsageError(arg + " stands alone (see zerulan-refine --help)");
    } else {
      throw UsageError("unknown option '" + arg + "' (see zerulan-refine --help)");
    }
  }
  // With --starts above 1, --print-jobs is accepted without --sweep, since it then prints one job
  // per start; the check on the next line still requires --sweep for --sweep-point.
  if ((a.print_jobs || a.sweep_point >= 0) && !a.sweep && a.starts <= 1)
    throw UsageError("--print-jobs and --sweep-point need --sweep");
  if (a.sweep_point >= 0 && !a.sweep) throw UsageError("--sweep-point needs --sweep");
  if (a.sweep && a.starts > 1) throw UsageError("--sweep and --starts exclude each other");
  if (a.start_point >= 0 && a.starts <= 1) throw UsageError("--start-point needs --starts");
  // When starts > 1, start_point must be -1 (not a job) or a start index; with 5 starts, 0 to 4
  // are accepted.
  if (a.starts > 1 && (a.start_point < -1 || a.start_point >= a.starts))
    throw UsageError("--start-point: I must be 0 to N - 1");
  if (a.print_jobs && a.start_point >= 0)
    throw UsageError("--print-jobs and --start-point exclude each other");
  // The check script reads the sweep's row files, so it is only written when sweep jobs are
  // printed.
  if (!a.check_script.empty() && !(a.print_jobs && a.sweep))
    throw UsageError("--check-script needs --print-jobs");
  if (a.print_jobs && a.sweep_point >= 0)
    throw UsageError("--print-jobs and --sweep-point exclude each other");
  // With sweep steps of 10, the accepted point indices are -1 (the whole grid) or 0 to 9.
  if (a.sweep && (a.sweep_point < -1 || a.sweep_point >= a.sweep_steps))
    throw UsageError("--sweep-point: I must be 0 to STEPS - 1");
  // In the ungrouped form the first name is the pattern and the rest are its folders: "p.xy A B"
  // gives pattern p.xy with folders A and B, and the defaults become that one pattern.
  if (!a.grouped) {
    if (positional.size() < 2) throw UsageError("give a measured pattern and at least one model folder");
    defaults.pattern = positional[0];
    defaults.dirs.assign(positional.begin() + 1, positional.end());
    a.patterns.push_back(defaults);
  }
  // These checks run per group after parsing, because options within a group may come in any
  // order.
  for (const PatternArguments& p : a.patterns) {
    if (p.dirs.empty()) throw UsageError("--pattern " + p.pattern + ": give at least one model folder");
    if (!p.refine_instrument.empty() && p.instrument_file.empty())
      throw UsageError("--refine-instrument needs --instrument");
    if (p.wavelength_given && !p.instrument_file.empty())
      throw UsageError("--wavelength and --instrument exclude each other: the instrument file "
                       "gives the radiation");
  }
  return a;
}

// The script that --check-script writes: every row of the printed jobs must be there and
// start with its grid value (a row left by another sweep does not); then the rows, in grid
// order, become sweep.tsv, put in place by a rename.
std::string check_script_text(const fs::path& here, const Arguments& a) {
  // The step count is written into the script both in its messages and in its final loop bound.
  const std::string n = std::to_string(a.sweep_steps);
  std::string t =
      "#!/bin/sh\n"
      "# Checks the rows of the sweep of " + a.sweep_name + " (" + n + " points) that the jobs of\n"
      "# zerulan-refine --print-jobs write, and gathers them into sweep.tsv. Written by\n"
      "# zerulan-refine; exit status 1 when a row is missing or wrong (sweep.tsv not written).\n"
      "cd " + quoted(here.string()) + " || exit 1\n"
      "bad=0\n"
      "row() {  # NUMBER VALUE\n"
      "  f=sweep.rows/$1.tsv\n"
      "  if [ ! -f \"$f\" ]; then\n"
      "    echo \"missing: $f (value $2)\" >&2; bad=$((bad + 1)); return\n"
      "  fi\n"
      "  v=\n"
      "  read -r v rest < \"$f\"\n"
      "  if [ \"$v\" != \"$2\" ]; then\n"
      "    echo \"wrong: $f holds the value '$v', not $2 (a row of another sweep?)\" >&2\n"
      "    bad=$((bad + 1))\n"
      "  fi\n"
      "}\n";
  // One row call per grid point, with the value each row must begin with, formatted as the jobs
  // will format it: shortest round-trip text of sweep_value for that index.
  for (int i = 0; i < a.sweep_steps; ++i) {
    char number[16];
    // Zero-padded to six digits to match the row file names that row_file gives the jobs, e.g.
    // point 7 is 000007.
    std::snprintf(number, sizeof number, "%06d", i);
    t += std::string("row ") + number + " " +
         numtext::format_shortest(refine::sweep_value(a.sweep_from, a.sweep_to, a.sweep_steps, i)) +
         "\n";
  }
  // The rows are concatenated in grid order into a temporary name carrying the shell's process id,
  // and moved over sweep.tsv only when every cat succeeded, so a failed gather leaves no partial
  // sweep.tsv.
  t += "if [ \"$bad\" -ne 0 ]; then\n"
       "  echo \"$bad of " + n + " rows missing or wrong; sweep.tsv not written\" >&2\n"
       "  exit 1\n"
       "fi\n"
       "i=0\n"
       "while [ \"$i\" -lt " + n + " ]; do\n"
       "  cat \"sweep.rows/$(printf %06d \"$i\").tsv\" || exit 1\n"
       "  i=$((i + 1))\n"
       "done > .sweep.tsv.$$ && mv .sweep.tsv.$$ sweep.tsv || { rm -f .sweep.tsv.$$; exit 1; }\n"
       "echo \"sweep.tsv: " + n + " rows\"\n";
  // The script starts with a cd to the folder the jobs were printed in, so it can be run from
  // anywhere.
  return t;
}

// The model file of a component folder: zerulan.dat, or Zerulan.dat when only that exists.
fs::path model_path(const std::string& dir) {
  // The error code keeps is_directory from throwing; any failure counts as not a folder.
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw refine::RefineError(dir + ": is not a folder");
  return working_files::model_in(dir);
}

// Reads a whole model file into memory; the message tells a failed open (with its errno text) from
// a failure while reading.
std::string read_file(const fs::path& p) {
  std::error_code ec;
  // Checked first so a folder given as a file gives a clear message rather than an open or read
  // error.
  if (fs::is_directory(p, ec)) throw refine::RefineError(p.string() + ": is a folder");
  files::ReadFailure failure;
  auto bytes = files::read_whole_file(p, &failure);
  if (!bytes)
    throw refine::RefineError(p.string() + (failure.at_open ? ": cannot be opened: " +
                                                                  std::string(std::strerror(failure.error))
                                                            : std::string(": read error")));
  return std::move(*bytes);
}

// The wavelength when no instrument file and no --wavelength is given: defaults are applied, then
// the settings file in the current folder, when it opens, overrides them; a result that is not
// above 0 falls back to kDefaultLambda.
double settings_wavelength() {
  std::ifstream in(settings::kFileName, std::ios::binary);
  Settings s;
  settings::apply_defaults(s, (fs::current_path() / "").string());
  if (in) settings::read(in, s);
  return s.LAMBDA > 0 ? s.LAMBDA : kDefaultLambda;
}

// One pattern's settings completed from its instrument file or the settings file.
refine::Options pattern_options(const Arguments& all, const PatternArguments& a) {
  // Starts from the options parsed for this group and adds the run-wide settings that every
  // pattern shares.
  refine::Options options = a.options;
  options.max_evaluations = all.max_evaluations;
  options.allow_long_models = all.allow_long_models;
  options.starts = all.starts;
  options.seed = all.seed;
  options.pattern_source = a.pattern;
  if (!a.instrument_file.empty()) {
    try {
      // The instrument file's own error type is turned into a RefineError so run's callers see one
      // kind of failure with the file's message.
      options.instrument = instrument::read_settings(fs::path(a.instrument_file));
    } catch (const instrument::InstrumentFileError& e) {
      throw refine::RefineError(e.what());
    }
    options.has_instrument = true;
    options.instrument_source = a.instrument_file;
    if (!a.background_given) {
      // The same upper bound of 10 as --background enforces, applied to the file's value.
      if (options.instrument.chebyshev > 10)
        throw refine::RefineError(a.instrument_file + ": the background order " +
                                  std::to_string(options.instrument.chebyshev) +
                                  " is above 10, the most a refinement fits; give --background");
      // Any negative Chebyshev order in the file means no background: -3 becomes -1.
      options.background = std::max(options.instrument.chebyshev, -1);
    }
  } else if (!a.wavelength_given) {
    options.wavelength = settings_wavelength();
  }
  return options;
}

// The pattern settings of a job command, every one spelled out.
std::string pattern_settings(const refine::Options& options, const PatternArguments& a) {
  // Every pattern setting is written out, including the background order that was resolved, so
  // each job reproduces this run's settings without depending on defaults or on the folder it runs
  // from.
  std::string common;
  if (options.has_range)
    common += " --range " + numtext::format_shortest(options.from) + " " +
              numtext::format_shortest(options.to);
  for (const auto& [f, t] : options.excludes)
    common += " --exclude " + numtext::format_shortest(f) + " " + numtext::format_shortest(t);
  if (!options.background_points.empty())
    common += " --background " + quoted("points:" + fs::absolute(options.background_points).string());
  else
    common += options.snip_window > 0
                  ? " --background snip:" + numtext::format_shortest(options.snip_window)
                  : " --background " + std::to_string(options.background);
  if (!a.weights.empty()) common += " --weights " + a.weights;
  return common;
}

std::string radiation_settings(const refine::Options& options, const PatternArguments& a) {
  std::string common;
  // Either the instrument file, made absolute, with its refined settings, or the resolved
  // wavelength; the two are never both written, matching the rule that the options exclude each
  // other.
  if (options.has_instrument) {
    common += " --instrument " + quoted(fs::absolute(a.instrument_file).string());
    if (!a.refine_instrument.empty()) common += " --refine-instrument " + quoted(a.refine_instrument);
  } else {
    // The wavelength written here is the resolved one, possibly taken from the settings file, so a
    // job sees the same value even where no settings file exists.
    common += " --wavelength " + numtext::format_shortest(options.wavelength);
  }
  return common;
}

// A folder named on the command line, for comparing names of one folder.
fs::path folder_key(const std::string& dir) { return fs::absolute(dir).lexically_normal() / ""; }

// Builds every pattern's options, resolves --tie-scales to folder indices, loads patterns and
// marked models, then either prints job commands, runs a sweep, or runs the refinement and writes
// its files. Outputs are locked and checked before any evaluation.
int run(const Arguments& a) {
  // One entry per measured pattern; run keeps all its per-pattern vectors in this order.
  const std::size_t count = a.patterns.size();
  std::vector<refine::Options> options;
  // Options are resolved for every pattern before anything is loaded, so instrument file errors
  // come first.
  for (const PatternArguments& p : a.patterns) options.push_back(pattern_options(a, p));
  // Each --tie-scales list names component folders of one pattern.
  for (const std::string& list : a.tie_scales) {
    // Indices, within one pattern's folder list, of the folders sharing a scale.
    std::vector<std::size_t> group;
    int pattern = -1;
    std::size_t from = 0;
    // Splitting on commas: for "A,B", A is read up to the comma at 1, then B up to the end at 3,
    // and from becomes 4, ending the loop. A trailing or doubled comma yields an empty name, which
    // is refused.
    while (from <= list.size()) {
      const std::size_t comma = std::min(list.find(',', from), list.size());
      const std::string name = list.substr(from, comma - from);
      from = comma + 1;
      if (name.empty()) throw refine::RefineError("--tie-scales: an empty folder name in \"" + list + "\"");
      int found_pattern = -1;
      std::size_t found = 0;
      // Folders are compared as normalised absolute paths; the first pattern that lists the folder
      // is taken, and the search stops there.
      for (std::size_t k = 0; k < count && found_pattern < 0; ++k)
        for (std::size_t c = 0; c < a.patterns[k].dirs.size(); ++c)
          if (folder_key(a.patterns[k].dirs[c]) == folder_key(name)) {
            found_pattern = static_cast<int>(k);
            found = c;
            break;
          }
      if (found_pattern < 0)
        throw refine::RefineError("--tie-scales: " + name + " is not a component folder of the refinement");
      // All names of one list must come from one pattern, since a scale belongs to one pattern's
      // fit.
      if (pattern >= 0 && found_pattern != pattern)
        throw refine::RefineError("--tie-scales: " + list + " names folders of two patterns; a scale "
                                  "belongs to one pattern");
      pattern = found_pattern;
      if (std::find(group.begin(), group.end(), found) != group.end())
        throw refine::RefineError("--tie-scales: " + name + " is named twice in \"" + list + "\"");
      group.push_back(found);
    }
    // A list naming one folder ties nothing and is refused.
    if (group.size() < 2) throw refine::RefineError("--tie-scales: \"" + list + "\" needs two folders at least");
    // The group goes to the pattern found; pattern is at least 0 here because the list held at
    // least one name.
    options[std::size_t(pattern)].tied_scales.push_back(std::move(group));
  }

  // Measured data and marks are loaded into these and moved into the Problems later, so they are
  // not used after that point.
  std::vector<Dataset> measured;
  std::vector<refine::MarkSet> marks;
  std::vector<std::vector<fs::path>> models(count);
  // Names are collected across patterns in first-appearance order without duplicates, so a name
  // used in two patterns is a single parameter shared by both.
  std::vector<std::string> names;  // every parameter's name, in the order of the refinement
  for (std::size_t k = 0; k < count; ++k) {
    const PatternArguments& pa = a.patterns[k];
    refine::MeasuredPattern loaded = refine::load_measured_pattern_with_uncertainties(pa.pattern);
    measured.push_back(std::move(loaded.data));
    // A file's own standard uncertainties weight the points unless --weights says otherwise.
    if (pa.weights.empty() && !loaded.sigma.empty()) options[k].weights = refine::Weights::Sigma;
    if (options[k].weights == refine::Weights::Sigma && loaded.sigma.empty())
      throw refine::RefineError(pa.pattern + ": --weights sigma needs a third column of standard "
                                "uncertainties");
    options[k].uncertainties = std::move(loaded.sigma);
    std::vector<refine::MarkedFile> files;
    for (const auto& dir : pa.dirs) {
      models[k].push_back(model_path(dir));
      // The model is read and parsed under its path, which is used as the label in its messages.
      files.push_back(refine::MarkedFile::parse(read_file(models[k].back()), models[k].back().string()));
    }
    // Each pattern's MarkSet holds its folders' files in command-line order, matching models[k].
    marks.emplace_back(std::move(files));
    // Instrument settings follow the marks, in the order given.
    for (const auto& p : marks.back().parameters())
      if (std::find(names.begin(), names.end(), p.name) == names.end()) names.push_back(p.name);
    // Refined instrument settings follow that pattern's marks in the name list, each added only
    // once.
    for (const auto& n : options[k].refine_instrument)
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  }
  bool any_instrument_refined = false;
  // Only used to word the --sweep error message.
  for (const auto& o : options) any_instrument_refined |= !o.refine_instrument.empty();
  // A run with only refined instrument settings has names, so it passes this check.
  if (names.empty())
    throw refine::RefineError("no marked parameter (\"@N NAME MIN MAX\") in the model files");
  int sweep_index = -1;
  if (a.sweep) {
    const auto at = std::find(names.begin(), names.end(), a.sweep_name);
    // The swept parameter's position among all names; it indexes the full value vector in the
    // sweep.
    if (at != names.end()) sweep_index = static_cast<int>(at - names.begin());
    if (sweep_index < 0)
      throw refine::RefineError(std::string("--sweep: no marked parameter ") +
                                (any_instrument_refined ? "or refined instrument setting " : "") +
                                "is called \"" + a.sweep_name + "\"");
  }

  // Prints one shell command per job instead of running; nothing is locked, loaded into Problems,
  // or written except the optional check script.
  if (a.print_jobs) {
    // Each command repeats every setting, with absolute paths, so that it runs alone on
    // any host that sees the same folders.
    const std::string exe = fs::canonical("/proc/self/exe").string();
    // Each command starts with a cd to this folder, so outputs and row files land where this run
    // would have put them.
    const fs::path here = fs::current_path();
    std::string common = quoted(exe);
    std::string tail;
    // Ungrouped, the pattern settings go before the names; "--" before the pattern keeps a name
    // starting with '-' from being read as an option.
    if (!a.grouped) {
      common += pattern_settings(options[0], a.patterns[0]);
      if (a.allow_long_models) common += " --allow-long-models";
      common += radiation_settings(options[0], a.patterns[0]);
      tail = " -- " + quoted(fs::absolute(a.patterns[0].pattern).string());
      for (const auto& dir : a.patterns[0].dirs) tail += " " + quoted(fs::absolute(dir).string());
    } else {
      if (a.allow_long_models) common += " --allow-long-models";
      for (std::size_t k = 0; k < count; ++k) {
        tail += " --pattern " + quoted(fs::absolute(a.patterns[k].pattern).string());
        for (const auto& dir : a.patterns[k].dirs) tail += " " + quoted(fs::absolute(dir).string());
        tail += pattern_settings(options[k], a.patterns[k]) + radiation_settings(options[k], a.patterns[k]);
      }
    }
    for (const std::string& list : a.tie_scales) {
      std::string absolute;
      std::size_t from = 0;
      // Same comma split as above; each folder is made absolute so the job matches them to its own
      // absolute folder names.
      while (from <= list.size()) {
        const std::size_t comma = std::min(list.find(',', from), list.size());
        absolute += (absolute.empty() ? "" : ",") + fs::absolute(list.substr(from, comma - from)).string();
        from = comma + 1;
      }
      // The parentheses around the name stop argument-dependent lookup, which with a std::string
      // argument could also find std::quoted and make the call ambiguous.
      common += " --tie-scales " + (quoted)(absolute);  // not std::quoted by ADL
    }
    if (a.sweep) {
      common += " --sweep " + quoted(a.sweep_name) + " " + numtext::format_shortest(a.sweep_from) +
                " " + numtext::format_shortest(a.sweep_to) + " " + std::to_string(a.sweep_steps);
      // The check script is written before the commands are printed, so a failure to write it
      // leaves no printed jobs.
      if (!a.check_script.empty())
        refine::write_outputs({{a.check_script, check_script_text(here, a)}});
      for (int i = 0; i < a.sweep_steps; ++i)
        std::printf("cd %s && %s --sweep-point %d%s\n", quoted(here.string()).c_str(), common.c_str(),
                    i, tail.c_str());
    } else {
      // Start jobs carry the limit, count and seed so each rebuilds the same design of starts and
      // runs only its own.
      common += " --max-evaluations " + std::to_string(a.max_evaluations) + " --starts " +
                std::to_string(a.starts) + " --seed " + std::to_string(a.seed);
      for (int i = 0; i < a.starts; ++i)
        std::printf("cd %s && %s --start-point %d%s\n", quoted(here.string()).c_str(), common.c_str(),
                    i, tail.c_str());
    }
    // The exit status reports whether stdout was fully flushed, so a truncated job list is seen as
    // a failure.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  // What the run writes, the report last. Every folder written to is locked, so that a
  // second refinement there is refused before it changes anything; the points of a sweep
  // and the starts of a fanned-out search are jobs meant to run side by side in one folder
  // and take no lock.
  std::vector<fs::path> outputs;
  // Registers a job's row file, making its folder if needed; ec is ignored because an existing
  // folder is also fine, and symlink_status refuses a link or a file under that name.
  auto row_file = [&](const char* folder, int index) {
    std::error_code ec;
    fs::create_directory(folder, ec);
    if (!fs::is_directory(fs::symlink_status(folder)))
      throw refine::RefineError(std::string(folder) + ": cannot make the folder of job rows" +
                                (ec ? ": " + ec.message() : std::string()));
    char name[32];
    // Row files are numbered with six zero-padded digits, e.g. point 12 becomes 000012.tsv,
    // matching the check script's names.
    std::snprintf(name, sizeof name, "%06d.tsv", index);
    outputs.push_back(fs::path(folder) / name);
  };
  // Jobs write only their own row file and take no lock, so many can run side by side in one
  // folder.
  const bool job = a.sweep_point >= 0 || a.start_point >= 0;
  // The files of one pattern keep their names; with several, each pattern's get its number.
  auto numbered = [&](const std::string& stem, const std::string& ext, std::size_t k) {
    // With one pattern the name stays plain (refine.xy); with several, pattern k is numbered from
    // 1 (refine.2.xy for k = 1).
    return fs::path(count == 1 ? stem + ext : stem + "." + std::to_string(k + 1) + ext);
  };
  if (a.sweep && a.sweep_point >= 0) {
    row_file("sweep.rows", a.sweep_point);
  } else if (a.start_point >= 0) {
    row_file("starts.rows", a.start_point);
  } else if (a.sweep) {
    outputs.push_back("sweep.tsv");
  } else {
    // The order of outputs is relied on below: refined models in folder order, then instrument
    // files, then fit files, where the written list takes them in order through outputs[next++].
    for (const auto& m : models)
      for (const fs::path& model : m) outputs.push_back(model.parent_path() / "zerulan.refined.dat");
    for (std::size_t k = 0; k < count; ++k)
      if (!options[k].refine_instrument.empty())
        outputs.push_back(numbered("instrument", ".refined.ini", k));
    for (std::size_t k = 0; k < count; ++k) outputs.push_back(numbered("refine", ".xy", k));
    outputs.push_back("refine.log.tsv");
    outputs.push_back("refine.json");
    outputs.push_back("refine.res");
  }
  std::vector<refine::FolderLock> locks;
  if (!job) {
    // Relative names have an empty parent, which lock_folder takes as the current folder; repeated
    // folders within this process share one lock, and the locks are held until run returns.
    for (const fs::path& o : outputs) locks.push_back(refine::lock_folder(o.parent_path()));
    refine::remove_stale_temporaries(outputs);
  }
  // Checked before the Problems are built and any evaluation runs, so an unwritable output fails
  // before the work starts.
  refine::check_outputs_writable(outputs);

  std::vector<std::unique_ptr<refine::Problem>> problems;
  std::vector<refine::Problem*> pointers;
  for (std::size_t k = 0; k < count; ++k) {
    // Problems are kept behind unique_ptr so the raw pointers handed to Specimens stay valid as
    // the vector grows.
    problems.push_back(std::make_unique<refine::Problem>(std::move(measured[k]), std::move(marks[k]),
                                                         options[k]));
    pointers.push_back(problems.back().get());
  }
  refine::Specimens specimens(pointers);

  if (a.sweep) {
    // Every parameter starts at its start value; only the swept one changes from row to row.
    std::vector<double> values = specimens.start_values();
    auto row = [&](int i) {
      const double v = refine::sweep_value(a.sweep_from, a.sweep_to, a.sweep_steps, i);
      values[static_cast<std::size_t>(sweep_index)] = v;
      return refine::sweep_row(v, specimens.evaluate(values));
    };
    // A sweep job evaluates its one grid point and writes just that row.
    if (a.sweep_point >= 0) {
      refine::write_outputs({{outputs[0], row(a.sweep_point)}});
      return 0;
    }
    std::string table;
    // The stop flag is checked before each point; on Ctrl+C the rows done so far are still written
    // to sweep.tsv.
    for (int i = 0; i < a.sweep_steps && !g_stop.load(); ++i) {
      table += row(i);
      // Progress is the fraction of grid points done: 3 of 10 prints 0.300.
      std::printf("progress %s\n",
                  numtext::format_fixed(double(i + 1) / double(a.sweep_steps), 3).c_str());
      std::fflush(stdout);
    }
    refine::write_outputs({{outputs[0], table}});
    return 0;
  }

  double last_print = -1;
  // The progress denominator: a full run with 4 starts of 2000 evaluations each counts to 8000,
  // while a single start job counts to its own 2000.
  const int max_evals = a.max_evaluations * (a.start_point >= 0 ? 1 : a.starts);
  auto progress = [&](int evals, double rwp, const std::vector<double>&) {
    const double t = zerulan::stage_clock();
    // Prints at most once per 0.1 of stage_clock's time, except that reaching the limit always
    // prints.
    if (last_print >= 0 && t - last_print < 0.1 && evals < max_evals) return;
    last_print = t;
    std::printf("progress %s rwp %s\n",
                numtext::format_fixed(std::min(1.0, double(evals) / max_evals), 3).c_str(),
                numtext::format_fixed(rwp, 6).c_str());
    std::fflush(stdout);
  };
  // With start_point below 0 the whole search runs; otherwise only that start.
  const refine::Outcome outcome = refine::run_refinement(specimens, progress, &g_stop, {}, a.start_point);
  // A start job writes its row even when no point gave a pattern; a full run with no working point
  // stops here, before any output is written.
  if (!outcome.best_joint.ok && a.start_point < 0)
    throw refine::RefineError("no parameter values gave a pattern: " + outcome.best_joint.problem);
  if (a.start_point >= 0) {
    refine::write_outputs({{outputs[0], refine::start_row(a.start_point, outcome)}});
    return 0;
  }
  // The names and order of the search's values, matching outcome.best.
  const auto& params = specimens.parameters();
  // The refined values go to stdout before any file is written: a failed write loses nothing.
  for (std::size_t i = 0; i < params.size(); ++i)
    std::printf("refined %s %s\n", params[i].name.c_str(),
                numtext::format_shortest(outcome.best[i]).c_str());
  std::fflush(stdout);
  // All files are written first and renamed into place together, refine.res last: it
  // names the run, as refine.xy's first line does, so a mix of two runs shows.
  const std::string run_id = refine::make_run_id();
  // Texts are collected in the order of outputs so that outputs[next++] pairs each text with its
  // registered path.
  std::vector<refine::OutputFile> written;
  std::size_t next = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const refine::Problem& pr = specimens.problem(k);
    // This pattern's values come first for its marks, then its instrument settings, as names were
    // built; the first marks().parameters().size() of them are the marked values.
    const std::vector<double> local = specimens.local_values(k, outcome.best);
    const std::vector<double> mark_best(
        local.begin(), local.begin() + static_cast<std::ptrdiff_t>(pr.marks().parameters().size()));
    // render gives one text per model file, in folder order, matching the zerulan.refined.dat
    // paths registered for this pattern.
    for (const std::string& text : pr.marks().render(mark_best)) written.push_back({outputs[next++], text});
  }
  for (std::size_t k = 0; k < count; ++k)
    if (!options[k].refine_instrument.empty())
      written.push_back({outputs[next++], instrument::settings_text(specimens.problem(k).instrument_for(
                                              specimens.local_values(k, outcome.best)))});
  for (std::size_t k = 0; k < count; ++k) {
    const refine::Evaluation none;
    // A pattern with no evaluation in the best joint result gets an empty Evaluation rather than
    // an out-of-range index.
    const refine::Evaluation& e = k < outcome.best_joint.patterns.size() ? outcome.best_joint.patterns[k] : none;
    written.push_back({outputs[next++], refine::refine_xy_text(specimens.problem(k), e, run_id)});
  }
  written.push_back({"refine.log.tsv", refine::refine_log_text(specimens, outcome, run_id)});
  written.push_back({"refine.json", refine::refine_json_text(specimens, outcome, run_id)});
  std::vector<std::string> written_names;
  for (const auto& w : written) written_names.push_back(w.path.string());
  // The report is given the names of every other file of the run and comes last in the list.
  written.push_back({"refine.res", refine::refine_res_text(specimens, outcome, run_id, written_names)});
  refine::write_outputs(written);
  // A refined texture the table can only approach is said, as the model editor says it.
  for (std::size_t k = 0; k < count; ++k) {
    const refine::Problem& pr = specimens.problem(k);
    const std::vector<double> local = specimens.local_values(k, outcome.best);
    for (const refine::MarkedFile& file : pr.marks().files())
      for (const refine::Mark& m : file.marks()) {
        if (!m.march) continue;
        // Each March-Dollase mark is looked up by its parameter name among this pattern's values.
        const double r = local[std::size_t(pr.marks().parameter_index(m.name))];
        const auto rewrite = zerulan::orientation_table_for_r(file.text(), r);
        if (!rewrite.function.exact())
          std::fprintf(stderr, "zerulan-refine: %s: warning: %s\n", file.label().c_str(),
                       zerulan::inexact_texture_warning(r, rewrite.function.worst_error).c_str());
      }
  }
  // A search the user stopped did not get through its evaluations: its progress stays
  // where it was, and stderr says what the files hold.
  const double done =
      outcome.stopped ? std::min(1.0, double(outcome.evaluations) / max_evals) : 1.0;
  std::printf("progress %s rwp %s\n", numtext::format_fixed(done, 3).c_str(),
              numtext::format_fixed(outcome.best_joint.rwp, 6).c_str());
  std::fflush(stdout);
  // Only the count and the first rejection's message are reported, on one line.
  if (outcome.rejected > 0)
    std::fprintf(stderr, "zerulan-refine: points rejected: %d; the first: %s\n", outcome.rejected,
                 one_line(outcome.rejection).c_str());
  // A user stop is reported before, and instead of, the evaluation limit message.
  if (outcome.stopped)
    std::fprintf(stderr, "zerulan-refine: stopped by the user; not converged; the best point "
                         "found is written, without uncertainties\n");
  else if (outcome.stop_reason == refine::StopReason::EvaluationLimit)
    std::fprintf(stderr, "zerulan-refine: stopped at the evaluation limit (%d); not converged\n",
                 a.max_evaluations);
  // A stopped or unconverged search still exits with 0, since its best point was written.
  return 0;
}

}  // namespace

// Help and version are only honoured as the sole argument; other argument lists are parsed, then
// run, with usage errors giving exit status 2 and every other failure 1.
int main(int argc, char** argv) {
  // Idle engine threads sleep rather than spin beside the working one (a policy in the
  // environment wins).
  zerulan::prefer_passive_waiting(argv);
  memory_policy::keep_freed_memory();  // every evaluation maps the pattern again
  // The exit status reports whether the help text was fully flushed to stdout.
  if (argc == 2 && is_help(argv[1])) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc == 2 && is_version(argv[1])) {
    std::printf("zerulan-refine %s\n", kStrativaVersion);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  Arguments args;
  try {
    // Only UsageError is caught here; other exceptions from parsing would leave main uncaught.
    args = parse_arguments(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "zerulan-refine: %s\n", one_line(e.what()).c_str());
    return 2;
  }
  // SIGINT is handled only after the command line is accepted, so Ctrl+C during parsing still ends
  // the process at once.
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  // Every failure in run, from bad files to failed writes, becomes one stderr line and exit status
  // 1.
  try {
    return run(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zerulan-refine: %s\n", one_line(e.what()).c_str());
    return 1;
  }
}
