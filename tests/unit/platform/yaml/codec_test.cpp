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

TEST(Parse, EscapesReadAsUtf8AndWriteBack) {
  struct Case {
    const char* escape;
    std::string want;
  };
  Case cases[] = {
      {"\\N", "\xc2\x85"},      // next line
      {"\\_", "\xc2\xa0"},      // no-break space
      {"\\L", "\xe2\x80\xa8"},  // line separator
      {"\\P", "\xe2\x80\xa9"},  // paragraph separator
      {"\\x85", "\xc2\x85"},
      {"\\u00a0", "\xc2\xa0"},
  };
  for (const auto& c : cases) {
    std::string source = std::string("\"k") + c.escape + "\": \"v" + c.escape + "\"\n";
    Node doc = MustParse(source);
    ASSERT_TRUE(doc.IsMapping()) << c.escape;
    ASSERT_EQ(doc.Entries().size(), 1u) << c.escape;
    EXPECT_EQ(doc.Entries()[0].key, "k" + c.want) << c.escape;
    EXPECT_EQ(doc.Entries()[0].value, Node::String("v" + c.want)) << c.escape;
    // Valid UTF-8, so it writes, and reads back the same.
    EXPECT_EQ(MustParse(MustEmit(doc)), doc) << c.escape;
  }
}

TEST(Parse, UnclosedFlowCollectionIsReportedWhereItOpens) {
  struct Case {
    std::string text;
    std::string want;
  };
  const std::string seq = "unclosed flow collection (this \"[\" has no closing \"]\")";
  const std::string map = "unclosed flow collection (this \"{\" has no closing \"}\")";
  Case cases[] = {
      {"a: [1, 2\n", "line 1, column 4: " + seq},
      {"a: {x: 1\n", "line 1, column 4: " + map},
      {"[", "line 1, column 1: " + seq},
      {"[1, [2, 3]\n", "line 1, column 1: " + seq},
      {"a: 1\nb: {c: [1,\n", "line 2, column 8: " + seq},
      {"- [1, 2", "line 1, column 3: " + seq},
      {"k: [1,\n   2,\n", "line 1, column 4: " + seq},
      // Brackets inside quotes are text, not collections.
      {"a: '[x'\nb: \"{y\"\nc: [1\n", "line 3, column 4: " + seq},
      // Other faults inside closed collections keep their own message.
      {"[1, {a: 1, a: 2}]\n", "line 1, column 12: mapping key \"a\" already defined"},
  };
  for (const auto& c : cases) {
    auto result = Parse(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error().Message(), c.want) << c.text;
  }
  EXPECT_TRUE(Parse("a: '[x'\nb: \"{y\"\n").has_value());
}

TEST(Parse, AliasesAreChargedForTheTextTheyCopy) {
  // A 100-byte string copied by aliases: with the two keys and the copy kept
  // for the anchor, nine copies take 1102 bytes of text; a tenth is one too many.
  std::string head = "s: &s " + std::string(100, 'x') + "\nl: [";
  auto with_aliases = [&](int n) {
    std::string doc = head;
    for (int i = 0; i < n; ++i) doc += i ? ", *s" : "*s";
    return doc + "]\n";
  };
  ParseLimits limits{.max_bytes = 1102};
  EXPECT_TRUE(Parse(with_aliases(9), limits).has_value());
  auto over = Parse(with_aliases(10), limits);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Message(), "line 2, column 41: document expands to more than 1102 bytes of text");

  // About 1 MB of aliases to a 1 MB string would be a quarter of a terabyte
  // once copied; it is refused at the default limit instead.
  std::string big = "s: &s " + std::string(1 << 20, 'x') + "\nl: [*s";
  for (int i = 0; i < 250'000; ++i) big += ", *s";
  big += "]\n";
  auto refused = Parse(big);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().Message().find("document expands to more than 67108864 bytes of text"), std::string::npos)
      << refused.error().Message();

  // Anchors nested inside each other each keep a copy of what is below them:
  // 300 levels over a 1 MB string would be 300 MB of copies.
  std::string nested = "a: ";
  for (int i = 0; i < 300; ++i) nested += "&a" + std::to_string(i) + " [";
  nested += std::string(1 << 20, 'x') + std::string(300, ']') + "\n";
  refused = Parse(nested);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().Message().find("document expands to more than 67108864 bytes of text"), std::string::npos)
      << refused.error().Message();
}

TEST(Parse, NestingPastTheLimitIsRefusedWithOneMessage) {
  auto flow = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto block = [](size_t depth) {
    std::string doc;
    for (size_t i = 0; i < depth; ++i) doc += std::string(i * 4, ' ') + "k:\n";
    return doc + std::string(depth * 4, ' ') + "v: 1\n";  // one more mapping level
  };
  const size_t limit = ParseLimits{}.max_depth;
  EXPECT_TRUE(Parse(flow(limit)).has_value());
  EXPECT_TRUE(Parse(block(limit - 1)).has_value());
  for (const std::string& text : {flow(limit + 1), block(limit), flow(5000)}) {
    auto result = Parse(text);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().Message().find("document is nested too deeply"), std::string::npos)
        << result.error().Message();
  }
  // yaml-cpp's own ceiling (a little under 500) reads the same when ours is set higher.
  auto deep = Parse(flow(600), ParseLimits{.max_depth = 10'000});
  ASSERT_FALSE(deep.has_value());
  EXPECT_NE(deep.error().Message().find("document is nested too deeply"), std::string::npos) << deep.error().Message();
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

// Nests node under `levels` mappings, each with the single key "k".
Node Nest(Node node, size_t levels) {
  for (size_t i = 0; i < levels; ++i) {
    Node parent = Node::Mapping();
    parent.Set("k", std::move(node));
    node = std::move(parent);
  }
  return node;
}

TEST(Emit, LongKeysTakeTheExplicitFormAndReadBack) {
  const std::string long_key(1100, 'k');
  Node block_value = Node::Mapping();
  block_value.Set("inner", Node::Int(1));
  struct Case {
    const char* name;
    std::string key;
    Node value;
    bool explicit_form;
  };
  Case cases[] = {
      {"plain key at the limit", std::string(1000, 'k'), Node::String("v"), false},
      {"plain key past the limit", std::string(1001, 'k'), Node::String("v"), true},
      {"long key", long_key, Node::Int(7), true},
      {"long key, mapping value", long_key, block_value, true},
      {"long key, sequence value", long_key, Node::Sequence({Node::String("a"), Node::Int(2)}), true},
      {"long key, empty value", long_key, Node::Mapping(), true},
      // 400 two-byte characters plus quotes: short in characters, long in bytes.
      {"long quoted key", "\"" + std::string(400, ' ') + "é" + std::string(300, '\n'), Node::Null(), true},
      {"long key of emoji", [] { std::string k; for (int i = 0; i < 300; ++i) k += "🚀"; return k; }(),
       Node::Bool(true), true},
  };
  for (const auto& c : cases) {
    Node doc = Node::Mapping();
    doc.Set(c.key, c.value);
    doc.Set("after", Node::String("x"));
    // Also inside a sequence item, where the key follows "- ".
    Node root = Node::Mapping();
    root.Set("top", doc);
    root.Set("list", Node::Sequence({doc, Node::String("tail")}));
    std::string written = MustEmit(root);
    EXPECT_EQ(written.find("? ") != std::string::npos, c.explicit_form) << c.name;
    auto back = Parse(written);
    ASSERT_TRUE(back.has_value()) << c.name << ": " << back.error().Message();
    EXPECT_EQ(*back, root) << c.name;
    EXPECT_EQ(MustEmit(*back), written) << c.name;
  }
}

TEST(Emit, RefusesTreesTheReaderWouldRefuse) {
  const size_t limit = ParseLimits{}.max_depth;
  // At the limit it writes and reads back; one level more is refused up front.
  Node deepest = Nest(Node::String("leaf"), limit);
  auto written = Emit(deepest);
  ASSERT_TRUE(written.has_value()) << written.error().Message();
  EXPECT_EQ(MustParse(*written), deepest);
  for (const Node& too_deep : {Nest(Node::String("leaf"), limit + 1), Nest(Node::Sequence(), limit)}) {
    auto refused = Emit(too_deep);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().Message(), "cannot write a tree nested deeper than 400 levels: it would not read back");
  }

  Node big = Node::Mapping();
  big.Set("a", Node::String(std::string(40 << 20, 'x')));
  big.Set("b", Node::String(std::string(30 << 20, 'y')));
  auto too_big = Emit(big);
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().Message(),
            "cannot write a tree of more than 67108864 bytes of text: it would not read back");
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
