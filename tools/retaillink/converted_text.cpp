#include "converted_text.hpp"

#include <algorithm>
#include <cstring>

namespace retaillink::tool {
namespace {

constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::array<std::uint8_t, 3> kByteOrderMark{0xEF, 0xBB, 0xBF};

std::string LoneCarriageReturn(LineEnds lineEnds) {
  if (lineEnds == LineEnds::kLf)
    return "a carriage return inside a line: with --newline lf only LF (or CR LF) ends a line, "
           "but the device's import would end one here (--newline auto takes it as a line end)";
  return "a carriage return without a line feed: with --newline crlf only CR LF ends a line, "
         "but the device's import would end one here (--newline auto or cr takes it as a line end)";
}

// Reads the converted text file: raw pieces from the file, converted, handed
// out in the sizes the library asks for.
class ConvertedInput final : public platform::InputFile {
 public:
  ConvertedInput(std::unique_ptr<platform::InputFile> inner, TextConversion conversion,
                 std::uint64_t convertedSize, std::uint64_t& linesRead,
                 std::optional<TextProblem>& problem)
      : inner_(std::move(inner)),
        conversion_(conversion),
        convertedSize_(convertedSize),
        linesRead_(linesRead),
        problem_(problem) {
    if (conversion_.Converts()) converter_ = std::make_unique<TextConverter>(conversion_);
  }

  bool Size(std::uint64_t& size) override {
    if (!inner_->Size(rawSize_)) return false;
    size = converter_ ? convertedSize_ : rawSize_;
    return true;
  }

  bool Read(std::span<std::uint8_t> into, std::size_t& got) override {
    got = 0;
    if (!converter_) {
      const bool ok = inner_->Read(into, got);
      CountLines(into.first(got));
      return ok;
    }
    while (got < into.size()) {
      if (ready_.empty()) {
        if (finished_) break;
        if (!Refill()) return false;
        continue;
      }
      const std::size_t n = std::min(ready_.size(), into.size() - got);
      std::copy_n(ready_.begin(), n, into.begin() + static_cast<std::ptrdiff_t>(got));
      ready_ = ready_.subspan(n);
      got += n;
    }
    CountLines(into.first(got));
    return true;
  }

 private:
  void CountLines(std::span<const std::uint8_t> bytes) {
    linesRead_ += CountCarriageReturns(bytes);
  }

  // Converts the next piece of the file. false when the file ends early
  // (it shrank since it was checked) or does not convert (it changed).
  bool Refill() {
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(TextConverter::kPiece, rawSize_ - rawRead_));
    std::size_t n = 0;
    if (want > 0 && (!inner_->Read(std::span(raw_).first(want), n) || n != want)) return false;
    rawRead_ += n;
    const bool last = rawRead_ == rawSize_;
    const auto out = converter_->Convert(std::span(raw_).first(n), last);
    if (!out) {
      problem_ = converter_->Problem();
      return false;
    }
    ready_ = *out;
    finished_ = last;
    return true;
  }

  std::unique_ptr<platform::InputFile> inner_;
  TextConversion conversion_;
  std::uint64_t convertedSize_;
  std::uint64_t& linesRead_;
  std::optional<TextProblem>& problem_;
  std::unique_ptr<TextConverter> converter_;
  std::array<std::uint8_t, TextConverter::kPiece> raw_{};
  std::span<const std::uint8_t> ready_;
  std::uint64_t rawSize_ = 0;
  std::uint64_t rawRead_ = 0;
  bool finished_ = false;
};

}  // namespace

std::uint64_t LineEndConverter::Characters(const std::uint8_t* from, const std::uint8_t* to) const {
  if (!utf8_) return static_cast<std::uint64_t>(to - from);
  std::uint64_t n = 0;
  for (; from != to; ++from) n += (*from & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::optional<std::size_t> LineEndConverter::Convert(std::span<const std::uint8_t> in, bool last,
                                                     std::span<std::uint8_t> out) {
  const std::uint8_t* p = in.data();
  const std::uint8_t* const end = p + in.size();
  std::uint8_t* o = out.data();
  const auto releaseByteOrderMark = [&] {
    // Bytes held back as the start of a byte order mark that none is.
    for (std::size_t k = 0; k < byteOrderMark_; ++k) *o++ = kByteOrderMark[k];
    if (byteOrderMark_ > 0) lineOpen_ = true;
    columnBase_ += byteOrderMark_ > 0 ? 1 : 0;  // one character begins there
    byteOrderMark_ = 0;
    started_ = true;
  };
  while (!started_ && p != end) {
    if (utf8_ && *p == kByteOrderMark[byteOrderMark_]) {
      ++p;
      if (++byteOrderMark_ == kByteOrderMark.size()) {
        byteOrderMark_ = 0;  // dropped: UTF-8 needs no mark, code page 936 has none
        started_ = true;
      }
      continue;
    }
    releaseByteOrderMark();
  }
  if (lineEnds_ == LineEnds::kAsRead) {
    o = std::copy(p, end, o);
    if (last && !started_) releaseByteOrderMark();
    return static_cast<std::size_t>(o - out.data());
  }

  const std::uint8_t* lineStart = p;  // where the current line's bytes in this piece begin
  const auto lineEnd = [&](const std::uint8_t* next) {
    *o++ = kCarriageReturn;
    *o++ = kLineFeed;
    ++line_;
    columnBase_ = 0;
    lineOpen_ = false;
    lineStart = next;
  };
  const auto loneCarriageReturn = [&](std::uint64_t column) {
    problem_ = {line_, column, LoneCarriageReturn(lineEnds_)};
    written_ = static_cast<std::size_t>(o - out.data());
  };
  if (carriageReturnPending_ && p != end) {
    // The carriage return that ended the last piece.
    carriageReturnPending_ = false;
    if (*p == kLineFeed) {
      lineEnd(++p);
    } else if (lineEnds_ != LineEnds::kAuto) {
      loneCarriageReturn(pendingColumn_);
      return std::nullopt;
    } else {
      lineEnd(p);
    }
  }
  // Runs of bytes up to the next CR or LF are copied whole; memchr finds them.
  const std::uint8_t* nextCr = nullptr;
  const std::uint8_t* nextLf = nullptr;
  const auto find = [&](const std::uint8_t*& next, std::uint8_t byte) {
    if (next == nullptr || next < p) {
      const void* at = std::memchr(p, byte, static_cast<std::size_t>(end - p));
      next = at ? static_cast<const std::uint8_t*>(at) : end;
    }
    return next;
  };
  while (p != end) {
    const std::uint8_t* stop = std::min(find(nextCr, kCarriageReturn), find(nextLf, kLineFeed));
    if (stop != p) {
      o = std::copy(p, stop, o);
      lineOpen_ = true;
      p = stop;
      if (p == end) break;
    }
    const std::uint8_t b = *p++;
    if (b == kCarriageReturn) {
      // Only CR files take every carriage return as a line end at once;
      // otherwise what follows it says what it is.
      const bool crOnly = lineEnds_ == LineEnds::kCr;
      if (!crOnly && p == end) {
        // The next piece says what this carriage return is.
        carriageReturnPending_ = true;
        pendingColumn_ = columnBase_ + Characters(lineStart, p - 1) + 1;
      } else if (!crOnly && *p == kLineFeed) {
        lineEnd(++p);
      } else if (!crOnly && lineEnds_ != LineEnds::kAuto) {
        loneCarriageReturn(columnBase_ + Characters(lineStart, p - 1) + 1);
        return std::nullopt;
      } else {
        // A CR file's line end, or a lone carriage return read as one.
        lineEnd(p);
      }
    } else if (lineEnds_ == LineEnds::kAuto || lineEnds_ == LineEnds::kLf) {
      lineEnd(p);
    } else {
      *o++ = kLineFeed;  // a data byte of the line
      lineOpen_ = true;
    }
  }
  // A line that goes on in the next piece keeps its columns so far.
  if (!carriageReturnPending_) columnBase_ += Characters(lineStart, end);
  if (last) {
    if (!started_) releaseByteOrderMark();
    // A carriage return that ends the file ends its last line; a last line
    // without a line end is a line all the same.
    if (carriageReturnPending_ || lineOpen_) lineEnd(end);
    carriageReturnPending_ = false;
  }
  return static_cast<std::size_t>(o - out.data());
}

TextConverter::TextConverter(TextConversion conversion)
    : conversion_(conversion), lineEnds_(conversion.lineEnds, conversion.fromUtf8) {
  if (conversion_.fromUtf8) encoder_.emplace();
}

std::optional<std::span<const std::uint8_t>> TextConverter::Convert(
    std::span<const std::uint8_t> piece, bool last) {
  if (!conversion_.Converts()) return piece;
  const auto lines = lineEnds_.Convert(piece, last, lines_);
  std::span<const std::uint8_t> converted =
      std::span(lines_).first(lines ? *lines : lineEnds_.Written());
  if (encoder_) {
    // What came before a line end problem is encoded first: a problem
    // there is the first of the file.
    const auto encoded = encoder_->Encode(converted, last && lines, encoded_);
    if (!encoded) {
      problem_ = encoder_->Problem();
      return std::nullopt;
    }
    converted = std::span(encoded_).first(*encoded);
  }
  if (!lines) {
    problem_ = lineEnds_.Problem();
    return std::nullopt;
  }
  return converted;
}

std::unique_ptr<platform::InputFile> ConvertingFiles::OpenForReading(
    const platform::NativePath& path) {
  auto file = inner_.OpenForReading(path);
  if (!file || path != textFile_) return file;
  linesRead_ = 0;
  problem_.reset();
  return std::make_unique<ConvertedInput>(std::move(file), conversion_, convertedSize_, linesRead_,
                                          problem_);
}

std::optional<LineEnds> LineEndsFromName(const std::string& name) {
  if (name == "auto") return LineEnds::kAuto;
  if (name == "lf") return LineEnds::kLf;
  if (name == "crlf") return LineEnds::kCrLf;
  if (name == "cr") return LineEnds::kCr;
  return std::nullopt;
}

}  // namespace retaillink::tool
