#include "text_file_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tuple>

#include "tool.hpp"

namespace retaillink::tool {
namespace {

constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
// One buffer of this size serves each check, so the memory needed does not grow with the file.
constexpr std::size_t kBlock = std::size_t{64} * 1024;

// The host file, read with the system's calls: from its start, and
// backwards from its end.
class RawFile {
 public:
  explicit RawFile(const std::string& path)
      : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) Fail();
    size_ = static_cast<std::uint64_t>(st.st_size);
  }
  ~RawFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  std::uint64_t Size() const { return size_; }

  // The next bytes, at most into.size(); 0 at the end.
  std::size_t Read(std::span<std::uint8_t> into) {
    for (;;) {
      const ssize_t n = ::read(fd_, into.data(), into.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      // A call that a signal interrupted is made again; any other error ends the check.
      if (errno != EINTR) Fail();
    }
  }
  // pread leaves the file position alone, so looking at the end does not change where the next
  // Read goes on.
  std::size_t ReadAt(std::span<std::uint8_t> into, std::uint64_t offset) {
    for (;;) {
      const ssize_t n = ::pread(fd_, into.data(), into.size(), static_cast<off_t>(offset));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) Fail();
    }
  }

 private:
  [[noreturn]] void Fail() const {
    throw Failure{path_ + " cannot be read: " + SystemReason(errno)};
  }

  std::string path_;
  int fd_;
  std::uint64_t size_ = 0;
};

// Takes the first lines of the text as the device's import reads it (a
// carriage return ends a line, a line feed right after it belongs to it),
// and where the carriage returns of the whole text are.
class TextSurvey {
 public:
  TextSurvey(TextFileCheck& check, std::optional<char> given, bool lookForUtf8)
      : check_(check), given_(given), lookForUtf8_(lookForUtf8) {}

  // Only lines closed by a carriage return enter the sample; what stands after the last one is
  // never counted as a line.
  bool SampleFull() const { return check_.sample.size() == TextFileCheck::kSampleLines; }
  std::optional<std::uint64_t> FirstLineEnd() const { return firstLineEnd_; }

  void Feed(std::span<const std::uint8_t> bytes) {
    if (lineFeedAfterPending_ && !bytes.empty()) {
      lineFeedAfterLast_ = bytes[0] == kLineFeed;
      lineFeedAfterPending_ = false;
    }
    // Where the last carriage return is so far.
    for (std::size_t i = bytes.size(); i > 0; --i) {
      if (bytes[i - 1] != kCarriageReturn) continue;
      lastLineEnd_ = offset_ + i - 1;
      if (i < bytes.size())
        lineFeedAfterLast_ = bytes[i] == kLineFeed;
      else
        lineFeedAfterPending_ = true;
      break;
    }
    if (!firstLineEnd_) {
      const void* cr = std::memchr(bytes.data(), kCarriageReturn, bytes.size());
      if (cr)
        firstLineEnd_ = offset_ + static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(cr) -
                                                             bytes.data());
    }
    for (const std::uint8_t b : bytes) {
      if (SampleFull()) break;
      Sample(b);
    }
    offset_ += bytes.size();
  }

  // Settles what the end of the text says; size is the text's length.
  void Finish(std::uint64_t size) {
    // Judged from the sampled bytes alone. Plain ASCII does not count as UTF-8, because it reads
    // the same in the device's code page.
    check_.looksUtf8 = lookForUtf8_ && !notUtf8_ && beyondAscii_ > 0;
    if (!lastLineEnd_) {
      check_.bytesAfterLastLine = size;
      return;
    }
    check_.bytesAfterLastLine = size - *lastLineEnd_ - 1 - (lineFeedAfterLast_ ? 1 : 0);
    // Both are offsets in the same text, so they are equal only when it holds a single carriage
    // return.
    check_.oneLineEnd = firstLineEnd_ == lastLineEnd_;
  }

  // The last carriage return, found by the caller that read the end.
  void SetLastLineEnd(std::uint64_t at, bool lineFeedAfter) {
    lastLineEnd_ = at;
    lineFeedAfterLast_ = lineFeedAfter;
  }

 private:
  void Sample(std::uint8_t b) {
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (b == kLineFeed) return;
    }
    if (b == kCarriageReturn) {
      check_.sample.push_back(line_);
      line_ = {};
      skipLineFeed_ = true;
      return;
    }
    line_.empty = false;
    if (b == kLineFeed) {
      line_.lineFeed = true;
      if (check_.sample.empty()) check_.lineFeedSeen = true;
    }
    for (std::size_t k = 0; k < kSeparators.size(); ++k)
      if (b == static_cast<std::uint8_t>(kSeparators[k].byte)) ++line_.separators[k];
    if (given_ && b == static_cast<std::uint8_t>(*given_)) ++line_.given;
    if (!lookForUtf8_) return;
    if (continuations_ > 0) {
      if ((b & 0xC0) == 0x80)
        --continuations_;
      else
        notUtf8_ = true;
    } else if (b >= 0xC2 && b <= 0xDF) {
      continuations_ = 1, ++beyondAscii_;
    } else if (b >= 0xE0 && b <= 0xEF) {
      continuations_ = 2, ++beyondAscii_;
    } else if (b >= 0xF0 && b <= 0xF4) {
      continuations_ = 3, ++beyondAscii_;
    } else if (b >= 0x80) {
      notUtf8_ = true;
    }
  }

  // Held by reference and written to as bytes arrive, so it must outlive the survey.
  TextFileCheck& check_;
  std::optional<char> given_;
  bool lookForUtf8_;
  TextFileCheck::Line line_;
  bool skipLineFeed_ = false;
  std::uint64_t offset_ = 0;
  std::optional<std::uint64_t> firstLineEnd_;
  std::optional<std::uint64_t> lastLineEnd_;
  bool lineFeedAfterLast_ = false;
  bool lineFeedAfterPending_ = false;
  int continuations_ = 0;
  std::uint64_t beyondAscii_ = 0;
  bool notUtf8_ = false;
};

// Without a conversion: the first lines, then the last carriage return,
// sought backwards from the end.
void CheckAsRead(RawFile& file, TextFileCheck& check, TextSurvey& survey) {
  std::vector<std::uint8_t> block(kBlock);
  std::uint64_t offset = 0;
  // A file without a carriage return is read to its end: it has no line.
  while (offset < check.size && !survey.SampleFull()) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, check.size - offset));
    const std::size_t n = file.Read(std::span(block).first(want));
    if (n == 0) break;
    survey.Feed(std::span(block).first(n));
    offset += n;
  }
  if (offset < check.size) {
    std::uint64_t end = check.size;
    while (end > offset) {
      const std::uint64_t start = end - std::min<std::uint64_t>(end - offset, kBlock);
      const std::size_t n =
          file.ReadAt(std::span(block).first(static_cast<std::size_t>(end - start)), start);
      for (std::size_t i = n; i > 0; --i) {
        if (block[i - 1] != kCarriageReturn) continue;
        std::uint8_t next = 0;
        const std::uint64_t at = start + i - 1;
        const bool lineFeed = at + 1 < check.size &&
                              file.ReadAt(std::span(&next, 1), at + 1) == 1 && next == kLineFeed;
        survey.SetLastLineEnd(at, lineFeed);
        survey.Finish(check.size);
        return;
      }
      end = start;
    }
  }
  survey.Finish(check.size);
}

// With a conversion: the whole file, converted piece by piece as the
// import will read it.
void CheckConverted(RawFile& file, TextFileCheck& check, TextSurvey& survey,
                    TextConversion conversion, ProgressBar& progress, const std::string& path) {
  TextConverter converter(conversion);
  std::vector<std::uint8_t> block(kBlock);
  std::uint64_t offset = 0;
  progress.Begin("checking " + path, check.size);
  do {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, check.size - offset));
    const std::size_t n = want == 0 ? 0 : file.Read(std::span(block).first(want));
    if (n == 0 && offset < check.size) throw Failure{path + " became shorter while it was checked"};
    for (std::size_t p = 0; p < n || (n == 0 && p == 0); p += TextConverter::kPiece) {
      const std::size_t length = std::min(TextConverter::kPiece, n - p);
      const bool last = offset + p + length == check.size;
      const auto out = converter.Convert(std::span(block).subspan(p, length), last);
      if (!out) {
        check.problem = converter.Problem();
        progress.End();
        return;
      }
      survey.Feed(*out);
      check.convertedSize += out->size();
      if (n == 0) break;
    }
    offset += n;
    progress.Update(offset);
  } while (offset < check.size);
  progress.End();
  survey.Finish(check.convertedSize);
}

}  // namespace

TextFileCheck CheckTextFile(const std::string& path, TextConversion conversion,
                            std::optional<char> given, ProgressBar& progress) {
  RawFile file(path);
  TextFileCheck check;
  check.size = file.Size();
  check.sample.reserve(TextFileCheck::kSampleLines);
  // Whether the text looks like UTF-8 is a question only while it is not being converted from
  // UTF-8.
  TextSurvey survey(check, given, !conversion.fromUtf8);
  if (conversion.Converts()) {
    CheckConverted(file, check, survey, conversion, progress, path);
  } else {
    check.convertedSize = check.size;
    CheckAsRead(file, check, survey);
  }
  return check;
}

SeparatorChoice ChooseSeparator(const TextFileCheck& check, std::optional<char> given,
                                const std::string& givenText, const std::string& file) {
  std::size_t lines = 0;
  for (const auto& line : check.sample) lines += line.empty ? 0 : 1;
  // How a candidate stands in the first lines that are not empty.
  struct Standing {
    std::size_t linesWith = 0;
    bool even = true;  // the same count on every line
    std::uint64_t total = 0;
  };
  std::array<Standing, kSeparators.size()> standing{};
  for (std::size_t k = 0; k < kSeparators.size(); ++k) {
    std::optional<std::uint32_t> first;
    for (const auto& line : check.sample) {
      if (line.empty) continue;
      const std::uint32_t n = line.separators[k];
      standing[k].linesWith += n > 0 ? 1 : 0;
      standing[k].total += n;
      if (first && *first != n) standing[k].even = false;
      first = n;
    }
  }
  std::size_t best = 0;
  for (std::size_t k = 1; k < kSeparators.size(); ++k) {
    const Standing& a = standing[k];
    const Standing& b = standing[best];
    if (std::tie(a.linesWith, a.even, a.total) > std::tie(b.linesWith, b.even, b.total)) best = k;
  }
  const std::string firstLines =
      "the first " + (lines == 1 ? std::string("line") : std::to_string(lines) + " lines") +
      " of " + file;

  if (given) {
    bool separates = false;
    for (const auto& line : check.sample) separates = separates || line.given > 0;
    if (lines > 0 && !separates && kSeparators[best].byte != *given &&
        standing[best].linesWith == lines) {
      throw Failure{"import: --separator " + givenText + " separates no column in " + firstLines +
                        ", which hold " + kSeparators[best].plural + " on every line",
                    kExitUsage,
                    std::string("give --separator ") + kSeparators[best].option +
                        ", or leave --separator out to have the separator found"};
    }
    return {*given, ""};
  }
  if (lines == 0 || standing[best].linesWith == 0) return {',', ""};
  return {kSeparators[best].byte, std::string("import: separator: ") + kSeparators[best].option +
                                      ", found in " + firstLines + " (--separator sets another)"};
}

}  // namespace retaillink::tool
