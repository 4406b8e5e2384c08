/*
 * Pins down the sample buffer's arithmetic: Get counts back from the newest sample at position 0,
 * and Average covers the newest samples up to the count asked for. Get answers -1 for a slot not
 * yet filled and -2 for a position outside the capacity; Average gives -1 when it has nothing to
 * average.
 */
#include <gtest/gtest.h>

#include "lib/CircularBuffer.h"

namespace brindvel {
namespace {

TEST(CircularBuffer, WorkedExampleBeforeAndAfterTheWrap) {
  TCircularBuffer buffer(4);
  for (int value : {10, 20, 30}) buffer.Add(value);
  EXPECT_EQ(buffer.Get(0), 30);
  EXPECT_EQ(buffer.Get(1), 20);
  EXPECT_EQ(buffer.Get(2), 10);
  EXPECT_EQ(buffer.Get(3), -1);
  EXPECT_EQ(buffer.Get(4), -2);
  EXPECT_EQ(buffer.Average(2), 25);
  // Ten are asked for but three are held: (30 + 20 + 10) / 3 = 20.
  EXPECT_EQ(buffer.Average(10), 20);

  buffer.Add(40);
  // The fifth sample in four slots replaces the 10, so Average(4) is (50 + 40 + 30 + 20) / 4 = 35.
  buffer.Add(50);
  EXPECT_EQ(buffer.Get(0), 50);
  EXPECT_EQ(buffer.Get(1), 40);
  EXPECT_EQ(buffer.Get(2), 30);
  EXPECT_EQ(buffer.Get(3), 20);
  EXPECT_EQ(buffer.Average(4), 35);
}

TEST(CircularBuffer, NewBufferHoldsOnlyMarkers) {
  TCircularBuffer buffer(3);
  for (int position = 0; position < 3; ++position) EXPECT_EQ(buffer.Get(position), -1);
  EXPECT_EQ(buffer.Get(3), -2);
  EXPECT_EQ(buffer.Get(-1), -2);
  EXPECT_EQ(buffer.Average(60), -1);
}

TEST(CircularBuffer, OneSampleIsCountedOnceWhateverTheCount) {
  TCircularBuffer buffer(17280);
  buffer.Add(7);
  EXPECT_EQ(buffer.Get(0), 7);
  EXPECT_EQ(buffer.Get(1), -1);
  EXPECT_EQ(buffer.Average(60), 7);
  EXPECT_EQ(buffer.Average(17280 + 5), 7);
  EXPECT_EQ(buffer.Average(0), -1);
  EXPECT_EQ(buffer.Average(-5), -1);
}

TEST(CircularBuffer, AverageTruncatesAndSkipsNegativeSamples) {
  struct Case {
    std::vector<int> samples;
    int average;
  };
  // 25 / 2 is cut to 12. The -3 leaves both the sum and the divisor, so the last case is 25 / 2
  // again, not 22 / 3.
  for (const Case& c : {Case{{10, 15}, 12}, Case{{0, 10}, 5}, Case{{10, -3, 15}, 12}}) {
    TCircularBuffer buffer(8);
    for (int sample : c.samples) buffer.Add(sample);
    EXPECT_EQ(buffer.Average(8), c.average);
  }
}

TEST(CircularBuffer, AfterExactlyCapacityAdditionsTheNextOverwritesSlotZero) {
  TCircularBuffer buffer(3);
  for (int value : {1, 2, 3}) buffer.Add(value);
  EXPECT_EQ(buffer.Get(0), 3);
  buffer.Add(4);
  EXPECT_EQ(buffer.Get(0), 4);
  EXPECT_EQ(buffer.Get(1), 3);
  EXPECT_EQ(buffer.Get(2), 2);
}

}  // namespace
}  // namespace brindvel
