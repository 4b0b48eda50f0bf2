#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace tessaline::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class ScratchFolder {
public:
  ScratchFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / fmt::format("tessaline-test-{:08x}{:08x}", random(), random());
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
      if (entry.is_directory(ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
class ScopedEnvironment {
public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str()))
      old_ = old;
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ~ScopedEnvironment() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
  std::string name_;
  std::optional<std::string> old_;
};

// A runtime folder of the test's own (XDG_RUNTIME_DIR) for the life of the object, so the named mutexes, sections
// and window sockets it makes are never those of a running receiver or of another run of the tests.
class PrivateRuntimeFolder {
public:
  PrivateRuntimeFolder() : runtime_("XDG_RUNTIME_DIR", scratch_.path().string()) {}
  const std::filesystem::path& path() const { return scratch_.path(); }

private:
  ScratchFolder scratch_;
  ScopedEnvironment runtime_;
};

// A private home and runtime folder, so that tests running side by side never share a data directory,
// a named mutex or a section.
class PrivateSession {
public:
  PrivateSession()
      : runtime_("XDG_RUNTIME_DIR", (scratch_.path() / "run").string()), profile_("USERPROFILE", std::nullopt),
        home_("HOME", (scratch_.path() / "home").string()) {
    std::filesystem::create_directories(scratch_.path() / "run");
    std::filesystem::create_directories(scratch_.path() / "home");
  }
  std::filesystem::path home() const { return scratch_.path() / "home"; }
  std::filesystem::path runtime() const { return scratch_.path() / "run"; }
  const std::filesystem::path& root() const { return scratch_.path(); }

private:
  ScratchFolder scratch_;
  ScopedEnvironment runtime_;
  ScopedEnvironment profile_;
  ScopedEnvironment home_;
};

} // namespace tessaline::testing
