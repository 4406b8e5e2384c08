/*
 * Checks how a counter value becomes text: five decimals in plain notation below 1E+15, an
 * exponent from there on, and names for values that are not finite.
 */
#include <gtest/gtest.h>

#include <limits>

#include "lib/CounterValueText.h"

namespace brindvel {
namespace {

TEST(CounterValueText, FiveDecimalsOrFifteenSignificantDigitsWhicheverIsCoarser) {
  // Fifteen significant digits limit the text first: 123456789012.345678 keeps three decimals,
  // 346, and zeros fill them up to five. 999999999999999.9 rounds up to sixteen digits and so
  // turns into 1E+15. A negative value that rounds to zero loses its sign.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.00000"},
      {3.125, "3.12500"},
      {1.234567, "1.23457"},
      {-2.5, "-2.50000"},
      {-0.000004, "0.00000"},
      {1234567890.123456, "1234567890.12346"},
      {123456789012.345678, "123456789012.34600"},
      {99999999999999.99, "100000000000000.00000"},
      {999999999999999.0, "999999999999999.00000"},
      {999999999999999.9, "1E+15"},
      {1e15, "1E+15"},
      {-1234567890123456789.0, "-1.23456789012346E+18"},
      {1.7976931348623157e308, "1.79769313486232E+308"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(CounterValueText(value, "."), text) << value;
}

TEST(CounterValueText, WritesTheLocaleDecimalSeparator) {
  EXPECT_EQ(CounterValueText(1234.5, ","), "1234,50000");
  EXPECT_EQ(CounterValueText(1.5e15, ","), "1,5E+15");
}

TEST(CounterValueText, ValuesThatAreNotFiniteAreNamed) {
  EXPECT_EQ(CounterValueText(std::numeric_limits<double>::infinity(), "."), "INF");
  EXPECT_EQ(CounterValueText(-std::numeric_limits<double>::infinity(), "."), "-INF");
  EXPECT_EQ(CounterValueText(std::numeric_limits<double>::quiet_NaN(), "."), "NAN");
}

}  // namespace
}  // namespace brindvel
