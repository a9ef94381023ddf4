// Parse, write, parse again: whatever the reader accepts and the writer
// writes, the reader must take back as the same tree, and writing that tree
// again must give the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/yaml/codec.h"

namespace yaml = platform::yaml;

namespace {

[[noreturn]] void Broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "round trip broken: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Small limits keep each run fast; alias bombs still hit them.
  auto first = yaml::Parse(text, yaml::ParseLimits{.max_values = 20'000, .max_depth = 400, .max_bytes = 1 << 20});
  if (!first) return 0;
  auto written = yaml::Emit(*first);
  if (!written) return 0;  // refused up front (text that is not UTF-8)
  auto second = yaml::Parse(*written);
  if (!second) Broken(second.error().Message().c_str(), *written);
  if (!(*second == *first)) Broken("the tree read back differs", *written);
  auto again = yaml::Emit(*second);
  if (!again) Broken(again.error().Message().c_str(), *written);
  if (*again != *written) Broken("the second write differs", *again);
  return 0;
}
