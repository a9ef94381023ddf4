#pragma once
// A typed values tree: the in-memory form of a YAML document.
//
// A Node is null, a boolean, an integer, a floating-point number, a string, a
// sequence of nodes or a mapping from string keys to nodes. Nodes are plain
// values: copying a node copies the whole subtree.
//
// Typing follows the YAML 1.2 core schema. Only a plain (unquoted) scalar is
// resolved: "true"/"True"/"TRUE" and the false forms are booleans, "null",
// "~" and the empty scalar are null, decimal/0o/0x digits are integers, and
// decimal fractions, exponents, .inf and .nan are floats. Everything else,
// and every quoted scalar, is a string ("yes", "on" and "y" are strings).
//
// Numbers and booleans read from a document keep the text they were written
// with, so writing the tree back reproduces them exactly (large integers,
// 0x forms and long fractions included).
//
// Mappings keep their entries sorted by key; lookups are by exact key.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::yaml {

enum class Kind { Null, Bool, Int, Float, String, Sequence, Mapping };

// "null", "bool", "int", "float", "string", "sequence" or "mapping".
std::string_view KindName(Kind kind);

// The kind a plain (unquoted) scalar with this text has under the core schema.
Kind ResolvePlain(std::string_view text);

struct Entry;

class Node {
 public:
  // A null node.
  Node();
  Node(const Node& other);
  Node(Node&& other) noexcept;
  Node& operator=(const Node& other);
  Node& operator=(Node&& other) noexcept;
  ~Node();

  static Node Null();
  static Node Bool(bool value);
  static Node Int(int64_t value);
  // NaN and the infinities are kept as .nan, .inf and -.inf.
  static Node Float(double value);
  static Node String(std::string value);
  static Node Sequence(std::vector<Node> items = {});
  static Node Mapping();
  // A mapping holding entries, sorted once (for building large mappings
  // without repeated inserts). When a key repeats, its last value wins.
  static Node MappingOf(std::vector<Entry> entries);
  // A plain scalar as written in a document, typed by ResolvePlain and
  // keeping its text.
  static Node Plain(std::string text);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsBool() const { return kind_ == Kind::Bool; }
  bool IsInt() const { return kind_ == Kind::Int; }
  bool IsFloat() const { return kind_ == Kind::Float; }
  bool IsString() const { return kind_ == Kind::String; }
  bool IsSequence() const { return kind_ == Kind::Sequence; }
  bool IsMapping() const { return kind_ == Kind::Mapping; }
  bool IsScalar() const { return kind_ != Kind::Sequence && kind_ != Kind::Mapping; }

  // Typed reads: empty (or nullptr) when the node is of another kind.
  std::optional<bool> AsBool() const;
  // Also empty for an integer that does not fit in 64 bits (its text is kept).
  std::optional<int64_t> AsInt() const;
  std::optional<double> AsFloat() const;
  const std::string* AsString() const;

  // A scalar's text: the string itself, the source text of a number or
  // boolean read from a document, or the canonical form of one made in code
  // ("null" for null). Empty for collections.
  const std::string& Text() const { return text_; }

  // Number of items of a sequence or entries of a mapping; 0 for scalars.
  size_t size() const;

  // Sequence items; empty for other kinds.
  const std::vector<Node>& Items() const { return items_; }
  // Mutable items; a node that is not a sequence becomes an empty one first.
  std::vector<Node>& MutableItems();
  void Append(Node item);

  // Mapping entries in key order; empty for other kinds.
  const std::vector<Entry>& Entries() const { return entries_; }
  // The value under key, or nullptr (also when this is not a mapping).
  const Node* Find(std::string_view key) const;
  Node* Find(std::string_view key);
  // Stores value under key, replacing an earlier value, and returns the stored
  // node. A node that is not a mapping becomes an empty mapping first. The
  // reference stays valid until the next change to this mapping.
  Node& Set(std::string_view key, Node value);
  // Removes key; false when it was not there.
  bool Erase(std::string_view key);

  // Same kind and value (numbers compared by value, strings and keys exactly).
  friend bool operator==(const Node& a, const Node& b);

 private:
  Node(Kind kind, std::string text);

  Kind kind_ = Kind::Null;
  std::string text_;
  std::vector<Node> items_;
  std::vector<Entry> entries_;
};

// One key and its value in a mapping.
struct Entry {
  std::string key;
  Node value;
};

}  // namespace platform::yaml
