/*
 * Stores a YAML value as a kind plus text for scalars, a vector for sequences and a key-sorted
 * vector for mappings. A plain scalar is classified once from its spelling, and its text is
 * converted to a number only when a caller asks, so a spelling such as 0x1F is kept. Lookup,
 * insertion and comparison of mappings rely on entries being sorted with unique keys, an order
 * that building, setting and erasing all preserve.
 */
#include "platform/yaml/node.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace platform::yaml {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsOctal(char c) { return c >= '0' && c <= '7'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Unlike std::all_of, this is false for empty input, so a bare "0x" or "+" does not count as an
// integer.
template <class Pred>
bool AllOf(std::string_view s, Pred pred) {
  return !s.empty() && std::all_of(s.begin(), s.end(), pred);
}

std::string_view StripSign(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  return s;
}

bool IsNullText(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }
bool IsTrueText(std::string_view s) { return s == "true" || s == "True" || s == "TRUE"; }
bool IsFalseText(std::string_view s) { return s == "false" || s == "False" || s == "FALSE"; }

// A sign is accepted only before decimal digits: "-10" is an integer, while "-0x10" ends up as a
// string. A leading zero does not mean octal, so "010" is ten.
bool IsIntText(std::string_view s) {
  if (s.starts_with("0o")) return AllOf(s.substr(2), IsOctal);
  if (s.starts_with("0x")) return AllOf(s.substr(2), IsHex);
  return AllOf(StripSign(s), IsDigit);
}

bool IsInfText(std::string_view s) { return s == ".inf" || s == ".Inf" || s == ".INF"; }
bool IsNanText(std::string_view s) { return s == ".nan" || s == ".NaN" || s == ".NAN"; }

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool IsDecimalFloatText(std::string_view s) {
  s = StripSign(s);
  size_t i = 0;
  size_t int_digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++int_digits;
  size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++frac_digits;
    // "5." is a float; "." alone is not.
    if (int_digits == 0 && frac_digits == 0) return false;
  } else if (int_digits == 0) {
    return false;
  }
  // An exponent needs at least one digit, so "1e3" is a float but "1e" and "1e+" are not.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // Leftover characters rule the text out: "1.2.3" stops at the second dot, at index 3 of 5.
  return i == s.size();
}

// Infinity may carry a sign but not-a-number may not, so "-.nan" stays a string.
bool IsFloatText(std::string_view s) {
  return IsDecimalFloatText(s) || IsInfText(StripSign(s)) || IsNanText(s);
}

std::string FloatText(double value) {
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value > 0 ? ".inf" : "-.inf";
  char buf[64];
  // Without a precision argument, to_chars writes the shortest form that parses back to the same
  // double.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, ec == std::errc() ? end : buf);
  // Keep it a float when read back: 3.0 prints as "3", which would be an int.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Float: return "float";
    case Kind::String: return "string";
    case Kind::Sequence: return "sequence";
    case Kind::Mapping: return "mapping";
  }
  return "unknown";
}

// Integers must be tested before floats, because the float pattern also matches bare digits such
// as "5". Empty text counts as null.
Kind ResolvePlain(std::string_view text) {
  if (IsNullText(text)) return Kind::Null;
  if (IsTrueText(text) || IsFalseText(text)) return Kind::Bool;
  if (IsIntText(text)) return Kind::Int;
  if (IsFloatText(text)) return Kind::Float;
  return Kind::String;
}

Node::Node() : kind_(Kind::Null), text_("null") {}
Node::Node(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
Node::Node(const Node& other) = default;
Node::Node(Node&& other) noexcept = default;
Node& Node::operator=(const Node& other) = default;
Node& Node::operator=(Node&& other) noexcept = default;
Node::~Node() = default;

Node Node::Null() { return Node(); }
Node Node::Bool(bool value) { return Node(Kind::Bool, value ? "true" : "false"); }
Node Node::Int(int64_t value) { return Node(Kind::Int, std::to_string(value)); }
Node Node::Float(double value) { return Node(Kind::Float, FloatText(value)); }
Node Node::String(std::string value) { return Node(Kind::String, std::move(value)); }

Node Node::Sequence(std::vector<Node> items) {
  Node n(Kind::Sequence, "");
  n.items_ = std::move(items);
  return n;
}

Node Node::Mapping() { return Node(Kind::Mapping, ""); }

// The stable sort keeps equal keys in input order, so the last of a run is the latest. For a=1,
// b=2, a=3 the sorted order is a=1, a=3, b=2; the first is skipped and the result is a=3, b=2.
Node Node::MappingOf(std::vector<Entry> entries) {
  Node n = Mapping();
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].key == entries[i].key) continue;  // a later value wins
    n.entries_.push_back(std::move(entries[i]));
  }
  return n;
}

Node Node::Plain(std::string text) {
  Kind kind = ResolvePlain(text);
  // Every null spelling, "~" and empty text included, collapses to the default node, while the
  // other kinds keep their text as written.
  if (kind == Kind::Null) return Node();
  return Node(kind, std::move(text));
}

std::optional<bool> Node::AsBool() const {
  if (kind_ != Kind::Bool) return std::nullopt;
  return IsTrueText(text_);
}

// Returns nullopt for another kind and also for an Int whose digits do not fit in 64 signed bits,
// so callers cannot take the kind alone as proof of a value.
std::optional<int64_t> Node::AsInt() const {
  if (kind_ != Kind::Int) return std::nullopt;
  std::string_view s = text_;
  int base = 10;
  bool negative = false;
  if (s.starts_with("0o")) {
    base = 8;
    s.remove_prefix(2);
  } else if (s.starts_with("0x")) {
    base = 16;
    s.remove_prefix(2);
  } else if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    // The sign has to go first, since from_chars rejects a leading '+' and, for unsigned types, a
    // '-' too.
    s.remove_prefix(1);
  }
  // Parse the magnitude unsigned so that the most negative value fits too.
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    // The lowest value has magnitude 9223372036854775808, one more than int64_t can hold as a
    // positive number, so it is returned directly instead of being negated.
    return magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

// An Int node gives nullopt here, so a caller that accepts 3 as well as 3.0 has to try AsInt too.
std::optional<double> Node::AsFloat() const {
  if (kind_ != Kind::Float) return std::nullopt;
  std::string_view unsigned_text = StripSign(text_);
  if (IsNanText(text_)) return std::numeric_limits<double>::quiet_NaN();
  if (IsInfText(unsigned_text)) {
    double inf = std::numeric_limits<double>::infinity();
    return text_.front() == '-' ? -inf : inf;
  }
  return std::strtod(text_.c_str(), nullptr);
}

// The pointer refers to this node's own text and must not be used after the node is changed or
// destroyed.
const std::string* Node::AsString() const { return kind_ == Kind::String ? &text_ : nullptr; }

size_t Node::size() const {
  if (kind_ == Kind::Sequence) return items_.size();
  if (kind_ == Kind::Mapping) return entries_.size();
  return 0;
}

// A node of another kind is first replaced by an empty sequence, which discards what it held.
// Append inherits this.
std::vector<Node>& Node::MutableItems() {
  if (kind_ != Kind::Sequence) *this = Sequence();
  return items_;
}

void Node::Append(Node item) { MutableItems().push_back(std::move(item)); }

namespace {

// Finds the first entry whose key is not less than key, or the end, by binary search. It is a
// template so that const and mutable entries share one search.
template <class Entries>
auto LowerBound(Entries& entries, std::string_view key) {
  return std::lower_bound(entries.begin(), entries.end(), key,
                          [](const Entry& e, std::string_view k) { return e.key < k; });
}

}  // namespace

const Node* Node::Find(std::string_view key) const {
  if (kind_ != Kind::Mapping) return nullptr;
  auto it = LowerBound(entries_, key);
  // The search may land on the next larger key: looking for "b" among "a" and "c" stops at "c", so
  // the key must be compared.
  return it != entries_.end() && it->key == key ? &it->value : nullptr;
}

Node* Node::Find(std::string_view key) {
  return const_cast<Node*>(static_cast<const Node*>(this)->Find(key));
}

// A node that is not a mapping loses its content and becomes one. An existing key has its value
// replaced in place.
Node& Node::Set(std::string_view key, Node value) {
  if (kind_ != Kind::Mapping) *this = Mapping();
  auto it = LowerBound(entries_, key);
  if (it != entries_.end() && it->key == key) {
    it->value = std::move(value);
    return it->value;
  }
  // Inserting at the search position keeps the keys sorted. The returned reference points into the
  // vector, so a later insertion or erasure can invalidate it.
  return entries_.insert(it, Entry{std::string(key), std::move(value)})->value;
}

bool Node::Erase(std::string_view key) {
  if (kind_ != Kind::Mapping) return false;
  auto it = LowerBound(entries_, key);
  if (it == entries_.end() || it->key != key) return false;
  entries_.erase(it);
  return true;
}

// Scalars compare by value, not spelling, so 0x10 equals 16 and 1.50 equals 1.5. Kinds must match
// first, so 1 and 1.0 differ.
bool operator==(const Node& a, const Node& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::Null: return true;
    case Kind::Bool: return a.AsBool() == b.AsBool();
    case Kind::Int: {
      auto x = a.AsInt(), y = b.AsInt();
      // If either number is out of range there is no value to compare, and the spellings decide.
      return x && y ? *x == *y : a.text_ == b.text_;
    }
    case Kind::Float: {
      // The dereference relies on AsFloat returning a value for every Float node, and both kinds
      // are known to be Float here.
      double x = *a.AsFloat(), y = *b.AsFloat();
      // NaN is treated as equal to NaN, otherwise a tree holding one would differ from its own
      // copy.
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Kind::String: return a.text_ == b.text_;
    case Kind::Sequence: return a.items_ == b.items_;
    case Kind::Mapping:
      // Sorted entries allow a pairwise walk, so the order in which keys were added does not
      // matter.
      if (a.entries_.size() != b.entries_.size()) return false;
      for (size_t i = 0; i < a.entries_.size(); ++i) {
        if (a.entries_[i].key != b.entries_[i].key || !(a.entries_[i].value == b.entries_[i].value)) return false;
      }
      return true;
  }
  return false;
}

}  // namespace platform::yaml
