/*
 * Checks how a node gets its kind and how nodes are read, compared, copied and changed. Plain
 * picks the kind from the spelling, while String keeps the same characters as text, and typed
 * reads come back empty when the kind does not match. The later tests build trees in code and
 * check key order, replacement, independent copies and equality by value.
 */
#include "platform/yaml/node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform::yaml {
namespace {

TEST(ResolvePlain, FollowsTheCoreSchema) {
  struct Case {
    std::string text;
    Kind want;
  };
  // Words count in lower, capitalised or upper case only, so "nULL" and "tRue" stay strings. Octal
  // needs the 0o prefix and digits up to 7, which makes "007" an ordinary integer and "0o8" a
  // string. A sign is accepted before .inf but not before .nan or 0x.
  Case cases[] = {
      {"", Kind::Null},        {"~", Kind::Null},         {"null", Kind::Null},      {"NULL", Kind::Null},
      {"nULL", Kind::String},  {"true", Kind::Bool},      {"True", Kind::Bool},      {"FALSE", Kind::Bool},
      {"tRue", Kind::String},  {"yes", Kind::String},     {"on", Kind::String},      {"y", Kind::String},
      {"0", Kind::Int},        {"-17", Kind::Int},        {"+3", Kind::Int},         {"007", Kind::Int},
      {"0o17", Kind::Int},     {"0x1F", Kind::Int},       {"0o8", Kind::String},     {"0x", Kind::String},
      {"-0x1F", Kind::String}, {"1_000", Kind::String},   {"1.5", Kind::Float},      {"5.", Kind::Float},
      {".5", Kind::Float},     {"1e3", Kind::Float},      {"-2.5E-3", Kind::Float},  {".", Kind::String},
      {"1e", Kind::String},    {".inf", Kind::Float},     {"-.Inf", Kind::Float},    {".NaN", Kind::Float},
      {"-.nan", Kind::String}, {"1.2.3", Kind::String},   {"8080/tcp", Kind::String}, {"v1", Kind::String},
  };
  // The quotes around the text keep the empty case visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(ResolvePlain(c.text), c.want) << "text: '" << c.text << "'";
}

TEST(Node, TypedReadsAnswerOnlyForTheirOwnKind) {
  EXPECT_EQ(Node::Plain("True").AsBool(), true);
  EXPECT_EQ(Node::Plain("false").AsBool(), false);
  EXPECT_FALSE(Node::String("true").AsBool());
  EXPECT_EQ(Node::String("true").Text(), "true");
  EXPECT_FALSE(Node::Plain("1").AsBool());
  // EXPECT_FALSE on an optional asks whether it is empty, not whether the number is zero. "1.0"
  // resolves to Float, so there is no integer to return although the value is whole.
  EXPECT_FALSE(Node::Plain("1.0").AsInt());
  EXPECT_EQ(Node::Plain("0x1F").AsInt(), 31);
  EXPECT_EQ(Node::Plain("0o17").AsInt(), 15);
  // The lowest int64_t has no positive counterpart: reading the digits first and negating
  // afterwards would overflow.
  EXPECT_EQ(Node::Plain("-9223372036854775808").AsInt(), std::numeric_limits<int64_t>::min());
  // Too large for 64 bits: still an integer, text kept, no value.
  Node big = Node::Plain("123456789012345678901234567890");
  EXPECT_TRUE(big.IsInt());
  EXPECT_FALSE(big.AsInt());
  EXPECT_EQ(big.Text(), "123456789012345678901234567890");
  EXPECT_EQ(Node::Plain("-.inf").AsFloat(), -std::numeric_limits<double>::infinity());
  // NaN is unequal to itself as a double, so EXPECT_EQ could not check this value.
  EXPECT_TRUE(std::isnan(*Node::Plain(".nan").AsFloat()));
  EXPECT_EQ(Node::Plain("2.5e1").AsFloat(), 25.0);
  EXPECT_EQ(Node::Plain("").kind(), Kind::Null);
}

TEST(Node, ValuesMadeInCodeKeepTheirKindAsText) {
  // Texts that read back as the same kind and value.
  struct Case {
    Node node;
    std::string text;
  };
  // Float(3.0) has to keep its ".0", because a bare "3" would read back as an Int.
  Case cases[] = {
      {Node::Bool(true), "true"},      {Node::Int(-42), "-42"},         {Node::Float(3.0), "3.0"},
      {Node::Float(0.1), "0.1"},       {Node::Float(1e300), "1e+300"},  {Node::Float(-INFINITY), "-.inf"},
      {Node::Float(NAN), ".nan"},      {Node::Null(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.node.Text(), c.text);
    // The .nan row passes only because node equality treats two NaN values as equal, unlike the ==
    // of double.
    EXPECT_EQ(Node::Plain(c.node.Text()), c.node) << c.text;
  }
}

TEST(Node, MappingKeepsKeysSortedAndReplacesInPlace) {
  Node m = Node::Mapping();
  m.Set("zeta", Node::Int(1));
  m.Set("alpha", Node::Int(2));
  m.Set("mid", Node::Int(3));
  // Replacing a value may change its kind, here from Int to String, and adds no second entry, so
  // the size stays at 3.
  m.Set("alpha", Node::String("again"));
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m.Entries()[0].key, "alpha");
  EXPECT_EQ(m.Entries()[1].key, "mid");
  EXPECT_EQ(m.Entries()[2].key, "zeta");
  EXPECT_EQ(*m.Find("alpha")->AsString(), "again");
  EXPECT_EQ(m.Find("missing"), nullptr);
  // Erase tells whether the key was there, so the second call on the same key returns false.
  EXPECT_TRUE(m.Erase("mid"));
  EXPECT_FALSE(m.Erase("mid"));
  EXPECT_EQ(m.size(), 2u);

  // Set on a scalar turns it into a mapping; Find on a scalar finds nothing.
  Node scalar = Node::Int(5);
  EXPECT_EQ(scalar.Find("x"), nullptr);
  scalar.Set("x", Node::Bool(true));
  EXPECT_TRUE(scalar.IsMapping());
  EXPECT_EQ(scalar.size(), 1u);
}

TEST(Node, CopiesAreDeepAndEqualityComparesValues) {
  Node a = Node::Mapping();
  a.Set("list", Node::Sequence({Node::Int(1), Node::String("two")}));
  Node b = a;
  EXPECT_EQ(a, b);
  // Find points into b itself, so its list grows to three items while the list in a must stay at
  // two.
  b.Find("list")->Append(Node::Null());
  EXPECT_EQ(a.Find("list")->size(), 2u);
  EXPECT_NE(a, b);

  EXPECT_EQ(Node::Plain("0x10"), Node::Int(16));   // same number, other spelling
  EXPECT_NE(Node::String("1"), Node::Int(1));      // a string is not a number
  EXPECT_EQ(Node::Plain("1.50"), Node::Float(1.5));
}

}  // namespace
}  // namespace platform::yaml
