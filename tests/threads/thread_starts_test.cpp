// RETAILLINK_THREADS=1: the whole library runs on the caller's thread. A
// goods import of 300,000 lines, made twice in a process of its own that
// loads the library as a host does, starts no thread there, although it
// reads a text file long enough to be read ahead, writes device files long
// enough to be written behind, sorts an index large enough to be sorted in
// halves, and (the second time) removes the device files of the first.
// Without the variable, or with another value, the same imports start
// threads. Every thread the process starts is counted here: the program
// defines pthread_create, which every thread start of the process, the
// library's included, reaches before the C library's own.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "retaillink.h"

namespace {

std::atomic<int> g_threadsStarted{0};

}  // namespace

// Seen by the library: exported, and visible although the project builds
// with hidden visibility.
extern "C" __attribute__((visibility("default"))) int pthread_create(
    pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  ++g_threadsStarted;
  return real(thread, attributes, start, argument);
}

namespace retaillink::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kLines = 300000;

// No file the imports write may grow past this (their largest is about
// 18 MB): an import gone wrong is stopped by the system (SIGXFSZ) at the
// first write past it instead of filling the disk.
constexpr rlim_t kLargestFile = rlim_t{64} << 20;

// A goods list of kLines lines after its header, each of its own key, a
// lot on every line.
void WriteGoodsList(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "key,group,name,,,price,,,lot,,,\r\n";
  for (int i = 0; i < kLines; ++i) {
    out << "690" << (1000000 + (std::int64_t{i} * 7919) % kLines) << ",g" << i / 4 << ",goods " << i
        << ",,,1.25,2,3,L" << i % 40 << ",made,best before\r\n";
  }
}

struct Outcome {
  int threads = -1;
  int first = 0;  // the results of the two imports
  int second = 0;
};

// Two imports in a child process that loads the library with `threads` as
// RETAILLINK_THREADS (nullptr: unset); the threads that process started.
Outcome ImportInAProcessOfItsOwn(const char* threads, const fs::path& folder,
                                 const fs::path& list) {
  int report[2];
  if (::pipe(report) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const rlimit bound{kLargestFile, kLargestFile};
    if (::setrlimit(RLIMIT_FSIZE, &bound) != 0) ::_exit(1);
    if (threads != nullptr) {
      ::setenv("RETAILLINK_THREADS", threads, 1);
    } else {
      ::unsetenv("RETAILLINK_THREADS");
    }
    ::setenv("RETAILLINK_DEVICE", ("virtual:" + folder.string()).c_str(), 1);
    ::unsetenv("RETAILLINK_TRACE");
    ::unsetenv("RETAILLINK_SLEEP");
    Outcome outcome;
    void* library = ::dlopen(RETAILLINK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) {
      const auto import = reinterpret_cast<decltype(&::ImportText2)>(dlsym(library, "ImportText2"));
      g_threadsStarted = 0;
      outcome.first = import(list.c_str(), 1, ",");
      outcome.second = import(list.c_str(), 1, ",");
      outcome.threads = g_threadsStarted;
    }
    const ssize_t written = ::write(report[1], &outcome, sizeof outcome);
    ::_exit(written == sizeof outcome ? 0 : 1);
  }
  ::close(report[1]);
  Outcome outcome;
  const ssize_t got = child > 0 ? ::read(report[0], &outcome, sizeof outcome) : 0;
  ::close(report[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  if (got != sizeof outcome || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return outcome;
}

// The folder of the imports, removed however the test ends.
struct Folder {
  fs::path path = fs::temp_directory_path() / ("thread-starts-" + std::to_string(::getpid()));
  Folder() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
};

TEST(ThreadStarts, OneThreadMeansNoThreadStartsDuringALargeImport) {
  const Folder made;
  const fs::path& folder = made.path;
  // No device: each import writes its files and stops before the download
  // (-4), which would only send them.
  std::ofstream(folder / "attached") << "0";
  const fs::path list = folder / "goods.txt";
  WriteGoodsList(list);

  const struct Case {
    const char* threads;
    bool none;
  } cases[] = {{"1", true}, {nullptr, false}, {"", false}, {"2", false}};
  std::string files[3];  // the device files of the first case
  for (const Case& c : cases) {
    const std::string what = c.threads ? std::string("RETAILLINK_THREADS=") + c.threads : "unset";
    const Outcome outcome = ImportInAProcessOfItsOwn(c.threads, folder, list);
    ASSERT_GE(outcome.threads, 0) << what
                                  << ": the child did not report (a file past its bound ends it)";
    EXPECT_EQ(outcome.first, -4) << what;
    EXPECT_EQ(outcome.second, -4) << what;
    if (c.none) {
      EXPECT_EQ(outcome.threads, 0) << what;
    } else {
      EXPECT_GT(outcome.threads, 0) << what;
    }
    // The files were written whole, byte for byte the same either way.
    const char letters[] = {'G', 'I', 'L'};
    for (int f = 0; f < 3; ++f) {
      std::ifstream in(folder / (std::string("goods.txt") + letters[f]), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      EXPECT_GT(bytes.size(), std::size_t{kLines} * 4) << what << " " << letters[f];
      if (files[f].empty()) files[f] = bytes;
      EXPECT_TRUE(bytes == files[f]) << what << " " << letters[f];
    }
  }
}

}  // namespace
}  // namespace retaillink::testing
