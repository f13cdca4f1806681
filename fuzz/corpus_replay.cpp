// A fuzz program's entry point without libFuzzer: called once on every file
// of the folders (or on the files) given, in the order of their names, so
// that the seed corpora run as tests of any build. A broken check stops the
// program; a folder with no file in it fails too, so that a corpus that is
// missing is not taken for one that passed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The files of a folder, or the path itself when it is none; false when the
// folder cannot be listed.
bool Inputs(const fs::path& path, std::vector<fs::path>& files) {
  std::error_code error;
  if (!fs::is_directory(path, error)) {
    files.push_back(path);
    return true;
  }
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return !error;
}

// The whole file, in a buffer of exactly its size.
bool Read(const fs::path& file, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0 || !in.seekg(0)) return false;
  bytes.resize(static_cast<std::size_t>(size));
  return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), size));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER-OR-FILE...\n", argv[0]);
    return 2;
  }
  std::size_t runs = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<fs::path> files;
    if (!Inputs(argv[i], files)) {
      std::fprintf(stderr, "%s: cannot list the folder\n", argv[i]);
      return 1;
    }
    if (files.empty()) {
      std::fprintf(stderr, "%s: no input in it\n", argv[i]);
      return 1;
    }
    for (const fs::path& file : files) {
      // Exactly the input's bytes on the heap, as libFuzzer hands them
      // over, so that a read past their end is seen.
      std::vector<std::uint8_t> bytes;
      if (!Read(file, bytes)) {
        std::fprintf(stderr, "%s: cannot read it\n", file.c_str());
        return 1;
      }
      const std::size_t size = bytes.size();
      if (bytes.empty()) bytes.push_back(0);
      LLVMFuzzerTestOneInput(bytes.data(), size);
      ++runs;
    }
  }
  std::printf("%zu inputs, every check held\n", runs);
  return 0;
}
