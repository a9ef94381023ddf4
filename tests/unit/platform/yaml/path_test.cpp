/*
 * Checks reading and writing values by a path of keys through nested mappings. Reads fall back to
 * the caller's default when a step is missing, passes through something that is not a mapping, or
 * ends on the wrong kind. Writes create the mappings they need and replace whatever else is in the
 * way, and expected trees are parsed from YAML so that whole trees can be compared.
 */
#include "platform/yaml/path.h"

#include <gtest/gtest.h>

#include "platform/yaml/codec.h"

namespace platform::yaml {
namespace {

// A parse failure is recorded without ending the test, which then carries on with a null node.
Node Doc(std::string_view text) {
  auto node = ParseMapping(text);
  EXPECT_TRUE(node.has_value()) << (node ? "" : node.error().Message());
  return node ? *node : Node();
}

TEST(Lookup, DescendsOrFallsBackToTheDefault) {
  Node values = Doc(R"(
a:
  flag: true
  quoted: "true"
  word: yes
  text: hello
  empty: ""
  number: 5
  list: [x]
  nothing: ~
scalar: 7
)");
  struct Case {
    const char* name;
    KeyPath path;
    bool wantBool;          // GetBool with default false
    std::string wantString; // GetString with default "dflt"
  };
  // Each path is read both as a boolean and as a string, and neither reader converts: the quoted
  // "true" gives false and "true". An empty string that is present wins over the default. The "0"
  // step is a key, not an index, so it finds nothing in the list.
  Case cases[] = {
      {"real boolean", {"a", "flag"}, true, "dflt"},
      {"quoted true is a string", {"a", "quoted"}, false, "true"},
      {"yes is a string", {"a", "word"}, false, "yes"},
      {"string", {"a", "text"}, false, "hello"},
      {"empty string is kept", {"a", "empty"}, false, ""},
      {"number is neither", {"a", "number"}, false, "dflt"},
      {"sequence is neither", {"a", "list"}, false, "dflt"},
      {"null is neither", {"a", "nothing"}, false, "dflt"},
      {"missing key", {"a", "absent"}, false, "dflt"},
      {"through a scalar", {"scalar", "x"}, false, "dflt"},
      {"through a sequence", {"a", "list", "0"}, false, "dflt"},
      {"missing top", {"zzz", "flag"}, false, "dflt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetBool(values, c.path, false), c.wantBool) << c.name;
    EXPECT_EQ(GetString(values, c.path, "dflt"), c.wantString) << c.name;
  }
  // The table passes false as its default, so only this check shows that a default of true is
  // handed back.
  EXPECT_TRUE(GetBool(values, {"a", "absent"}, true));
  // An empty path yields the root itself, compared by address, not a copy.
  EXPECT_EQ(Lookup(values, {}), &values);
  EXPECT_NE(LookupMapping(values, {"a"}), nullptr);
  EXPECT_EQ(LookupMapping(values, {"scalar"}), nullptr);
  EXPECT_EQ(GetString(Node(), {"a"}, "d"), "d");  // a null tree reads as empty
}

TEST(SetPath, DescendsOrCreatesReplacingWhatIsInTheWay) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;  // the whole tree after SetPath(a.b.c = "v")
  };
  // Sibling keys such as keep and other survive the write. The last key is overwritten, not
  // merged, so deep disappears.
  Case cases[] = {
      {"empty tree", "", "a: {b: {c: v}}"},
      {"existing mappings are entered", "a: {keep: 1, b: {other: 2}}", "a: {keep: 1, b: {other: 2, c: v}}"},
      {"scalar in the way", "a: 5", "a: {b: {c: v}}"},
      {"sequence in the way", "a: {b: [1, 2]}", "a: {b: {c: v}}"},
      {"null in the way", "a: {b: ~}", "a: {b: {c: v}}"},
      {"final value replaced whole", "a: {b: {c: {deep: 1}}}", "a: {b: {c: v}}"},
  };
  for (const auto& c : cases) {
    Node tree = Doc(c.before);
    SetPath(tree, {"a", "b", "c"}, Node::String("v"));
    EXPECT_EQ(tree, Doc(c.after)) << c.name << "\n" << *Emit(tree);
  }

  Node root = Node::Int(3);  // a root that is not a mapping becomes one
  // The returned mapping is part of the tree, so setting z on it shows up in root.
  EnsureMapping(root, {"x", "y"}).Set("z", Node::Bool(false));
  EXPECT_EQ(root, Doc("x: {y: {z: false}}"));
}

}  // namespace
}  // namespace platform::yaml
