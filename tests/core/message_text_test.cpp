// Input quoted in messages: short, one line, never a broken character.
#include "message_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "instrument_file.h"
#include "pattern_file.h"

namespace {

TEST(MessageText, ExcerptIsShortAndOneLine) {
  const std::string long_ascii(100000, '7');
  // 40 two-byte characters fit in 80 bytes; 41 do not, and the cut never splits one.
  std::string umlauts;
  for (int i = 0; i < 41; ++i) umlauts += "\xc3\xa4";
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"", ""},
      {"1.5e", "1.5e"},
      {std::string(80, 'a'), std::string(80, 'a')},
      {std::string(81, 'a'), std::string(77, 'a') + "..."},
      {long_ascii, std::string(77, '7') + "..."},
      {"two\nlines\tand\r", "two lines and "},
      {umlauts.substr(0, 80), umlauts.substr(0, 80)},
      {umlauts, umlauts.substr(0, 76) + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    const std::string got = msgtext::excerpt(c.text);
    EXPECT_EQ(got, c.expected);
    EXPECT_LE(got.size(), msgtext::kExcerptLimit);
  }
}

// Readers that quote what they could not read quote only its start, however long the
// offending text is.
TEST(MessageText, ReadersQuoteShortExcerpts) {
  const std::string huge(500000, '9');  // below the longest line the readers take
  std::vector<std::string> messages;
  {
    std::istringstream in("[profile]\nfwhm = x" + huge + "\n");
    try {
      instrument::read_settings(in, "instrument.ini");
    } catch (const instrument::InstrumentFileError& e) {
      messages.push_back(e.what());
    }
  }
  {
    std::istringstream in("[radiation]\nwave" + huge + " = 1\n");
    try {
      instrument::read_settings(in, "instrument.ini");
    } catch (const instrument::InstrumentFileError& e) {
      messages.push_back(e.what());
    }
  }
  {
    std::istringstream in("10 x" + huge + "\n");
    Dataset d;
    const auto r = patterns::read(in, patterns::Format::TwoColumn, d);
    ASSERT_FALSE(r.ok);
    messages.push_back(r.problem);
  }
  ASSERT_EQ(messages.size(), 3u);
  for (const std::string& m : messages) {
    SCOPED_TRACE(m.substr(0, 100));
    EXPECT_LT(m.size(), 200u);
    EXPECT_NE(m.find("..."), std::string::npos);
  }
}

}  // namespace
