// Bragg's law: the worked conversions, round trips and the values without an answer.
#include "bragg.h"

#include <gtest/gtest.h>

#include "number_text.h"

namespace {

constexpr double kCuKaMean = 1.541905;

TEST(Bragg, WorkedConversions) {
  const auto angle = bragg::two_theta_from_d(3.34, kCuKaMean);
  ASSERT_TRUE(std::holds_alternative<double>(angle));
  EXPECT_EQ(numtext::format_shortest(std::get<double>(angle)), "26.6911898178182");
  const auto d = bragg::d_from_two_theta(26.6, kCuKaMean);
  ASSERT_TRUE(std::holds_alternative<double>(d));
  EXPECT_EQ(numtext::format_shortest(std::get<double>(d)), "3.35124268961723");
}

TEST(Bragg, RoundTripAndLimits) {
  for (double d : {0.8, 1.0, 2.5, 14.2}) {
    SCOPED_TRACE(d);
    const double angle = std::get<double>(bragg::two_theta_from_d(d, kCuKaMean));
    EXPECT_NEAR(std::get<double>(bragg::d_from_two_theta(angle, kCuKaMean)), d, 1e-12);
  }
  // d = λ/2 is back-scattering: 180°.
  EXPECT_DOUBLE_EQ(std::get<double>(bragg::two_theta_from_d(kCuKaMean / 2, kCuKaMean)), 180);
  EXPECT_DOUBLE_EQ(std::get<double>(bragg::d_from_two_theta(180, 1.5)), 0.75);
}

TEST(Bragg, NoAnswerGivesAReason) {
  struct Case {
    bragg::Result result;
    const char* starts;
  };
  const Case cases[] = {
      {bragg::two_theta_from_d(0.7, kCuKaMean), "No diffraction angle"},
      {bragg::two_theta_from_d(0, kCuKaMean), "No diffraction angle"},
      {bragg::two_theta_from_d(-3, kCuKaMean), "No diffraction angle"},
      {bragg::two_theta_from_d(3.34, 0), "Please select a wavelength"},
      {bragg::d_from_two_theta(0, kCuKaMean), "No d-spacing"},
      {bragg::d_from_two_theta(-10, kCuKaMean), "No d-spacing"},
      {bragg::d_from_two_theta(190, kCuKaMean), "No d-spacing"},
      {bragg::d_from_two_theta(26.6, 0), "Please select a wavelength"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(std::holds_alternative<std::string>(c.result));
    EXPECT_EQ(std::get<std::string>(c.result).rfind(c.starts, 0), 0u)
        << std::get<std::string>(c.result);
  }
  EXPECT_NE(std::get<std::string>(bragg::two_theta_from_d(0.7, kCuKaMean)).find("0.7709525"),
            std::string::npos);
}

}  // namespace
