#include "platform/yaml/codec.h"

#include <yaml-cpp/anchor.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/errors/format.h"

namespace platform::yaml {

namespace errs = platform::errors;

namespace {

// ---------------------------------------------------------------- reading

constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";

std::string Where(const YAML::Mark& mark) {
  if (mark.is_null()) return "";
  return errs::Sprintf("line %d, column %d: ", mark.line + 1, mark.column + 1);
}

// Thrown from inside the event handler and caught in Parse.
struct ReadFailure {
  std::string message;
};

[[noreturn]] void Fail(const YAML::Mark& mark, std::string problem) { throw ReadFailure{Where(mark) + problem}; }

// Builds the tree from the parser's events.
//
// Aliases cost nothing in the source but are copied into our tree, so a few
// lines of nested aliases could otherwise ask for billions of nodes. Each
// anchored node's expanded size is known when it ends, so an alias is charged
// against the limit before it is copied.
class TreeBuilder final : public YAML::EventHandler {
 public:
  explicit TreeBuilder(ParseLimits limits) : limits_(limits) {}
  Node TakeRoot() { return std::move(root_); }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    if (ExpectingKey()) Fail(mark, "mapping keys must be strings, numbers or booleans");
    Charge(mark, 1);
    Complete(Node::Null(), anchor, 1, mark);
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) Fail(mark, "alias refers to a node that is not complete");
    Charge(mark, it->second.size);
    if (ExpectingKey()) {
      if (!it->second.node.IsScalar()) Fail(mark, "mapping keys must be strings, numbers or booleans");
      SetKey(it->second.node.Text(), false, mark);
      return;
    }
    Complete(it->second.node, YAML::NullAnchor, it->second.size, mark);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    Charge(mark, 1);
    // "!" marks a quoted or block scalar, which is always a string; so does an
    // explicit !!str. Plain scalars ("?") and other tags are typed by their text.
    bool is_string = tag == "!" || tag == kStrTag;
    if (ExpectingKey()) {
      // A key may carry an anchor that a later alias names.
      if (anchor != YAML::NullAnchor) anchors_[anchor] = Anchored{is_string ? Node::String(value) : Node::Plain(value), 1};
      SetKey(value, tag == "?", mark);
      return;
    }
    Complete(is_string ? Node::String(value) : Node::Plain(value), anchor, 1, mark);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    Open(Node::Sequence(), anchor, mark);
  }
  void OnSequenceEnd() override { Close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    Open(Node::Mapping(), anchor, mark);
  }
  void OnMapEnd() override { Close(); }

 private:
  struct Frame {
    Node node;  // a sequence, or an empty mapping standing for the kind
    YAML::anchor_t anchor = YAML::NullAnchor;
    YAML::Mark mark;
    size_t count_at_start = 0;
    // Mappings only: entries in source order (sorted once at the end), the
    // keys seen, the key waiting for its value, and "<<" merge sources.
    std::vector<Entry> entries;
    std::unordered_set<std::string> keys;
    bool have_key = false;
    bool merge_key = false;
    std::string key;
    std::vector<std::pair<Node, YAML::Mark>> merges;
  };

  struct Anchored {
    Node node;
    size_t size;
  };

  bool ExpectingKey() const { return !stack_.empty() && stack_.back().node.IsMapping() && !stack_.back().have_key; }

  void Charge(const YAML::Mark& mark, size_t nodes) {
    count_ += nodes;
    if (count_ > limits_.max_values) {
      Fail(mark, errs::Sprintf("document expands to more than %d values", static_cast<uint64_t>(limits_.max_values)));
    }
  }

  void SetKey(std::string key, bool plain, const YAML::Mark& mark) {
    Frame& top = stack_.back();
    top.merge_key = plain && key == "<<";
    if (!top.merge_key && !top.keys.insert(key).second) {
      Fail(mark, errs::Sprintf("mapping key %q already defined", key));
    }
    top.key = std::move(key);
    top.have_key = true;
  }

  void Open(Node node, YAML::anchor_t anchor, const YAML::Mark& mark) {
    if (ExpectingKey()) Fail(mark, "mapping keys must be strings, numbers or booleans");
    if (stack_.size() >= limits_.max_depth) Fail(mark, "document is nested too deeply");
    Charge(mark, 1);
    Frame frame;
    frame.node = std::move(node);
    frame.anchor = anchor;
    frame.mark = mark;
    frame.count_at_start = count_;
    stack_.push_back(std::move(frame));
  }

  void Close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (frame.node.IsMapping()) {
      ApplyMerges(frame);
      frame.node = Node::MappingOf(std::move(frame.entries));
    }
    // The frame's own node was charged when it opened.
    Complete(std::move(frame.node), frame.anchor, count_ - frame.count_at_start + 1, frame.mark);
  }

  // "<<: *base" (or a list of bases) fills in keys the mapping does not set
  // itself; with several bases the earlier ones win.
  static void ApplyMerges(Frame& frame) {
    for (auto& [source, mark] : frame.merges) {
      std::vector<const Node*> bases;
      if (source.IsMapping()) {
        bases.push_back(&source);
      } else if (source.IsSequence()) {
        for (const Node& item : source.Items()) bases.push_back(&item);
      }
      if (bases.empty()) Fail(mark, "a merge key needs a mapping or a list of mappings");
      for (const Node* base : bases) {
        if (!base->IsMapping()) Fail(mark, "a merge key needs a mapping or a list of mappings");
        for (const Entry& entry : base->Entries()) {
          if (frame.keys.insert(entry.key).second) frame.entries.push_back(entry);
        }
      }
    }
  }

  void Complete(Node value, YAML::anchor_t anchor, size_t size, const YAML::Mark& mark) {
    if (anchor != YAML::NullAnchor) anchors_[anchor] = Anchored{value, size};
    if (stack_.empty()) {
      root_ = std::move(value);
      return;
    }
    Frame& top = stack_.back();
    if (top.node.IsSequence()) {
      top.node.Append(std::move(value));
      return;
    }
    top.have_key = false;
    if (top.merge_key) {
      top.merges.emplace_back(std::move(value), mark);
      return;
    }
    top.entries.push_back(Entry{std::move(top.key), std::move(value)});
  }

  ParseLimits limits_;
  Node root_;
  std::vector<Frame> stack_;
  std::map<YAML::anchor_t, Anchored> anchors_;
  size_t count_ = 0;
};

// ---------------------------------------------------------------- writing

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Booleans of the older (1.1) typing rules that the core schema reads as strings.
bool IsLegacyBoolWord(std::string_view s) {
  static constexpr std::string_view kWords[] = {"y",   "Y",   "yes", "Yes", "YES", "n",   "N",   "no",
                                                "No",  "NO",  "on",  "On",  "ON",  "off", "Off", "OFF"};
  for (auto w : kWords) {
    if (s == w) return true;
  }
  return false;
}

// Text that some reader could take for a number or a date: digits with signs,
// points, underscores, colons, exponents, radix prefixes ("1_000", "0b101",
// "1:30", "1.2.3", "2024-01-02").
bool LooksNumeric(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  if (body.empty() || !(IsDigit(body.front()) || body.front() == '.')) return false;
  bool has_digit = false;
  for (char c : body) {
    if (IsDigit(c)) {
      has_digit = true;
      continue;
    }
    if (std::string_view("._:+-eExXoObBaAcCdDfF").find(c) == std::string_view::npos) {
      // Dates with a time part ("2001-12-14t21:59:43.10-05:00") carry other letters.
      return s.size() >= 10 && IsDigit(s[0]) && IsDigit(s[1]) && IsDigit(s[2]) && IsDigit(s[3]) && s[4] == '-';
    }
  }
  return has_digit;
}

// Characters we never leave in a plain scalar: C0 controls, DEL, C1 controls,
// NEL, the line and paragraph separators and the byte-order mark.
bool HasSpecialCharacter(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xa0) return true;
    if (c == 0xe2 && s.substr(i, 3) == "\xe2\x80\xa8") return true;
    if (c == 0xe2 && s.substr(i, 3) == "\xe2\x80\xa9") return true;
    if (c == 0xef && s.substr(i, 3) == "\xef\xbb\xbf") return true;
  }
  return false;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      len = 2;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      len = 3;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff)) {
      return false;
    }
    i += len;
  }
  return true;
}

std::string DoubleQuoted(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += errs::Sprintf("\\x%02x", static_cast<int>(c));
    } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xa0) {
      out += errs::Sprintf("\\u%04x", static_cast<int>(static_cast<unsigned char>(s[i + 1])));
      ++i;
    } else if (s.substr(i, 3) == "\xe2\x80\xa8") {
      out += "\\L";
      i += 2;
    } else if (s.substr(i, 3) == "\xe2\x80\xa9") {
      out += "\\P";
      i += 2;
    } else if (s.substr(i, 3) == "\xef\xbb\xbf") {
      out += "\\ufeff";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

class Emitter {
 public:
  errs::Error Emit(const Node& node) {
    if (node.IsScalar()) return Line(node) ? errs::Error() : error_;
    if (node.size() == 0) {
      out_ += node.IsMapping() ? "{}\n" : "[]\n";
      return {};
    }
    Block(node, 0, false);
    return error_;
  }

  std::string TakeOutput() { return std::move(out_); }

 private:
  // Writes a scalar or an empty collection followed by a newline.
  bool Line(const Node& node) {
    auto text = Inline(node);
    if (!text) return false;
    out_ += *text;
    out_ += '\n';
    return true;
  }

  std::optional<std::string> Inline(const Node& node) {
    switch (node.kind()) {
      case Kind::Null: return std::string("null");
      case Kind::Bool:
      case Kind::Int:
      case Kind::Float: return node.Text();
      case Kind::String: return Scalar(node.Text());
      case Kind::Sequence: return std::string("[]");
      case Kind::Mapping: return std::string("{}");
    }
    return std::string("null");
  }

  std::optional<std::string> Scalar(const std::string& s) {
    if (!IsValidUtf8(s)) {
      Fail();
      return std::nullopt;
    }
    return IsPlainSafe(s) ? s : DoubleQuoted(s);
  }

  void Fail() {
    if (!error_) {
      std::string where = path_.empty() ? std::string("the top level") : "\"" + path_ + "\"";
      error_ = errs::New("text at " + where + " is not valid UTF-8");
    }
  }

  static bool IsBlock(const Node& node) { return !node.IsScalar() && node.size() > 0; }

  // Writes a non-empty mapping or sequence whose lines start at column indent.
  // With continued set the first line goes right after a "- " already written.
  void Block(const Node& node, size_t indent, bool continued) {
    bool first = true;
    auto start_line = [&] {
      if (!(first && continued)) out_.append(indent, ' ');
      first = false;
    };
    if (node.IsMapping()) {
      for (const Entry& entry : node.Entries()) {
        if (error_) return;
        size_t saved = path_.size();
        path_ += (path_.empty() ? "" : ".") + entry.key;
        start_line();
        auto key = Scalar(entry.key);
        if (!key) return;
        out_ += *key;
        out_ += ':';
        if (IsBlock(entry.value)) {
          out_ += '\n';
          Block(entry.value, indent + 4, false);
        } else {
          out_ += ' ';
          if (!Line(entry.value)) return;
        }
        path_.resize(saved);
      }
      return;
    }
    size_t index = 0;
    for (const Node& item : node.Items()) {
      if (error_) return;
      size_t saved = path_.size();
      path_ += errs::Sprintf("[%d]", static_cast<int64_t>(index++));
      start_line();
      out_ += "- ";
      if (IsBlock(item)) {
        Block(item, indent + 2, true);
      } else if (!Line(item)) {
        return;
      }
      path_.resize(saved);
    }
  }

  std::string out_;
  std::string path_;
  errs::Error error_;
};

}  // namespace

bool IsPlainSafe(std::string_view s) {
  if (s.empty()) return false;
  if (ResolvePlain(s) != Kind::String) return false;
  if (IsLegacyBoolWord(s) || LooksNumeric(s) || s == "<<" || s == "=") return false;
  // Indicators that start other syntax (sequence entries, flow collections,
  // comments, anchors, aliases, tags, block scalars, quotes, directives).
  if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(s.front()) != std::string_view::npos) return false;
  if (s.starts_with("...")) return false;
  if (s.front() == ' ' || s.back() == ' ') return false;
  if (s.back() == ':' || s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) {
    return false;
  }
  return !HasSpecialCharacter(s);
}

std::expected<Node, errs::Error> Parse(std::string_view text, ParseLimits limits) {
  std::istringstream in{std::string(text)};
  TreeBuilder builder(limits);
  try {
    YAML::Parser parser(in);
    parser.HandleNextDocument(builder);  // only the first document counts
  } catch (const YAML::Exception& e) {
    return std::unexpected(errs::New(Where(e.mark) + e.msg));
  } catch (const ReadFailure& failure) {
    return std::unexpected(errs::New(failure.message));
  }
  return builder.TakeRoot();
}

std::expected<Node, errs::Error> ParseMapping(std::string_view text, ParseLimits limits) {
  auto node = Parse(text, limits);
  if (!node) return node;
  if (node->IsNull()) return Node::Mapping();
  if (!node->IsMapping()) {
    return std::unexpected(errs::Errorf("the top level is a %s, not a mapping", std::string(KindName(node->kind()))));
  }
  return node;
}

std::expected<std::string, errs::Error> Emit(const Node& node) {
  Emitter emitter;
  if (auto err = emitter.Emit(node)) return std::unexpected(err);
  return emitter.TakeOutput();
}

}  // namespace platform::yaml
