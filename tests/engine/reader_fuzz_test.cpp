// Random mutations of real model files: the readers either read them or stop with a
// ModelError; they never crash, hang or read outside their tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "engine_main.h"

namespace {

namespace fs = std::filesystem;

// A report sink that fails once `limit` bytes were written, so a mutated count that asks
// for millions of report lines ends the run early instead of filling memory.
class CappedBuffer : public std::streambuf {
 public:
  // The limit is a byte count; nothing in the buffer ever resets the count, so one sink serves one
  // run.
  explicit CappedBuffer(std::size_t limit) : limit_(limit) {}

 protected:
  // No put area is ever set, so every single character written to the stream arrives here. An eof
  // argument is only a flush request and is answered with success; once written_ reaches limit_,
  // returning eof makes the stream's put fail.
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (written_ >= limit_) return traits_type::eof();
    ++written_;
    return c;
  }
  // Accepts at most the remaining room and reports how many bytes it took. A short count makes the
  // ostream write fail. For example, with limit 10, written 8 and n 5: room is 2, taken is 2, and
  // written_ becomes 10. The min() keeps the subtraction from wrapping below zero.
  std::streamsize xsputn(const char*, std::streamsize n) override {
    const auto room = static_cast<std::streamsize>(limit_ - std::min(written_, limit_));
    const std::streamsize taken = std::min(n, room);
    written_ += static_cast<std::size_t>(taken);
    return taken;
  }

 private:
  std::size_t limit_;
  std::size_t written_ = 0;
};

// directory_iterator yields entries in an unspecified order. Sorting the paths gives a fixed seed
// order, so the mutation test maps each iteration to the same seed on every system.
std::vector<std::string> seed_models() {
  std::vector<std::string> models;
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(fs::path(SOURCE_DIR) / "tests/engine/data"))
    if (entry.path().extension() == ".dat") paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    models.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return models;
}

// Read means all four readers finished. Stopped means a ModelError was thrown. Crashed means any
// other std::exception was thrown.
enum class Result { Read, Stopped, Crashed };

// Every table must have the length its count gives, so the calculation can index it.
void expect_consistent_tables(const zerulan::GlobalModel& m) {
  // A negative count maps to zero, so a model holding a count of -1 must have an empty table.
  auto len = [](std::int32_t n) { return static_cast<std::size_t>(n > 0 ? n : 0); };
  ASSERT_EQ(m.NB_TYPE_ATOM.size(), len(m.NB_LAYER));
  ASSERT_EQ(m.SCAT_FAC.size(), len(m.NB_LAYER));
  for (std::size_t l = 0; l < m.NB_TYPE_ATOM.size(); ++l) {
    ASSERT_EQ(m.NB_ATOM_TYPEX[l].size(), len(m.NB_TYPE_ATOM[l]));
    ASSERT_EQ(m.D_WALLER[l].size(), len(m.NB_TYPE_ATOM[l]));
    for (std::size_t t = 0; t < m.NB_ATOM_TYPEX[l].size(); ++t) {
      ASSERT_EQ(m.SCAT_FAC[l][t].size(), len(m.NB_SCAT_FAC));
      ASSERT_EQ(m.X[l][t].size(), len(m.NB_ATOM_TYPEX[l][t]));
      ASSERT_EQ(m.OCCUP[l][t].size(), len(m.NB_ATOM_TYPEX[l][t]));
    }
  }
  ASSERT_EQ(m.WI.size(), len(m.MAT_SIZE));
  ASSERT_EQ(m.NB_TRANSLAT.size(), len(m.MAT_SIZE));
  for (std::size_t i = 0; i < m.NB_TRANSLAT.size(); ++i)
    for (std::size_t j = 0; j < m.NB_TRANSLAT[i].size(); ++j) {
      ASSERT_EQ(m.PROBA_TRANSLAT[i][j].size(), len(m.NB_TRANSLAT[i][j]));
      ASSERT_EQ(m.SIGMA_Z[i][j].size(), len(m.NB_TRANSLAT[i][j]));
    }
  ASSERT_EQ(m.H_ROD.size(), len(m.NB_RODS));
  ASSERT_EQ(m.K_ROD.size(), len(m.NB_RODS));
  ASSERT_EQ(m.ORIEN_FUNC.size(), len(m.NB_PAS_ORIEN));
  // TUR3 must hold 76 entries whatever the input says.
  ASSERT_EQ(m.TUR3.size(), 76u);
}

// Each text gets a fresh model. The four readers share one input stream in this order, so each one
// starts where the previous one stopped. The ASSERTs in expect_consistent_tables record their
// failures in the test without changing the returned Result.
Result read_all(const std::string& text, std::string& what) {
  zerulan::GlobalModel model;
  // The table budget is 64 << 20, which is 67,108,864.
  model.set_table_budget(std::uint64_t{64} << 20);
  std::istringstream in(text);
  CappedBuffer sink(1 << 20);
  std::ostream out(&sink);
  model.FICHIER_ENTREE = &in;
  model.FICHIER_SORTIE = &out;
  Result r = Result::Read;
  try {
    model.READ_LAYERS();
    model.READ_STACKING();
    model.READ_RECIP_SPACE();
    model.READ_POWDER_INPUT();
    expect_consistent_tables(model);
  } catch (const zerulan::ModelError& e) {
    r = Result::Stopped;
    what = e.what();
  } catch (const std::exception& e) {
    r = Result::Crashed;
    what = e.what();
  }
  // The model is declared before the streams and is destroyed after them. Clearing its pointers
  // here means it never holds addresses of destroyed locals.
  model.FICHIER_ENTREE = nullptr;
  model.FICHIER_SORTIE = nullptr;
  return r;
}

// This list holds 25 replacements: integer and double limits, overflow and underflow, a lone sign,
// point or exponent, hex, a comma decimal, raw bytes, and an empty string that deletes the number.
const char* const kOddNumbers[] = {
    "2147483647", "2147483648", "-2147483648", "-2147483649", "99999999999999999999",
    "1e308",      "1.8e308",    "1e309",       "-1e400",      "1e-400",
    "0",          "-1",         "100000",      "+",           "-",
    ".",          "e",          "1e",          "nan",         "inf",
    "0x10",       "1,5",        "\xff\xfe",    "",            "-0",
};

// Positions of the numbers in `text`: runs of digits with their sign, point and exponent.
std::vector<std::pair<std::size_t, std::size_t>> number_spans(const std::string& text) {
  // A span starts at a sign, a point or a digit and continues through e and E as well. For
  // example, "a 5.0  -2e3" gives the spans (2,3) and (7,4). A letter e alone never starts a span.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t i = 0;
  while (i < text.size()) {
    if (std::string("+-.0123456789").find(text[i]) == std::string::npos) {
      ++i;
      continue;
    }
    std::size_t b = i;
    while (i < text.size() && std::string("+-.0123456789eE").find(text[i]) != std::string::npos) ++i;
    spans.emplace_back(b, i - b);
  }
  return spans;
}

std::string mutate(const std::string& seed, std::mt19937& rng) {
  std::string s = seed;
  // pick(n) is uniform over 0..n-1 and returns 0 when n is 0, so an empty string or vector still
  // gives a usable index.
  auto pick = [&](std::size_t n) {
    return n == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  // getline removes each newline, and join appends one after every line. A text without a final
  // newline therefore gains one, and any '\r' stays inside its line.
  auto lines_of = [](const std::string& t) {
    std::vector<std::string> lines;
    std::istringstream in(t);
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
    return lines;
  };
  auto join = [](const std::vector<std::string>& lines) {
    std::string t;
    for (const auto& l : lines) t += l + "\n";
    return t;
  };
  // Applies one to three mutations, all drawn from the same rng, so a run repeats exactly for a
  // given seed.
  const int mutations = 1 + static_cast<int>(pick(3));
  for (int m = 0; m < mutations; ++m) {
    switch (pick(8)) {
      case 0:  // truncate
        // pick(size + 1) covers 0..size, so a cut can also keep the whole text.
        s.resize(pick(s.size() + 1));
        break;
      case 1:  // flip bytes
        for (std::size_t k = 0, n = 1 + pick(4); k < n && !s.empty(); ++k)
          s[pick(s.size())] = static_cast<char>(pick(256));
        break;
      case 2: {  // binary junk
        std::string junk;
        for (std::size_t k = 0, n = 1 + pick(64); k < n; ++k) junk += static_cast<char>(pick(256));
        s.insert(pick(s.size() + 1), junk);
        break;
      }
      case 3: {  // an odd number in place of a number
        auto spans = number_spans(s);
        // A text with no numbers is left unchanged by this mutation.
        if (spans.empty()) break;
        auto [b, n] = spans[pick(spans.size())];
        s.replace(b, n, kOddNumbers[pick(std::size(kOddNumbers))]);
        break;
      }
      case 4: {  // drop a line
        auto lines = lines_of(s);
        if (lines.empty()) break;
        lines.erase(lines.begin() + static_cast<long>(pick(lines.size())));
        s = join(lines);
        break;
      }
      case 5: {  // repeat a line
        auto lines = lines_of(s);
        if (lines.empty()) break;
        auto i = pick(lines.size());
        lines.insert(lines.begin() + static_cast<long>(i), lines[i]);
        s = join(lines);
        break;
      }
      case 6: {  // blank lines
        auto lines = lines_of(s);
        // Inserts one to five lines at any position, from 0 up to the end. The lines are either
        // empty or whitespace only.
        lines.insert(lines.begin() + static_cast<long>(pick(lines.size() + 1)), 1 + pick(5),
                     pick(2) ? "" : " \t ");
        s = join(lines);
        break;
      }
      case 7:  // other line ends
        for (auto& c : s)
          if (c == '\n' && pick(4) == 0) c = '\r';
        break;
    }
  }
  return s;
}

TEST(ReaderFuzz, SeedModelsAreReadCompletely) {
  auto seeds = seed_models();
  // Needs at least two seed files, and every seed must read through to Read.
  ASSERT_GE(seeds.size(), 2u);
  for (const auto& s : seeds) {
    std::string what;
    EXPECT_EQ(read_all(s, what), Result::Read) << what;
  }
}

TEST(ReaderFuzz, EveryTruncationReadsOrStops) {
  for (const auto& seed : seed_models()) {
    // The step is 1 + cut % 7, which gives cuts at 0, 1, 3, 7, 8, 10, 14, 15 and so on.
    for (std::size_t cut = 0; cut <= seed.size(); cut += 1 + cut % 7) {
      std::string what;
      Result r = read_all(seed.substr(0, cut), what);
      ASSERT_NE(r, Result::Crashed) << "cut at byte " << cut << ": " << what;
    }
  }
}

TEST(ReaderFuzz, OddNumbersInEveryPlace) {
  for (const auto& seed : seed_models()) {
    auto spans = number_spans(seed);
    // Every number of the first lines (counts and the cell), then every seventh one.
    for (std::size_t k = 0; k < spans.size(); k += (k < 40 ? 1 : 7)) {
      for (const char* odd : kOddNumbers) {
        std::string text = seed;
        text.replace(spans[k].first, spans[k].second, odd);
        std::string what;
        Result r = read_all(text, what);
        ASSERT_NE(r, Result::Crashed) << "number " << k << " as \"" << odd << "\": " << what;
      }
    }
  }
}

TEST(ReaderFuzz, RandomMutationsReadOrStop) {
  auto seeds = seed_models();
  // The fixed rng seed makes a failing iteration number reproducible.
  std::mt19937 rng(20240611);
  int read = 0, stopped = 0;
  for (int iteration = 0; iteration < 10000; ++iteration) {
    // Seeds are taken in turn. The modulo needs at least one seed file.
    const std::string& seed = seeds[static_cast<std::size_t>(iteration) % seeds.size()];
    std::string text = mutate(seed, rng);
    std::string what;
    Result r = read_all(text, what);
    ASSERT_NE(r, Result::Crashed) << "iteration " << iteration << ": " << what;
    (r == Result::Read ? read : stopped)++;
  }
  // Both outcomes occur, so the mutations neither always break nor never touch the model.
  EXPECT_GT(read, 0);
  EXPECT_GT(stopped, 0);
}

}  // namespace
