// Loads the built shared library with dlopen, as a host does, against a
// virtual device folder of its own. The environment is read when the
// library is loaded, so the folder is fixed for the whole test program.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace retaillink::testing {

class LoadedLibrary {
 public:
  static LoadedLibrary& Get() {
    static LoadedLibrary library;
    return library;
  }

  template <typename Fn>
  Fn* Resolve(const char* name) {
    void* symbol = dlsym(handle_, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Fn*>(symbol);
  }

  const std::filesystem::path& Folder() const { return folder_; }
  std::string DevicePath(const std::string& name) const { return (folder_ / name).string(); }

  // Resets the device folder's files between tests (the library's own
  // open state is reset by the test with USB_Close).
  void ResetFolder() {
    for (const char* f : {"attached", "open-status", "input-length", "input"}) {
      std::filesystem::remove(folder_ / f);
    }
    std::filesystem::remove_all(folder_ / "received");
    std::ofstream(folder_ / "trace", std::ios::trunc);
  }

  void SetFile(const std::string& name, const std::string& content) {
    std::ofstream(folder_ / name, std::ios::binary | std::ios::trunc) << content;
  }

  std::vector<std::string> TraceLines() const {
    std::vector<std::string> lines;
    std::ifstream in(folder_ / "trace");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  void ClearTrace() { std::ofstream(folder_ / "trace", std::ios::trunc); }

 private:
  LoadedLibrary() {
    folder_ =
        std::filesystem::temp_directory_path() / ("retaillink-vdev-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    const std::string device = "virtual:" + folder_.string();
    ::setenv("RETAILLINK_DEVICE", device.c_str(), 1);
    ::unsetenv("RETAILLINK_TRACE");
    ::unsetenv("RETAILLINK_SLEEP");
    handle_ = dlopen(RETAILLINK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) ADD_FAILURE() << dlerror();
  }
  ~LoadedLibrary() {
    if (handle_) dlclose(handle_);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  void* handle_ = nullptr;
  std::filesystem::path folder_;
};

}  // namespace retaillink::testing
