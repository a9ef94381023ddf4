#include "platform/yaml/codec.h"

#include <yaml-cpp/anchor.h>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/errors/format.h"
#include "platform/unicode/utf8.h"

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

constexpr std::string_view kNestedTooDeeply = "document is nested too deeply";

// yaml-cpp turns the escapes \N and \_ into the single bytes 0x85 and 0xA0
// rather than the UTF-8 of U+0085 and U+00A0 (its \L and \P are right). In
// text that is otherwise UTF-8 such a byte stands alone; give it its proper
// two-byte form, so the value is valid UTF-8 and writes back as it read.
void RepairLatin1Escapes(std::string& value) {
  bool suspicious = false;
  for (char c : value) suspicious = suspicious || c == '\x85' || c == '\xa0';
  if (!suspicious) return;
  std::string fixed;
  fixed.reserve(value.size() + 8);
  std::string_view rest = value;
  while (!rest.empty()) {
    size_t len = unicode::Utf8SequenceLength(rest);
    if (len == 0 && (rest[0] == '\x85' || rest[0] == '\xa0')) {
      fixed += '\xc2';
      fixed += rest[0];
      len = 1;
    } else {
      if (len == 0) len = 1;
      fixed.append(rest.substr(0, len));
    }
    rest.remove_prefix(len);
  }
  value = std::move(fixed);
}

// Builds the tree from the parser's events.
//
// Aliases cost nothing in the source but are copied into our tree, so a few
// lines of nested aliases could otherwise ask for billions of nodes. Each
// anchored node's expanded size is known when it ends, so an alias is charged
// against the limit before it is copied.
// What a value costs against the limits: values in it and bytes of its text.
struct Cost {
  size_t values = 0;
  size_t bytes = 0;
};

class TreeBuilder final : public YAML::EventHandler {
 public:
  explicit TreeBuilder(ParseLimits limits) : limits_(limits) {}
  Node TakeRoot() { return std::move(root_); }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    if (ExpectingKey()) Fail(mark, "mapping keys must be strings, numbers or booleans");
    Charge(mark, 1, 0);
    Complete(Node::Null(), anchor, Cost{1, 0}, mark);
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) Fail(mark, "alias refers to a node that is not complete");
    Charge(mark, it->second.cost.values, it->second.cost.bytes);
    if (ExpectingKey()) {
      if (!it->second.node.IsScalar()) Fail(mark, "mapping keys must be strings, numbers or booleans");
      SetKey(it->second.node.Text(), false, mark);
      return;
    }
    Complete(it->second.node, YAML::NullAnchor, it->second.cost, mark);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& raw_value) override {
    std::string value = raw_value;
    RepairLatin1Escapes(value);
    Charge(mark, 1, value.size());
    // "!" marks a quoted or block scalar, which is always a string; so does an
    // explicit !!str. Plain scalars ("?") and other tags are typed by their text.
    bool is_string = tag == "!" || tag == kStrTag;
    if (ExpectingKey()) {
      // A key may carry an anchor that a later alias names.
      if (anchor != YAML::NullAnchor) {
        Charge(mark, 1, value.size());
        anchors_[anchor] = Anchored{is_string ? Node::String(value) : Node::Plain(value), Cost{1, value.size()}};
      }
      SetKey(value, tag == "?", mark);
      return;
    }
    size_t bytes = value.size();
    Complete(is_string ? Node::String(std::move(value)) : Node::Plain(std::move(value)), anchor, Cost{1, bytes}, mark);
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
    size_t bytes_at_start = 0;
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
    Cost cost;  // what copying it out costs
  };

  bool ExpectingKey() const { return !stack_.empty() && stack_.back().node.IsMapping() && !stack_.back().have_key; }

  void Charge(const YAML::Mark& mark, size_t nodes, size_t bytes) {
    count_ += nodes;
    bytes_ += bytes;
    if (count_ > limits_.max_values) {
      Fail(mark, errs::Sprintf("document expands to more than %d values", static_cast<uint64_t>(limits_.max_values)));
    }
    if (bytes_ > limits_.max_bytes) {
      Fail(mark,
           errs::Sprintf("document expands to more than %d bytes of text", static_cast<uint64_t>(limits_.max_bytes)));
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
    if (stack_.size() >= limits_.max_depth) Fail(mark, std::string(kNestedTooDeeply));
    Charge(mark, 1, 0);
    Frame frame;
    frame.node = std::move(node);
    frame.anchor = anchor;
    frame.mark = mark;
    frame.count_at_start = count_;
    frame.bytes_at_start = bytes_;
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
    Complete(std::move(frame.node), frame.anchor,
             Cost{count_ - frame.count_at_start + 1, bytes_ - frame.bytes_at_start}, frame.mark);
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

  void Complete(Node value, YAML::anchor_t anchor, Cost cost, const YAML::Mark& mark) {
    if (anchor != YAML::NullAnchor) {
      // The copy kept for later aliases is memory too: without this charge,
      // anchors nested inside each other would each keep a copy of
      // everything below them.
      Charge(mark, cost.values, cost.bytes);
      anchors_[anchor] = Anchored{value, cost};
    }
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
  size_t bytes_ = 0;
};

// Second look at a document that failed to parse: was a "[" or "{" left
// open? yaml-cpp notices only at the end of the input, reports the end (or
// the document's start) as the place, and may send confused events before
// that, which the tree builder refuses first. This pass builds nothing and
// refuses nothing; it follows the flow collections that start at a real
// bracket in the text and remembers which are still open when yaml-cpp
// gives up for want of a closing one.
class FlowTracker final : public YAML::EventHandler {
 public:
  explicit FlowTracker(std::string_view text) : text_(text) {}

  // The innermost bracket left open, when the parse failed for that reason.
  static std::optional<std::string> UnclosedFlow(std::string_view text) {
    FlowTracker tracker(text);
    std::istringstream in{std::string(text)};
    try {
      YAML::Parser parser(in);
      parser.HandleNextDocument(tracker);
    } catch (const YAML::Exception& e) {
      if (e.msg != YAML::ErrorMsg::END_OF_SEQ_FLOW && e.msg != YAML::ErrorMsg::END_OF_MAP_FLOW) return std::nullopt;
      for (auto it = tracker.open_.rbegin(); it != tracker.open_.rend(); ++it) {
        if (!it->bracket) continue;
        return Where(it->mark) + errs::Sprintf("unclosed flow collection (this \"%s\" has no closing \"%s\")",
                                               std::string(1, it->bracket), std::string(1, it->bracket == '[' ? ']' : '}'));
      }
    }
    return std::nullopt;
  }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value style) override {
    Push(mark, style, '[');
  }
  void OnSequenceEnd() override { Pop(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value style) override {
    Push(mark, style, '{');
  }
  void OnMapEnd() override { Pop(); }

 private:
  struct Open {
    YAML::Mark mark;
    char bracket;  // 0 for block collections and flow pairs that have no bracket of their own
  };

  void Push(const YAML::Mark& mark, YAML::EmitterStyle::value style, char bracket) {
    bool real = style == YAML::EmitterStyle::Flow && mark.pos >= 0 &&
                static_cast<size_t>(mark.pos) < text_.size() && text_[static_cast<size_t>(mark.pos)] == bracket;
    open_.push_back(Open{mark, real ? bracket : '\0'});
  }
  void Pop() {
    if (!open_.empty()) open_.pop_back();
  }

  std::string_view text_;
  std::vector<Open> open_;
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

// yaml-cpp reads an implicit key ("key: value") only when the key's text,
// quotes included, takes at most 1024 bytes; longer keys take the explicit
// form ("? key" then ": value"). A little room is left below that.
constexpr size_t kMaxImplicitKeyBytes = 1000;

// Checks before writing that the reader will take the tree back: not nested
// deeper than it allows, and no more values or bytes of text than it
// accepts. Counts the way the reader charges a document: one value per node
// and per key, the bytes of every key and scalar (a null is written "null").
class SizeCheck {
 public:
  errs::Error Check(const Node& node) {
    ParseLimits limits;
    if (!Walk(node, 1, limits)) {
      return errs::Errorf("cannot write a tree nested deeper than %d levels: it would not read back",
                          static_cast<uint64_t>(limits.max_depth));
    }
    if (values_ > limits.max_values) {
      return errs::Errorf("cannot write a tree of more than %d values: it would not read back",
                          static_cast<uint64_t>(limits.max_values));
    }
    if (bytes_ > limits.max_bytes) {
      return errs::Errorf("cannot write a tree of more than %d bytes of text: it would not read back",
                          static_cast<uint64_t>(limits.max_bytes));
    }
    return {};
  }

 private:
  // False as soon as a collection sits deeper than the limit (so the walk
  // itself never recurses past it).
  bool Walk(const Node& node, size_t depth, const ParseLimits& limits) {
    ++values_;
    if (node.IsScalar()) {
      bytes_ += node.IsNull() ? 4 : node.Text().size();
      return true;
    }
    if (depth > limits.max_depth) return false;
    for (const Node& item : node.Items()) {
      if (!Walk(item, depth + 1, limits)) return false;
    }
    for (const Entry& entry : node.Entries()) {
      ++values_;
      bytes_ += entry.key.size();
      if (!Walk(entry.value, depth + 1, limits)) return false;
    }
    return true;
  }

  size_t values_ = 0;
  size_t bytes_ = 0;
};

class Emitter {
 public:
  errs::Error Emit(const Node& node) {
    if (auto err = SizeCheck().Check(node)) return err;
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
    if (!unicode::IsValidUtf8(s)) {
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
        if (key->size() > kMaxImplicitKeyBytes) {
          // "? key", then the value after a ":" on a line of its own.
          out_ += "? ";
          out_ += *key;
          out_ += '\n';
          out_.append(indent, ' ');
        } else {
          out_ += *key;
        }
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
  std::string problem;
  try {
    YAML::Parser parser(in);
    parser.HandleNextDocument(builder);  // only the first document counts
    return builder.TakeRoot();
  } catch (const YAML::DeepRecursion& e) {
    // yaml-cpp's own depth limit (it calls the problem "bad file").
    return std::unexpected(errs::New(Where(e.mark) + std::string(kNestedTooDeeply)));
  } catch (const YAML::Exception& e) {
    problem = Where(e.mark) + e.msg;
  } catch (const ReadFailure& failure) {
    problem = failure.message;
  }
  if (auto unclosed = FlowTracker::UnclosedFlow(text)) problem = *unclosed;
  return std::unexpected(errs::New(problem));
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
