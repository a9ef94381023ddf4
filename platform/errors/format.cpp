/*
 * Expands printf-like format strings over typed arguments, in the style of Go's fmt package. One
 * left-to-right scan copies literal text, collects flags, width and precision for each verb, and
 * takes arguments in order. The verb and the argument's kind then decide the text, which is padded
 * last. A mismatch does not stop the formatting: it is written into the output as a "%!" marker.
 * Durations and quoted strings have their own functions, which the verbs share.
 */
#include "platform/errors/format.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "platform/unicode/utf8.h"

namespace platform::errors {

// The text is rendered by the caller beforehand; the type name is used only for %T and for the
// markers of bad or extra arguments.
Arg Arg::Value(std::string text, std::string type_name) {
  Arg a;
  a.kind_ = Kind::Custom;
  a.text_ = std::move(text);
  a.type_ = std::move(type_name);
  return a;
}

namespace {

struct Spec {
  bool minus = false;
  bool plus = false;
  bool zero = false;
  bool sharp = false;
  bool space = false;
  int width = -1;      // -1: none; otherwise 0..kMaxFormatWidth
  int precision = -1;  // -1: none; otherwise 0..kMaxFormatWidth
  // The verb character: one whole UTF-8 sequence, or one byte of an invalid one.
  std::string_view verb;
  // A verb of several bytes yields NUL, which matches no case in FormatOne and so ends up as a bad
  // verb.
  char verb_char() const { return verb.size() == 1 ? verb[0] : '\0'; }
};

// Characters of s: every valid UTF-8 sequence counts once, and so does every
// byte that is not part of one.
size_t RuneCount(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(unicode::Utf8CharLength(s));
    ++n;
  }
  return n;
}

// First n characters of s, never ending inside a UTF-8 sequence.
std::string_view RunePrefix(std::string_view s, size_t n) {
  size_t end = 0;
  for (size_t runes = 0; runes < n && end < s.size(); ++runes) end += unicode::Utf8CharLength(s.substr(end));
  return s.substr(0, end);
}

// A width or precision taken from a * argument: its magnitude capped at
// kMaxFormatWidth (computed without negating the smallest integer).
int ClampedMagnitude(const Arg& a, bool& negative) {
  // Expects an Int or Uint argument; star_argument lets no other kind through.
  uint64_t magnitude;
  negative = false;
  if (a.kind() == Arg::Kind::Uint) {
    magnitude = a.uint_value();
  } else {
    int64_t v = a.int_value();
    negative = v < 0;
    magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  }
  // Capped while still 64 bits wide, so the cast to int cannot overflow.
  return static_cast<int>(std::min<uint64_t>(magnitude, kMaxFormatWidth));
}

// Appends body to out, filled up to the width, which counts characters and not bytes. A longer
// body is not cut.
void Pad(std::string& out, std::string_view body, const Spec& spec, bool numeric) {
  size_t len = RuneCount(body);
  if (spec.width < 0 || len >= static_cast<size_t>(spec.width)) {
    out += body;
    return;
  }
  size_t fill = static_cast<size_t>(spec.width) - len;
  // Left alignment is tested first and so overrides zero padding.
  if (spec.minus) {
    out += body;
    out.append(fill, ' ');
  } else if (spec.zero && numeric) {
    // Zero padding goes after the sign.
    size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
    // With width 6 and the zero flag, "-42" becomes "-", three zeros and "42", that is "-00042".
    out += body.substr(0, sign);
    out.append(fill, '0');
    out += body.substr(sign);
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

std::string FloatText(double v, int precision, char verb) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (verb == 'v' || (verb == 'g' && precision < 0)) {
    char buf[64];
    // Without a format or precision, to_chars writes the shortest text that reads back as the same
    // value: 0.1 gives "0.1" and 100000.0 gives "1e+05".
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
  }
  int p = precision < 0 ? 6 : precision;
  const char* pattern = verb == 'e' ? "%.*e" : verb == 'g' ? "%.*g" : "%.*f";
  // Up to 309 integer digits plus the precision: size the buffer to fit.
  int needed = std::snprintf(nullptr, 0, pattern, p, v);
  if (needed < 0) return "%!(BADFLOAT)";
  // The extra byte is for the terminating NUL that snprintf writes; the resize below removes it
  // again.
  std::string out(static_cast<size_t>(needed) + 1, '\0');
  std::snprintf(out.data(), out.size(), pattern, p, v);
  out.resize(static_cast<size_t>(needed));
  return out;
}

std::string ListText(const std::vector<std::string>& list) {
  std::string s = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) s += ' ';
    s += list[i];
  }
  return s + "]";
}

std::string TypeOf(const Arg& a) {
  switch (a.kind()) {
    case Arg::Kind::String: return "string";
    case Arg::Kind::Int: return "int";
    case Arg::Kind::Uint: return "uint";
    case Arg::Kind::Float: return "float";
    case Arg::Kind::Bool: return "bool";
    case Arg::Kind::Err: return a.error() ? a.error().TypeName() : "<nil>";
    case Arg::Kind::Dur: return "time.Duration";
    case Arg::Kind::StringList: return "[]string";
    case Arg::Kind::Custom: return a.type_name();
  }
  return "?";
}

// The default (%v) text of an argument.
std::string DefaultText(const Arg& a) {
  switch (a.kind()) {
    case Arg::Kind::String: return a.text();
    case Arg::Kind::Int: return std::to_string(a.int_value());
    case Arg::Kind::Uint: return std::to_string(a.uint_value());
    case Arg::Kind::Float: return FloatText(a.float_value(), -1, 'v');
    case Arg::Kind::Bool: return a.int_value() ? "true" : "false";
    case Arg::Kind::Err: return a.error() ? a.error().Message() : "<nil>";
    case Arg::Kind::Dur: return FormatDuration(Duration(a.int_value()));
    case Arg::Kind::StringList: return ListText(a.list());
    case Arg::Kind::Custom: return a.text();
  }
  return {};
}

// Names the verb, the argument's type and its value, so %d with the string "abc" gives
// "%!d(string=abc)". An empty error has no type to show and gives "(<nil>)".
std::string BadVerb(std::string_view verb, const Arg& a) {
  std::string head = "%!" + std::string(verb);
  if (a.kind() == Arg::Kind::Err && !a.error()) return head + "(<nil>)";
  return head + "(" + TypeOf(a) + "=" + DefaultText(a) + ")";
}

// Converts the magnitude first and adds the sign last, so that precision zeros land between them:
// -7 with precision 4 becomes "-0007".
std::string IntText(const Arg& a, const Spec& spec, int base) {
  std::string digits;
  bool negative = false;
  char buf[72];
  if (a.kind() == Arg::Kind::Uint) {
    auto r = std::to_chars(buf, buf + sizeof buf, a.uint_value(), base);
    digits.assign(buf, r.ptr);
  } else {
    int64_t v = a.int_value();
    negative = v < 0;
    // Unsigned subtraction wraps to the magnitude and also works for the smallest int64, whose
    // positive value does not fit in int64.
    uint64_t mag = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    auto r = std::to_chars(buf, buf + sizeof buf, mag, base);
    digits.assign(buf, r.ptr);
  }
  if (spec.precision >= 0 && digits.size() < static_cast<size_t>(spec.precision)) {
    digits.insert(0, static_cast<size_t>(spec.precision) - digits.size(), '0');
  }
  if (negative) return "-" + digits;
  // A plus flag takes precedence over a space flag.
  if (spec.plus) return "+" + digits;
  if (spec.space) return " " + digits;
  return digits;
}

std::string HexOfText(std::string_view s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Taken as unsigned char, since a negative char would index outside the digit table.
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Builds the text for one verb and argument. The numeric flag tells Pad whether zeros may fill the
// width; markers for a bad verb leave it false and are padded with spaces.
void FormatOne(std::string& out, const Spec& spec, const Arg& a, Error* wrapped, bool& wrapped_taken) {
  std::string body;
  bool numeric = false;
  using K = Arg::Kind;
  switch (spec.verb_char()) {
    case 'T':
      body = TypeOf(a);
      break;
    case 'w':
      // %w needs a real error; an empty one is reported like a wrong type and does not become the
      // cause.
      if (a.kind() != K::Err || !a.error()) {
        body = BadVerb("w", a);
        break;
      }
      // Only the first valid %w in a format supplies the cause. Later ones still print their
      // message, and wrapped may be null when the caller wants only text.
      if (wrapped && !wrapped_taken) {
        *wrapped = a.error();
        wrapped_taken = true;
      }
      body = a.error().Message();
      break;
    case 'v':
    case 's':
      // %s refuses plain numbers and booleans, but a duration passes and prints as with %v.
      if (spec.verb_char() == 's' && (a.kind() == K::Int || a.kind() == K::Uint || a.kind() == K::Bool || a.kind() == K::Float)) {
        body = BadVerb("s", a);
        break;
      }
      if (a.kind() == K::Float && spec.verb_char() == 'v') {
        // A precision switches %v from the shortest form to significant digits: 3.14159 with %.3v
        // gives "3.14".
        body = FloatText(a.float_value(), spec.precision, spec.precision >= 0 ? 'g' : 'v');
        numeric = true;
        break;
      }
      if (a.kind() == K::Int || a.kind() == K::Uint) {
        body = IntText(a, spec, 10);
        numeric = true;
        break;
      }
      body = DefaultText(a);
      // For text, precision is a maximum number of characters. Lists, booleans and durations
      // ignore it.
      if (spec.precision >= 0 && (a.kind() == K::String || a.kind() == K::Err || a.kind() == K::Custom)) {
        body = std::string(RunePrefix(body, static_cast<size_t>(spec.precision)));
      }
      break;
    case 'd':
      if (a.kind() == K::Int || a.kind() == K::Uint) {
        body = IntText(a, spec, 10);
        numeric = true;
      } else if (a.kind() == K::Dur) {
        // %d shows a duration as its raw nanosecond count, so 1.5 s prints as 1500000000.
        body = std::to_string(a.int_value());
        numeric = true;
      } else {
        body = BadVerb("d", a);
      }
      break;
    case 'x':
    case 'X':
      if (a.kind() == K::Int || a.kind() == K::Uint) {
        // Negative numbers keep sign and magnitude instead of two's complement: -255 gives "-ff".
        body = IntText(a, spec, 16);
        numeric = true;
      } else if (a.kind() == K::String) {
        body = HexOfText(a.text());
      } else {
        body = BadVerb(spec.verb, a);
      }
      if (spec.verb_char() == 'X') {
        for (char& c : body) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'g':
      if (a.kind() == K::Float) {
        body = FloatText(a.float_value(), spec.precision, spec.verb_char() == 'F' ? 'f' : spec.verb_char());
        if (spec.plus && a.float_value() >= 0) body = "+" + body;
        numeric = true;
      } else {
        body = BadVerb(spec.verb, a);
      }
      break;
    case 'q':
      if (a.kind() == K::String || a.kind() == K::Custom) {
        body = Quote(a.text());
      } else if (a.kind() == K::Err && a.error()) {
        body = Quote(a.error().Message());
      } else if (a.kind() == K::StringList) {
        // Each element is quoted separately, so one that contains spaces can still be told from
        // two elements.
        body = "[";
        for (size_t i = 0; i < a.list().size(); ++i) {
          if (i) body += ' ';
          body += Quote(a.list()[i]);
        }
        body += "]";
      } else {
        body = BadVerb("q", a);
      }
      break;
    case 't':
      body = a.kind() == K::Bool ? DefaultText(a) : BadVerb("t", a);
      break;
    default:
      body = BadVerb(spec.verb, a);
      break;
  }
  Pad(out, body, spec, numeric);
}

}  // namespace

std::string FormatArgs(std::string_view format, std::initializer_list<Arg> args, Error* wrapped) {
  std::string out;
  out.reserve(format.size() + 16);
  // Shared by the verbs and the * arguments, so "%*d" takes the width first and then the value.
  const Arg* next = args.begin();
  bool wrapped_taken = false;
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      size_t end = format.find('%', i);
      if (end == std::string_view::npos) end = format.size();
      out.append(format.substr(i, end - i));
      i = end;
      continue;
    }
    ++i;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec spec;
    // Flags may come in any order and repeat. A leading 0 is taken here, so "%05d" means zero
    // padding with width 5.
    for (; i < format.size(); ++i) {
      char f = format[i];
      if (f == '-') spec.minus = true;
      else if (f == '+') spec.plus = true;
      else if (f == '0') spec.zero = true;
      else if (f == '#') spec.sharp = true;
      else if (f == ' ') spec.space = true;
      else break;
    }
    // Digits of a width or precision, capped at kMaxFormatWidth (the digits
    // are all consumed, however many there are).
    auto read_digits = [&]() {
      // Stays -1 when there are no digits, which keeps "no width" apart from a width of 0.
      int n = -1;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        int digit = format[i] - '0';
        // The limit is compared before multiplying, so a long run of digits cannot overflow int;
        // once at the cap, n stays there.
        n = n < 0 ? digit : (n > (kMaxFormatWidth - digit) / 10 ? kMaxFormatWidth : n * 10 + digit);
        ++i;
      }
      return n;
    };
    // A * takes the next argument, which must be an integer; another kind is
    // consumed and reported, as is a missing one.
    auto star_argument = [&](const char* bad) -> const Arg* {
      ++i;
      if (next == args.end()) {
        out += bad;
        return nullptr;
      }
      const Arg* a = next++;
      if (a->kind() == Arg::Kind::Int || a->kind() == Arg::Kind::Uint) return a;
      out += bad;
      return nullptr;
    };
    if (i < format.size() && format[i] == '*') {
      // After a bad or missing width the verb is still formatted, just without a width.
      if (const Arg* a = star_argument("%!(BADWIDTH)")) {
        bool negative = false;
        spec.width = ClampedMagnitude(*a, negative);
        // A negative width pads on the right.
        if (negative) spec.minus = true;
      }
    } else {
      spec.width = read_digits();
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (i < format.size() && format[i] == '*') {
        if (const Arg* a = star_argument("%!(BADPREC)")) {
          bool negative = false;
          int p = ClampedMagnitude(*a, negative);
          // A negative precision means none at all.
          spec.precision = negative ? -1 : p;
          if (negative) out += "%!(BADPREC)";
        }
      } else {
        // A dot without digits means precision 0, so "%.f" prints no decimals.
        spec.precision = std::max(read_digits(), 0);
      }
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    // The verb is one character, which may take several bytes: never split it.
    size_t verb_len = unicode::Utf8CharLength(format.substr(i));
    spec.verb = format.substr(i, verb_len);
    i += verb_len;
    // "%%" is settled before the argument check, because it uses none.
    if (spec.verb == "%") {
      out += '%';
      continue;
    }
    // The scan goes on after a missing argument, so each further verb that lacks one gets its own
    // marker.
    if (next == args.end()) {
      out += "%!";
      out += spec.verb;
      out += "(MISSING)";
      continue;
    }
    FormatOne(out, spec, *next++, wrapped, wrapped_taken);
  }
  // Leftover arguments are listed with type and value, for example "%!(EXTRA int=3, string=x)".
  if (next != args.end()) {
    out += "%!(EXTRA ";
    for (bool first = true; next != args.end(); ++next, first = false) {
      if (!first) out += ", ";
      out += TypeOf(*next) + "=" + DefaultText(*next);
    }
    out += ")";
  }
  return out;
}

namespace {

// Writes the fraction of v / 10^prec, trimming trailing zeros; returns the
// remaining whole part. Omits the decimal point when the fraction is zero.
uint64_t FractionText(uint64_t v, int prec, std::string& frac) {
  bool printed = false;
  std::string digits;
  for (int i = 0; i < prec; ++i) {
    uint64_t digit = v % 10;
    // Digits come from the right, so zeros are dropped only until the first non-zero one. With
    // prec 3, 1050 gives ".05" and returns 1, while 2000 gives no fraction and returns 2.
    printed = printed || digit != 0;
    if (printed) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  frac = printed ? "." + digits : "";
  return v;
}

}  // namespace

std::string FormatDuration(Duration d) {
  int64_t raw = d.count();
  bool negative = raw < 0;
  // The magnitude is taken in unsigned arithmetic so that the smallest count works too; the sign
  // is put back at the end.
  uint64_t u = negative ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  std::string out;
  // Below one second a single unit is chosen, and prec is the number of decimal digits between it
  // and a nanosecond: 1500 ns is printed with prec 3 as "1.5µs".
  if (u < 1'000'000'000ULL) {
    if (u == 0) return "0s";
    int prec = 0;
    std::string unit;
    if (u < 1'000ULL) {
      unit = "ns";
    } else if (u < 1'000'000ULL) {
      prec = 3;
      unit = "µs";
    } else {
      prec = 6;
      unit = "ms";
    }
    std::string frac;
    uint64_t whole = FractionText(u, prec, frac);
    out = std::to_string(whole) + frac + unit;
  } else {
    std::string frac;
    uint64_t secs = FractionText(u, 9, frac);
    // Built from the right, with larger units put in front only when needed. For 5400.5 s this
    // gives "0.5s", then 90 minutes leave "30m0.5s", then one hour makes "1h30m0.5s".
    out = std::to_string(secs % 60) + frac + "s";
    uint64_t mins = secs / 60;
    if (mins > 0) {
      out = std::to_string(mins % 60) + "m" + out;
      uint64_t hours = mins / 60;
      if (hours > 0) out = std::to_string(hours) + "h" + out;
    }
  }
  return negative ? "-" + out : out;
}

// Wraps text in double quotes and escapes what would be ambiguous or invisible inside them. Valid
// printable characters, non-ASCII ones included, are copied unchanged.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    char32_t cp = 0;
    size_t len = unicode::Utf8SequenceLength(text, &cp);
    char buf[16];
    if (len == 0) {
      // A byte that is not valid UTF-8 stands for itself.
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[0]));
      out += buf;
      // Moves on by one byte only, so a valid sequence right after a broken byte is still
      // recognised.
      text.remove_prefix(1);
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\v': out += "\\v"; break;
      default:
        // Control characters without a short escape, and DEL, are written as two hex digits: 0x01
        // becomes \x01.
        if (cp < 0x20 || cp == 0x7f) {
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
          out += buf;
        } else if (cp >= 0x80 && cp <= 0x9f) {
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
          out += buf;
        } else {
          out.append(text.substr(0, len));
        }
    }
    text.remove_prefix(len);
  }
  return out + "\"";
}

}  // namespace platform::errors
