#pragma once
// Environment changes for the length of one test: a variable set (or unset)
// and put back afterwards, and a private temporary directory that TMPDIR
// points at, removed with everything in it at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/fs.h"

namespace tarnwick::testing {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh directory that is TMPDIR while this object lives.
class ScopedTmpDir {
 public:
  explicit ScopedTmpDir(const std::string& prefix = "tarnwick-test-") {
    if (auto err = platform::sys::TempDirectory::Create(platform::sys::TempDir(), prefix, dir_)) {
      ADD_FAILURE() << err.Message();
    }
    env_.emplace("TMPDIR", dir_.path());
  }
  const std::string& path() const { return dir_.path(); }
  // Names of the entries directly inside, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  platform::sys::TempDirectory dir_;
  std::optional<ScopedEnv> env_;
};

}  // namespace tarnwick::testing
