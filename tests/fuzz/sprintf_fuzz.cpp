// Sprintf with any format and arguments of every kind: it must not crash or
// overflow, must stay within the size its caps allow, and must never cut a
// UTF-8 sequence: valid UTF-8 in gives valid UTF-8 out.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/errors/format.h"
#include "platform/unicode/utf8.h"

namespace errs = platform::errors;

namespace {

errs::Arg MakeArg(FuzzedDataProvider& in, std::vector<std::string>& texts) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return errs::Arg(in.ConsumeIntegral<int64_t>());
    case 1: return errs::Arg(in.ConsumeIntegral<uint64_t>());
    case 2: return errs::Arg(in.ConsumeFloatingPoint<double>());
    case 3: return errs::Arg(in.ConsumeBool());
    case 4: return errs::Arg(std::chrono::nanoseconds(in.ConsumeIntegral<int64_t>()));
    case 5: return errs::Arg(errs::New(texts.emplace_back(in.ConsumeRandomLengthString(64))));
    case 6: {
      std::string first = texts.emplace_back(in.ConsumeRandomLengthString(16));
      return errs::Arg(std::vector<std::string>{first, texts.emplace_back(in.ConsumeRandomLengthString(16))});
    }
    default: return errs::Arg(texts.emplace_back(in.ConsumeRandomLengthString(64)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The format comes first, so a seed that is just a format reads as one.
  std::string format = in.ConsumeRandomLengthString(512);
  std::vector<std::string> texts;
  errs::Arg a0 = MakeArg(in, texts), a1 = MakeArg(in, texts), a2 = MakeArg(in, texts), a3 = MakeArg(in, texts);
  int count = in.ConsumeIntegralInRange<int>(0, 4);

  std::string out;
  switch (count) {
    case 0: out = errs::FormatArgs(format, {}); break;
    case 1: out = errs::FormatArgs(format, {a0}); break;
    case 2: out = errs::FormatArgs(format, {a0, a1}); break;
    case 3: out = errs::FormatArgs(format, {a0, a1, a2}); break;
    default: out = errs::FormatArgs(format, {a0, a1, a2, a3}); break;
  }

  // Each verb pads or extends to at most the cap, plus its argument's own
  // text (escaped by %q at most 6 bytes per input byte) and a short decoration.
  size_t budget = format.size() * 16 + 1024;
  for (const auto& t : texts) budget += t.size() * 6 * 4;
  budget += 5 * (2 * static_cast<size_t>(errs::kMaxFormatWidth) + 400);
  if (out.size() > budget) {
    std::fprintf(stderr, "output of %zu bytes is past its budget of %zu\n", out.size(), budget);
    std::abort();
  }
  // Every text that went into an argument is in texts.
  bool inputs_valid = platform::unicode::IsValidUtf8(format);
  for (const auto& t : texts) inputs_valid = inputs_valid && platform::unicode::IsValidUtf8(t);
  if (inputs_valid && !platform::unicode::IsValidUtf8(out)) {
    std::fprintf(stderr, "valid UTF-8 in, invalid UTF-8 out\n");
    std::abort();
  }
  return 0;
}
