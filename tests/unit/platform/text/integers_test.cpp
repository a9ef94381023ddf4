/*
 * Checks that text becomes a fixed-width integer only when the whole of it is a decimal number
 * within the range of the requested type. Table rows run the parser while the table is being built
 * and keep the outcome as one string, so the loop at the end only compares strings. The second
 * test takes the reason from the typed error instead of the message.
 */
#include "platform/text/integers.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace platform::text {
namespace {

// "ok:<value>" or the error message, so one table covers both.
template <class T>
std::string Read(std::string_view text) {
  auto r = ParseInteger<T>(text);
  // std::to_string has no uint16_t overload, so such a value is promoted to int and still prints
  // as a number: "ok:65535". Signs and leading zeros do not survive the round trip, so "007" comes
  // back as "ok:7".
  if (r) return "ok:" + std::to_string(*r);
  return r.error().Message();
}

TEST(ParseInteger, WholeDecimalNumbersThatFitTheType) {
  struct Case {
    std::string got, want;
  };
  // Syntax is judged on the whole text before range: twenty nines followed by x would overflow,
  // yet the answer is invalid syntax. For unsigned types a minus sign is a syntax error as well,
  // even in "-0".
  Case cases[] = {
      {Read<int>("0"), "ok:0"},
      {Read<int>("42"), "ok:42"},
      {Read<int>("+7"), "ok:7"},
      {Read<int>("-2147483648"), "ok:-2147483648"},
      {Read<int>("2147483647"), "ok:2147483647"},
      {Read<int>("007"), "ok:7"},
      {Read<int64_t>("-9223372036854775808"), "ok:-9223372036854775808"},
      {Read<uint64_t>("18446744073709551615"), "ok:18446744073709551615"},
      {Read<uint16_t>("65535"), "ok:65535"},
      // Too big for the field: an error, never a wrapped value.
      {Read<int>("18446744073709551615"), "parsing \"18446744073709551615\": value out of range"},
      {Read<int>("2147483648"), "parsing \"2147483648\": value out of range"},
      {Read<int>("-2147483649"), "parsing \"-2147483649\": value out of range"},
      {Read<int64_t>("9223372036854775808"), "parsing \"9223372036854775808\": value out of range"},
      {Read<uint64_t>("18446744073709551616"), "parsing \"18446744073709551616\": value out of range"},
      {Read<uint16_t>("65536"), "parsing \"65536\": value out of range"},
      // Not a whole decimal number at all.
      {Read<int>(""), "parsing \"\": invalid syntax"},
      {Read<int>("-"), "parsing \"-\": invalid syntax"},
      {Read<int>("+"), "parsing \"+\": invalid syntax"},
      {Read<int>("+-1"), "parsing \"+-1\": invalid syntax"},
      {Read<int>("--1"), "parsing \"--1\": invalid syntax"},
      {Read<int>(" 1"), "parsing \" 1\": invalid syntax"},
      {Read<int>("1\n"), "parsing \"1\\n\": invalid syntax"},
      {Read<int>("0x10"), "parsing \"0x10\": invalid syntax"},
      {Read<int>("1_000"), "parsing \"1_000\": invalid syntax"},
      {Read<int>("1.5"), "parsing \"1.5\": invalid syntax"},
      {Read<int>("99999999999999999999x"), "parsing \"99999999999999999999x\": invalid syntax"},
      {Read<unsigned>("-1"), "parsing \"-1\": invalid syntax"},
      {Read<unsigned>("-0"), "parsing \"-0\": invalid syntax"},
      // What a tool printed is shown escaped and shortened.
      {Read<int>("3\x1b[2J"), "parsing \"3\\x1b[2J\": invalid syntax"},
      {Read<int>(std::string(100, '9')), "parsing \"" + std::string(64, '9') + "...\": value out of range"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ParseInteger, ErrorsSayWhichKindOfProblem) {
  // This is the uint64_t maximum, all digits but far above what an int holds, so the reason must
  // be Range.
  auto range = ParseInteger<int>("18446744073709551615");
  ASSERT_FALSE(range);
  // As returns a null pointer when the error is not a NumberError, so this stops the test before
  // the next line dereferences it.
  ASSERT_NE(errors::As<NumberError>(range.error()), nullptr);
  EXPECT_EQ(errors::As<NumberError>(range.error())->GetReason(), NumberError::Reason::Range);
  auto syntax = ParseInteger<int>("many");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(errors::As<NumberError>(syntax.error())->GetReason(), NumberError::Reason::Syntax);
}

}  // namespace
}  // namespace platform::text
