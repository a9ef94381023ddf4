// Runs the Skaffold file discovery over a directory and prints what it
// found, one path per line (paths relative to that directory). Used by
// bench/discovery.sh to time the discovery against find(1).
//
//   skaffold_discover DIR

#include <cstdio>
#include <string>

#include "internal/dev/ui/scaffold.h"
#include "platform/term/iostreams.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  auto io = platform::term::IOStreams::ForTest();
  tarnwick::dev::ui::SkaffoldUI ui(false, io, nullptr, argv[1]);
  std::string out;
  for (const auto& file : ui.findSkaffoldYamlFiles(".")) {
    out += file.FilePath;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
