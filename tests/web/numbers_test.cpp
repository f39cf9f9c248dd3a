#include "web/bridge_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ixo {
namespace {

TEST(BridgeNumbers, DecimalsStopAtTheFirstCharacterThatDoesNotFit) {
  const std::vector<std::pair<std::string, double>> cases = {
      {"1.5", 1.5},    {"1,5", 1},        {" \t-2.25", -2.25}, {"+3", 3},     {"1e3", 1000},
      {"1E-2", 0.01},  {"1e+2", 100},     {"4e", 4},           {"4e+", 4},    {"7.", 7},
      {".25", 0.25},   {".", 0},          {"-", 0},            {"", 0},       {"x1", 0},
      {"0x1p3", 0},    {"infinity", 0},   {"NaN", 0},          {"- 1", 0},    {"00012.50", 12.5},
  };
  for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(readBridgeDecimal(text), value) << text;
}

TEST(BridgeNumbers, DecimalsOutOfRangeSaturate) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(readBridgeDecimal("1e400"), inf);
  EXPECT_EQ(readBridgeDecimal("-123456e999"), -inf);
  EXPECT_EQ(readBridgeDecimal("0.0001e-320"), 0.0);
  EXPECT_EQ(readBridgeDecimal("99999e-330"), 0.0);
  EXPECT_EQ(readBridgeFloat("1e39"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(readBridgeFloat("-1e39"), -std::numeric_limits<float>::infinity());
  EXPECT_FLOAT_EQ(readBridgeFloat("0.75"), 0.75f);
}

TEST(BridgeNumbers, IntegersReadTheLeadingDigits) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"12abc", 12}, {"1.9", 1}, {" -40", -40}, {"+7", 7}, {"", 0}, {"abc", 0}, {"1,5", 1},
      {"9007199254740993", 9007199254740993LL},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(readBridgeInteger(text), value) << text;
}

}  // namespace
}  // namespace ixo
