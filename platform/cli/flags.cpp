/*
 * Converts command-line text into typed values stored in variables the program reads directly, and
 * formats their defaults for help output. A definition writes the default to the variable, builds
 * a flag that captures its text form, then registers it by name and short form, so definitions and
 * merges must precede parsing. Parsing matches each spelling to a flag and hands the raw text to
 * Flag::Set, which converts it by type, writes through the bound pointer and raises Changed. Typed
 * getters read through the same pointer, and merged sets share flag objects, so a value parsed
 * through one set shows in the others.
 */
#include "platform/cli/flags.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <stdexcept>

#include "platform/errors/format.h"

namespace platform::cli {

namespace errs = platform::errors;

namespace {

// Matches whole spellings only, so an empty value, "yes" or "tRUE" is an error rather than false.
std::expected<bool, Error> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return std::unexpected(errs::New("not true or false"));
}

// Decimal integers with an optional sign, within the range of int.
std::expected<int, Error> ParseInt(std::string_view s) {
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // all_of is true for an empty range, so the separate empty test is what rejects "" and a lone
  // sign.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::unexpected(errs::New("not a whole number"));
  }
  long long value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Stopping here keeps a long digit string from overflowing value. The limit is one above
    // INT_MAX because that is the magnitude of INT_MIN: with a 32-bit int, "-2147483648" passes
    // here and is negated into range, while "2147483648" is turned down by the check below.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) {
    return std::unexpected(errs::New("number out of range"));
  }
  return static_cast<int>(value);
}

// The unit's length in nanoseconds, or 0 for an unknown unit.
long double UnitNanos(std::string_view unit) {
  if (unit == "ns") return 1;
  // The micro sign (U+00B5) and the Greek letter mu (U+03BC) look alike but are different
  // characters, so both are accepted.
  if (unit == "us" || unit == "\u00b5s" || unit == "\u03bcs") return 1e3L;
  if (unit == "ms") return 1e6L;
  if (unit == "s") return 1e9L;
  if (unit == "m") return 60e9L;
  if (unit == "h") return 3600e9L;
  return 0;
}

// Writes a list in the quoting SplitListValue reads, plus surrounding brackets that SplitListValue
// does not strip. The items a and b,c become [a,"b,c"]. An empty list and a list holding one empty
// string both give "[]".
std::string JoinListValue(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    const std::string& item = items[i];
    if (item.find_first_of(",\"") == std::string::npos) {
      out += item;
      continue;
    }
    out += '"';
    for (char c : item) {
      // A quote inside a quoted item is doubled, which SplitListValue reads back as one quote.
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

// Decides whether help leaves the default out. It compares text, so these literals must stay equal
// to what Flag::ValueString produces for each type's zero value.
bool IsZeroDefault(const Flag& f) {
  switch (f.Type()) {
    case FlagType::Bool: return f.DefValue() == "false";
    case FlagType::Int: return f.DefValue() == "0";
    case FlagType::String: return f.DefValue().empty();
    case FlagType::StringSlice: return f.DefValue() == "[]";
    case FlagType::Duration: return f.DefValue() == "0s";
  }
  return true;
}

// The placeholder shown after the flag name ("int", "string", or a name the
// usage text marks with back quotes) and the usage text without the quotes.
std::pair<std::string, std::string> UnquoteUsage(const Flag& f) {
  const std::string& usage = f.Usage();
  size_t open = usage.find('`');
  if (open != std::string::npos) {
    // A back quote without a partner is ordinary text, and the usage is then returned unchanged.
    // With a pair, "use `file` here" yields the placeholder file and the text "use file here".
    size_t close = usage.find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = usage.substr(open + 1, close - open - 1);
      std::string text = usage.substr(0, open) + name + usage.substr(close + 1);
      return {name, text};
    }
  }
  // A boolean needs no value on the command line, so it gets no placeholder unless its usage text
  // marks one.
  return {f.IsBool() ? "" : f.TypeName(), usage};
}

std::string FlagDisplayName(const Flag& f) {
  if (!f.Shorthand().empty()) return "-" + f.Shorthand() + ", --" + f.Name();
  return "--" + f.Name();
}

}  // namespace

// Sums number times unit over the whole text, applying the sign once at the end: "1h30m" is 1 *
// 3600e9 + 30 * 60e9 = 5.4e12 nanoseconds. Units may come in any order and may repeat.
std::expected<Duration, Error> ParseDuration(std::string_view text) {
  const std::string_view original = text;
  // Errors quote the text as given, sign included, because text itself is consumed as parsing
  // advances.
  auto invalid = [&] { return std::unexpected(errs::Errorf("time: invalid duration %q", original)); };
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Tested after the sign is removed, so "-0" and "+0" also work. In the loop a bare zero would
  // fail for want of a unit.
  if (text == "0") return Duration::zero();
  if (text.empty()) return invalid();
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  long double total = 0;
  while (!text.empty()) {
    std::size_t i = 0;
    long double number = 0;
    bool digits = false;
    while (i < text.size() && isDigit(text[i])) number = number * 10 + (text[i++] - '0'), digits = true;
    if (i < text.size() && text[i] == '.') {
      ++i;
      // The first fractional digit weighs a tenth and each later one a tenth of the one before, so
      // "1.25" builds up as 1 + 2 * 0.1 + 5 * 0.01.
      long double scale = 0.1L;
      while (i < text.size() && isDigit(text[i])) number += (text[i++] - '0') * scale, scale /= 10, digits = true;
    }
    // Catches text with no digit on either side of the point, such as "abc" or ".s"; "1.s" and
    // ".5s" are accepted.
    if (!digits) return invalid();
    // The unit runs up to the next digit or point, so a space becomes part of it and "1 h" fails
    // with the unknown unit " h".
    std::size_t unitEnd = i;
    while (unitEnd < text.size() && text[unitEnd] != '.' && !isDigit(text[unitEnd])) ++unitEnd;
    std::string_view unit = text.substr(i, unitEnd - i);
    if (unit.empty()) return std::unexpected(errs::Errorf("time: missing unit in duration %q", original));
    long double nanos = UnitNanos(unit);
    if (nanos == 0) return std::unexpected(errs::Errorf("time: unknown unit %q in duration %q", unit, original));
    total += number * nanos;
    // Checked after every term, so an excessive total is refused before the conversion to a 64-bit
    // count below.
    if (total > static_cast<long double>(INT64_MAX)) return invalid();
    text.remove_prefix(unitEnd);
  }
  // The conversion drops any fraction of a nanosecond: "1.5ns" becomes 1. Negating afterwards
  // makes "-1.5ns" become -1.
  auto count = static_cast<std::int64_t>(total);
  return Duration(negative ? -count : count);
}

// Walks the text once, with quoted telling whether a comma is a separator or part of the item. For
// a,"b,c" the first comma ends a, the quote opens at the start of the next item, and the second
// comma is kept, giving a and b,c.
std::vector<std::string> SplitListValue(std::string_view value) {
  std::vector<std::string> items;
  // Without this return the final push would turn an empty value into a list of one empty string.
  if (value.empty()) return items;
  std::string current;
  bool quoted = false;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (quoted) {
      if (c == '"') {
        // Looks one character ahead: a doubled quote is a literal quote, a single one closes the
        // quoted stretch. The extra increment skips the second of the pair.
        if (i + 1 < value.size() && value[i + 1] == '"') {
          current += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        current += c;
      }
    } else if (c == '"' && current.empty()) {
      // A quote opens quoting only while the item is still empty; later in an unquoted item it is
      // plain text, so a"b stays as written.
      quoted = true;
    } else if (c == ',') {
      items.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before collecting the next
      // item.
      current.clear();
    } else {
      current += c;
    }
  }
  // The last item has no comma after it and is added here, so "a," gives a and an empty item.
  items.push_back(std::move(current));
  return items;
}

// ---- Flag ----

Flag::Flag(std::string name, std::string shorthand, std::string usage, Target target)
    : name_(std::move(name)), shorthand_(std::move(shorthand)), usage_(std::move(usage)), target_(target) {
  // Reads the bound variable, which must already hold the default. This stays in the body because
  // def_value_ is declared before target_, and an initializer for it would run before target_ is
  // set.
  def_value_ = ValueString();
}

FlagType Flag::Type() const {
  // The indices follow the order of the alternatives in Flag::Target. Changing that order without
  // changing these cases would make every std::get chosen by Type() throw.
  switch (target_.index()) {
    case 0: return FlagType::Bool;
    case 1: return FlagType::Int;
    case 2: return FlagType::String;
    case 3: return FlagType::StringSlice;
    default: return FlagType::Duration;
  }
}

// These names serve as usage placeholders and appear in the getters' type errors.
std::string Flag::TypeName() const {
  switch (Type()) {
    case FlagType::Bool: return "bool";
    case FlagType::Int: return "int";
    case FlagType::String: return "string";
    case FlagType::StringSlice: return "strings";
    case FlagType::Duration: return "duration";
  }
  return "";
}

std::string Flag::ValueString() const {
  switch (Type()) {
    case FlagType::Bool: return *std::get<bool*>(target_) ? "true" : "false";
    case FlagType::Int: return std::to_string(*std::get<int*>(target_));
    case FlagType::String: return *std::get<std::string*>(target_);
    case FlagType::StringSlice: return JoinListValue(*std::get<std::vector<std::string>*>(target_));
    case FlagType::Duration: return errs::FormatDuration(*std::get<Duration*>(target_));
  }
  return "";
}

// Values that can fail to parse go into a temporary first, so an early return touches neither the
// bound variable nor Changed.
Error Flag::Set(std::string_view value) {
  switch (Type()) {
    case FlagType::Bool: {
      auto v = ParseBool(value);
      if (!v) return v.error();
      *std::get<bool*>(target_) = *v;
      break;
    }
    case FlagType::Int: {
      auto v = ParseInt(value);
      if (!v) return v.error();
      *std::get<int*>(target_) = *v;
      break;
    }
    case FlagType::String:
      *std::get<std::string*>(target_) = std::string(value);
      break;
    case FlagType::StringSlice: {
      // An empty value yields no items, so given first it clears the default and leaves an empty
      // list.
      auto items = SplitListValue(value);
      auto* list = std::get<std::vector<std::string>*>(target_);
      // The first use replaces the default; later uses add to it.
      if (!Changed) list->clear();
      list->insert(list->end(), items.begin(), items.end());
      break;
    }
    case FlagType::Duration: {
      auto v = ParseDuration(value);
      if (!v) return v.error();
      *std::get<Duration*>(target_) = *v;
      break;
    }
  }
  // Raised only after the value is stored, since the list case above reads it to recognise the
  // first use. With the default [x], setting "a" and then "b,c" ends as [a,b,c].
  Changed = true;
  return {};
}

// ---- FlagSet: definitions ----

Flag* FlagSet::Define(std::shared_ptr<Flag> flag) {
  // These checks throw because AddFlag, meant also for merging, would silently skip a duplicate
  // name or drop a taken short form.
  if (flag->Name().empty()) throw std::logic_error("flag defined without a name");
  if (Lookup(flag->Name())) {
    throw std::logic_error("flag redefined: " + flag->Name());
  }
  // Must precede the lookup below, which examines only the first character of the short form.
  if (flag->Shorthand().size() > 1) {
    throw std::logic_error("flag shorthand is more than one character: " + flag->Shorthand());
  }
  if (!flag->Shorthand().empty() && ShorthandLookup(flag->Shorthand()[0])) {
    throw std::logic_error("unable to redefine shorthand '" + flag->Shorthand() + "' for flag " + flag->Name());
  }
  AddFlag(flag);
  return flag.get();
}

Flag* FlagSet::BoolVar(bool* p, std::string name, bool value, std::string usage) {
  return BoolVarP(p, std::move(name), "", value, std::move(usage));
}
Flag* FlagSet::BoolVarP(bool* p, std::string name, std::string shorthand, bool value, std::string usage) {
  *p = value;
  // The constructor takes the default text from *p, so the assignment has to come first. The other
  // definitions on caller storage keep the same order.
  return Define(std::make_shared<Flag>(std::move(name), std::move(shorthand), std::move(usage), p));
}
Flag* FlagSet::IntVar(int* p, std::string name, int value, std::string usage) {
  return IntVarP(p, std::move(name), "", value, std::move(usage));
}
Flag* FlagSet::IntVarP(int* p, std::string name, std::string shorthand, int value, std::string usage) {
  *p = value;
  return Define(std::make_shared<Flag>(std::move(name), std::move(shorthand), std::move(usage), p));
}
Flag* FlagSet::StringVar(std::string* p, std::string name, std::string value, std::string usage) {
  return StringVarP(p, std::move(name), "", std::move(value), std::move(usage));
}
Flag* FlagSet::StringVarP(std::string* p, std::string name, std::string shorthand, std::string value,
                          std::string usage) {
  *p = std::move(value);
  return Define(std::make_shared<Flag>(std::move(name), std::move(shorthand), std::move(usage), p));
}
Flag* FlagSet::StringSliceVar(std::vector<std::string>* p, std::string name, std::vector<std::string> value,
                              std::string usage) {
  return StringSliceVarP(p, std::move(name), "", std::move(value), std::move(usage));
}
Flag* FlagSet::StringSliceVarP(std::vector<std::string>* p, std::string name, std::string shorthand,
                               std::vector<std::string> value, std::string usage) {
  *p = std::move(value);
  return Define(std::make_shared<Flag>(std::move(name), std::move(shorthand), std::move(usage), p));
}

Flag* FlagSet::DurationVar(Duration* p, std::string name, Duration value, std::string usage) {
  *p = value;
  return Define(std::make_shared<Flag>(std::move(name), "", std::move(usage), p));
}

bool* FlagSet::Bool(std::string name, bool value, std::string usage) {
  return BoolP(std::move(name), "", value, std::move(usage));
}
bool* FlagSet::BoolP(std::string name, std::string shorthand, bool value, std::string usage) {
  auto storage = std::make_shared<bool>(value);
  auto flag = std::make_shared<Flag>(std::move(name), std::move(shorthand), std::move(usage), storage.get());
  // The flag holds a share of the storage, so the returned pointer stays valid as long as the flag
  // does, including when only a merged set still refers to it. The other set-owned definitions
  // work the same way.
  flag->owned_ = storage;
  Define(flag);
  return storage.get();
}
int* FlagSet::IntP(std::string name, std::string shorthand, int value, std::string usage) {
  auto storage = std::make_shared<int>(value);
  auto flag = std::make_shared<Flag>(std::move(name), std::move(shorthand), std::move(usage), storage.get());
  flag->owned_ = storage;
  Define(flag);
  return storage.get();
}
std::string* FlagSet::StringP(std::string name, std::string shorthand, std::string value, std::string usage) {
  auto storage = std::make_shared<std::string>(std::move(value));
  auto flag = std::make_shared<Flag>(std::move(name), std::move(shorthand), std::move(usage), storage.get());
  flag->owned_ = storage;
  Define(flag);
  return storage.get();
}
std::vector<std::string>* FlagSet::StringSliceP(std::string name, std::string shorthand,
                                                std::vector<std::string> value, std::string usage) {
  auto storage = std::make_shared<std::vector<std::string>>(std::move(value));
  auto flag = std::make_shared<Flag>(std::move(name), std::move(shorthand), std::move(usage), storage.get());
  flag->owned_ = storage;
  Define(flag);
  return storage.get();
}

bool FlagSet::AddFlag(std::shared_ptr<Flag> flag) {
  // The first flag added under a name wins, so the order in which sets are merged decides which
  // definition is used.
  if (Lookup(flag->Name())) return false;
  if (!flag->Shorthand().empty() && !ShorthandLookup(flag->Shorthand()[0])) {
    shorthands_.emplace_back(flag->Shorthand()[0], flag.get());
  }
  // Moved last, because the short-form entry above needs the raw pointer. The share kept here is
  // what keeps that pointer valid.
  flags_.push_back(std::move(flag));
  return true;
}

void FlagSet::AddFlagSet(const FlagSet& other, const std::function<bool(const Flag&)>& keep) {
  for (const auto& f : other.flags_) {
    // Copying the shared pointer adds the same flag object, not a duplicate. Name clashes are
    // skipped without notice because the result is ignored.
    if (!keep || keep(*f)) AddFlag(f);
  }
}

// ---- FlagSet: lookups ----

Flag* FlagSet::Lookup(std::string_view name) const {
  // Names are matched exactly and without leading dashes; Parse strips those first.
  for (const auto& f : flags_) {
    if (f->Name() == name) return f.get();
  }
  return nullptr;
}

Flag* FlagSet::ShorthandLookup(char c) const {
  for (const auto& [ch, flag] : shorthands_) {
    if (ch == c) return flag;
  }
  return nullptr;
}

bool FlagSet::Changed(std::string_view name) const {
  Flag* f = Lookup(name);
  // An unknown name reads as not given instead of failing.
  return f && f->Changed;
}

bool FlagSet::MarkHidden(std::string_view name) {
  Flag* f = Lookup(name);
  if (!f) return false;
  f->Hidden = true;
  return true;
}

namespace {
// Backs all the typed getters. The caller must pass a T and a type that belong together, as the
// type test is what guarantees that std::get finds the matching pointer. A mismatch with the flag
// comes back as an error instead of an exception.
template <class T>
std::expected<T, Error> TypedValue(const FlagSet& set, std::string_view name, FlagType type,
                                   std::string_view type_name) {
  Flag* f = set.Lookup(name);
  if (!f) return std::unexpected(errs::Errorf("flag accessed but not defined: %s", name));
  if (f->Type() != type) {
    return std::unexpected(
        errs::Errorf("trying to get %s value of flag of type %s", type_name, f->TypeName()));
  }
  if constexpr (std::is_same_v<T, bool>) {
    return *std::get<bool*>(f->BoundTarget());
  } else if constexpr (std::is_same_v<T, int>) {
    return *std::get<int*>(f->BoundTarget());
  } else if constexpr (std::is_same_v<T, std::string>) {
    return *std::get<std::string*>(f->BoundTarget());
  } else if constexpr (std::is_same_v<T, Duration>) {
    return *std::get<Duration*>(f->BoundTarget());
  } else {
    return *std::get<std::vector<std::string>*>(f->BoundTarget());
  }
}
}  // namespace

std::expected<bool, Error> FlagSet::GetBool(std::string_view name) const {
  return TypedValue<bool>(*this, name, FlagType::Bool, "bool");
}
std::expected<int, Error> FlagSet::GetInt(std::string_view name) const {
  return TypedValue<int>(*this, name, FlagType::Int, "int");
}
std::expected<std::string, Error> FlagSet::GetString(std::string_view name) const {
  return TypedValue<std::string>(*this, name, FlagType::String, "string");
}
std::expected<std::vector<std::string>, Error> FlagSet::GetStringSlice(std::string_view name) const {
  return TypedValue<std::vector<std::string>>(*this, name, FlagType::StringSlice, "strings");
}
std::expected<Duration, Error> FlagSet::GetDuration(std::string_view name) const {
  return TypedValue<Duration>(*this, name, FlagType::Duration, "duration");
}

std::vector<Flag*> FlagSet::All() const {
  std::vector<Flag*> out;
  out.reserve(flags_.size());
  // The pointers are borrowed: they stay valid only while some set or other owner holds the flags.
  for (const auto& f : flags_) out.push_back(f.get());
  return out;
}

std::vector<Flag*> FlagSet::Sorted() const {
  auto out = All();
  std::stable_sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->Name() < b->Name(); });
  return out;
}

FlagUsageParts UsageParts(const Flag& f) {
  auto [placeholder, usage] = UnquoteUsage(f);
  // A zero default adds nothing for the reader, so only other values get a suffix. String defaults
  // are quoted, so k3d shows as (default "k3d").
  if (!IsZeroDefault(f)) {
    std::string shown = f.Type() == FlagType::String ? errs::Quote(f.DefValue()) : f.DefValue();
    std::string suffix = "(default " + shown + ")";
    // Some usage texts already name their default; don't say it twice.
    if (!usage.ends_with(suffix)) usage += " " + suffix;
  }
  return {std::move(placeholder), std::move(usage)};
}

bool FlagSet::HasAvailableFlags() const {
  return std::any_of(flags_.begin(), flags_.end(), [](const auto& f) { return !f->Hidden; });
}

// Works in two passes, since the description column depends on the widest head among the visible
// flags.
std::string FlagSet::FlagUsages() const {
  struct Line {
    std::string head;
    std::string usage;
  };
  std::vector<Line> lines;
  size_t width = 0;
  for (Flag* f : Sorted()) {
    // Skipped before the width is measured, so a hidden flag with a long name does not push the
    // descriptions to the right.
    if (f->Hidden) continue;
    Line line;
    // Six spaces fill the place of "  -n, ", so long names line up whether or not a flag has a
    // short form.
    line.head = f->Shorthand().empty() ? "      --" + f->Name() : "  -" + f->Shorthand() + ", --" + f->Name();
    FlagUsageParts parts = UsageParts(*f);
    if (!parts.placeholder.empty()) line.head += " " + parts.placeholder;
    line.usage = std::move(parts.usage);
    width = std::max(width, line.head.size());
    lines.push_back(std::move(line));
  }
  std::string out;
  for (const auto& line : lines) {
    out += line.head;
    // The widest head is followed by three spaces and shorter ones by more. With a width of 17, a
    // head of 12 characters gets 17 - 12 + 3 = 8.
    out.append(width - line.head.size() + 3, ' ');
    out += line.usage;
    out += '\n';
  }
  return out;
}

// ---- FlagSet: parsing ----

Error FlagSet::Parse(const std::vector<std::string>& args, std::vector<std::string>* positional,
                     int* args_len_at_dash) const {
  // Adds the rejected value and the flag's display name to the bare parse error from Flag::Set.
  auto set = [](Flag* flag, std::string_view value) -> Error {
    if (auto err = flag->Set(value)) {
      return errs::Errorf("invalid argument %q for %q flag: %v", value, FlagDisplayName(*flag), err);
    }
    return {};
  };

  // Index of the next unread argument. Each args[i++] consumes one, which is how a flag takes its
  // value from the argument after it. Parsing stops at the first error, leaving flags already set
  // and arguments already collected as they are.
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i++];
    // An empty argument and a lone "-" count as positional.
    if (arg.size() < 2 || arg[0] != '-') {
      positional->push_back(arg);
      continue;
    }
    if (arg == "--") {
      // Recorded before the rest is appended: starting from an empty list, "a -- b c" stores 1 and
      // collects a, b and c.
      if (args_len_at_dash) *args_len_at_dash = static_cast<int>(positional->size());
      positional->insert(positional->end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      return {};
    }
    if (arg[1] == '-') {
      std::string_view body = std::string_view(arg).substr(2);
      if (body.empty() || body[0] == '-' || body[0] == '=') return errs::Errorf("bad flag syntax: %s", arg);
      size_t eq = body.find('=');
      // With no "=", eq is npos and substr takes the whole body.
      std::string_view name = body.substr(0, eq);
      Flag* flag = Lookup(name);
      if (!flag) return errs::Make<UnknownFlagError>(std::string(name), '\0', arg);
      std::string value;
      if (eq != std::string_view::npos) {
        // Only the first "=" separates, so "--set=a=b" gives the value a=b, and "--name=" gives an
        // explicit empty value.
        value = body.substr(eq + 1);
      } else if (flag->IsBool()) {
        // A boolean does not take the next argument, so in "--verbose false" the word false
        // becomes positional; "--verbose=false" is needed to turn it off.
        value = "true";
      } else if (i < args.size()) {
        // The next argument is taken whatever it looks like, even when it begins with a dash.
        value = args[i++];
      } else {
        return errs::Errorf("flag needs an argument: %s", arg);
      }
      if (auto err = set(flag, value)) return err;
      continue;
    }
    // One or more short forms: "-v", "-vf", "-n3", "-n=3", "-n 3".
    std::string_view shorts = std::string_view(arg).substr(1);
    // Each pass handles one letter. A boolean removes just itself, while a flag that takes a value
    // uses up the rest and ends the loop: "-vn3" with a boolean v sets v to true, then n to 3.
    while (!shorts.empty()) {
      char c = shorts[0];
      Flag* flag = ShorthandLookup(c);
      if (!flag) return errs::Make<UnknownFlagError>(std::string(), c, arg);
      std::string value;
      // Tested before the boolean case so that "-v=false" reaches the flag as false rather than as
      // a run of letters.
      if (shorts.size() > 2 && shorts[1] == '=') {
        value = shorts.substr(2);
        shorts = {};
      } else if (flag->IsBool()) {
        value = "true";
        shorts.remove_prefix(1);
      } else if (shorts.size() > 1) {
        value = shorts.substr(1);
        shorts = {};
      } else if (i < args.size()) {
        value = args[i++];
        shorts = {};
      } else {
        return errs::Errorf("flag needs an argument: '%s' in %s", std::string(1, c), arg);
      }
      if (auto err = set(flag, value)) return err;
    }
  }
  return {};
}

std::string UnknownFlagError::Message() const {
  // An empty Name marks the short form. Parse rejects an empty long name as bad syntax earlier, so
  // the two cases stay distinct.
  if (!Name.empty()) return "unknown flag: --" + Name;
  return errs::Sprintf("unknown shorthand flag: '%s' in %s", std::string(1, Shorthand), Arg);
}

}  // namespace platform::cli
