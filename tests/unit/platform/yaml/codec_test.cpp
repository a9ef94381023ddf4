#include "platform/yaml/codec.h"

#include <gtest/gtest.h>

#include "platform/yaml/path.h"

namespace platform::yaml {
namespace {

std::string MustEmit(const Node& node) {
  auto text = Emit(node);
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().Message());
  return text ? *text : "";
}

Node MustParse(std::string_view text) {
  auto node = Parse(text);
  EXPECT_TRUE(node.has_value()) << (node ? "" : node.error().Message());
  return node ? *node : Node();
}

TEST(Parse, TypesScalarsByHowTheyAreWritten) {
  Node doc = MustParse(R"(
plain_true: true
quoted_true: "true"
single_quoted: 'false'
yes_word: yes
port: 8080
port_text: "8080"
explicit_str: !!str 42
block: |
  two
  lines
nothing:
tilde: ~
big: 123456789012345678901234567890
)");
  struct Case {
    const char* key;
    Kind kind;
    std::string text;
  };
  Case cases[] = {
      {"plain_true", Kind::Bool, "true"},  {"quoted_true", Kind::String, "true"},
      {"single_quoted", Kind::String, "false"}, {"yes_word", Kind::String, "yes"},
      {"port", Kind::Int, "8080"},         {"port_text", Kind::String, "8080"},
      {"explicit_str", Kind::String, "42"}, {"block", Kind::String, "two\nlines\n"},
      {"nothing", Kind::Null, "null"},     {"tilde", Kind::Null, "null"},
      {"big", Kind::Int, "123456789012345678901234567890"},
  };
  for (const auto& c : cases) {
    const Node* n = doc.Find(c.key);
    ASSERT_NE(n, nullptr) << c.key;
    EXPECT_EQ(n->kind(), c.kind) << c.key;
    EXPECT_EQ(n->Text(), c.text) << c.key;
  }
}

TEST(Parse, ExpandsAliasesAndMergeKeys) {
  Node doc = MustParse(R"(
base: &base {a: 1, b: 2}
other: &other {c: 3, a: 9}
copy: *base
merged:
  <<: [*base, *other]
  b: 20
)");
  EXPECT_EQ(*doc.Find("copy"), *doc.Find("base"));
  // Own keys win over merged ones; the first base wins over later ones.
  EXPECT_EQ(*doc.Find("merged"), MustParse("{a: 1, b: 20, c: 3}"));
}

TEST(Parse, AliasMayReferToAnAnchoredKey) {
  // An anchor on a key is as complete as any scalar once read, so a later
  // alias to it (as a key or as a value) is valid YAML.
  Node doc = MustParse(R"(
&name host: example.org
first:
  *name : 80
second: *name
)");
  const Node* first = doc.Find("first");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Find("host") ? first->Find("host")->AsInt() : std::nullopt, 80);
  EXPECT_EQ(*doc.Find("second"), Node::String("host"));
}

TEST(Parse, RejectsAmbiguousOrHostileDocuments) {
  struct Case {
    const char* name;
    std::string text;
    std::string wantInMessage;
    ParseLimits limits = {};
  };
  // Nine levels of ten aliases each would be a billion values once copied.
  std::string bomb = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i) {
    bomb += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k) bomb += (k ? ", *l" : "*l") + std::to_string(i - 1);
    bomb += "]\n";
  }
  Case cases[] = {
      {"duplicate key", "a: 1\nb: 2\na: 3\n", "line 3, column 1: mapping key \"a\" already defined"},
      {"syntax error", "a: b: c\n", "line 1, column 5"},
      {"sequence as key", "? [1, 2]\n: x\n", "mapping keys must be"},
      {"alias expansion bomb", bomb, "document expands to more than 10000 values",
       {.max_values = 10'000}},
      {"too deep", "a: {b: {c: {d: 1}}}\n", "document is nested too deeply", {.max_depth = 3}},
  };
  for (const auto& c : cases) {
    auto result = Parse(c.text, c.limits);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_NE(result.error().Message().find(c.wantInMessage), std::string::npos)
        << c.name << ": " << result.error().Message();
  }
}

TEST(ParseMapping, AcceptsOnlyAMappingOrNothing) {
  struct Case {
    std::string text;
    std::string wantError;  // empty: an empty mapping or the parsed mapping
  };
  Case cases[] = {
      {"", ""},
      {"# only a comment\n", ""},
      {"a: 1\n", ""},
      {"- a\n- b\n", "the top level is a sequence, not a mapping"},
      {"just text\n", "the top level is a string, not a mapping"},
      {"42\n", "the top level is a int, not a mapping"},
  };
  for (const auto& c : cases) {
    auto result = ParseMapping(c.text);
    if (c.wantError.empty()) {
      ASSERT_TRUE(result.has_value()) << c.text;
      EXPECT_TRUE(result->IsMapping());
    } else {
      ASSERT_FALSE(result.has_value()) << c.text;
      EXPECT_EQ(result.error().Message(), c.wantError);
    }
  }
}

TEST(Emit, SortsKeysAndIndentsByFourSpaces) {
  Node doc = MustParse(R"(
zeta: last
alpha:
  list:
  - plain
  - name: a
    ports: [80, 443]
    empty: {}
  - - nested
    - seq
  - []
  child: {b: 2, a: 1}
)");
  EXPECT_EQ(MustEmit(doc),
            "alpha:\n"
            "    child:\n"
            "        a: 1\n"
            "        b: 2\n"
            "    list:\n"
            "        - plain\n"
            "        - empty: {}\n"
            "          name: a\n"
            "          ports:\n"
            "              - 80\n"
            "              - 443\n"
            "        - - nested\n"
            "          - seq\n"
            "        - []\n"
            "zeta: last\n");
  EXPECT_EQ(MustEmit(Node::Mapping()), "{}\n");
  EXPECT_EQ(MustEmit(Node()), "null\n");
}

TEST(Emit, QuotesStringsThatWouldReadBackAsSomethingElse) {
  struct Case {
    std::string value;
    std::string want;  // the emitted line for key "k"
  };
  Case cases[] = {
      {"true", "k: \"true\""},      {"False", "k: \"False\""},     {"yes", "k: \"yes\""},
      {"off", "k: \"off\""},        {"8080", "k: \"8080\""},       {"1e3", "k: \"1e3\""},
      {"0x1F", "k: \"0x1F\""},      {"null", "k: \"null\""},       {"~", "k: \"~\""},
      {"", "k: \"\""},              {"1_000", "k: \"1_000\""},     {"8.2.7", "k: \"8.2.7\""},
      {"2024-01-02", "k: \"2024-01-02\""}, {".inf", "k: \".inf\""}, {"-5", "k: \"-5\""},
      {"a: b", "k: \"a: b\""},      {"x #y", "k: \"x #y\""},       {" pad", "k: \" pad\""},
      {"- item", "k: \"- item\""},  {"*alias", "k: \"*alias\""},   {"two\nlines", "k: \"two\\nlines\""},
      {"say \"hi\"", "k: say \"hi\""}, {"tab\there", "k: \"tab\\there\""}, {"<<", "k: \"<<\""},
      {"hello world", "k: hello world"}, {"v1.31.5-k3s1", "k: v1.31.5-k3s1"},
      {"https://example.com/a#b", "k: https://example.com/a#b"}, {"héllo ✓", "k: héllo ✓"},
  };
  for (const auto& c : cases) {
    Node doc = Node::Mapping();
    doc.Set("k", Node::String(c.value));
    EXPECT_EQ(MustEmit(doc), c.want + "\n") << "value: " << c.value;
  }
  Node keyed = Node::Mapping();
  keyed.Set("8080", Node::String("port"));
  EXPECT_EQ(MustEmit(keyed), "\"8080\": port\n");
}

TEST(Emit, RoundTripKeepsEveryValueAndItsKind) {
  // Each value as a user may write it; after read-write-read it must be equal
  // in kind and value, and a second write must be byte-identical.
  std::string source = R"(
bools: [true, True, FALSE, "true", 'False', yes, no, on, off, y, n]
numbers: [0, -17, +3, 007, 0o17, 0xFF, 1.50, 5., .5, 1e3, -2.5E-3, .inf, -.Inf, .NaN]
huge: [123456789012345678901234567890, 1.000000000000000000001]
strings: ["8080", "1.0", "null", "~", "", " x ", "a: b", "#c", "2024-01-02", "1_000", "0b101", "8.2.7"]
nulls: [null, ~, Null, ]
special: ["line1\nline2", "tab\tand\u0001control", "nel\u0085", "ok ✓", "quote\"back\\slash"]
nested: {list: [{a: 1}, [x, [y]], {}], map: {deep: {deeper: 1}}}
"quoted key": 1
"123": numeric-looking key
)";
  Node first = MustParse(source);
  std::string written = MustEmit(first);
  Node second = MustParse(written);
  EXPECT_EQ(first, second) << written;
  EXPECT_EQ(MustEmit(second), written);

  // Numbers keep the exact spelling the user wrote.
  EXPECT_NE(written.find("123456789012345678901234567890"), std::string::npos);
  EXPECT_NE(written.find("1.000000000000000000001"), std::string::npos);
  EXPECT_NE(written.find("0xFF"), std::string::npos);
  // A quoted "true" stays a string, a plain one a boolean.
  const Node* bools = second.Find("bools");
  EXPECT_TRUE(bools->Items()[0].IsBool());
  EXPECT_TRUE(bools->Items()[3].IsString());
  EXPECT_TRUE(bools->Items()[5].IsString());
}

TEST(Emit, RefusesTextThatIsNotUtf8AndSaysWhere) {
  Node doc = Node::Mapping();
  SetPath(doc, {"registry", "docker", "password"}, Node::String("bad\xff"));
  auto result = Emit(doc);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Message(), "text at \"registry.docker.password\" is not valid UTF-8");
  // The offending text itself is not repeated in the message.
  EXPECT_EQ(result.error().Message().find("bad"), std::string::npos);
}

}  // namespace
}  // namespace platform::yaml
