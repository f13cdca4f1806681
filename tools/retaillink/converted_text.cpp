#include "converted_text.hpp"

#include <algorithm>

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
    linesRead_ += static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), kCarriageReturn));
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

std::optional<std::size_t> LineEndConverter::Convert(std::span<const std::uint8_t> in, bool last,
                                                     std::span<std::uint8_t> out) {
  std::uint8_t* o = out.data();
  const auto data = [&](std::uint8_t b) {
    *o++ = b;
    lineOpen_ = true;
    if (!utf8_ || (b & 0xC0) != 0x80) ++column_;
  };
  const auto lineEnd = [&] {
    *o++ = kCarriageReturn;
    *o++ = kLineFeed;
    ++line_;
    column_ = 0;
    lineOpen_ = false;
  };
  const auto releaseByteOrderMark = [&] {
    // Bytes held back as the start of a byte order mark that none is.
    for (std::size_t k = 0; k < byteOrderMark_; ++k) data(kByteOrderMark[k]);
    byteOrderMark_ = 0;
    started_ = true;
  };
  for (const std::uint8_t b : in) {
    if (!started_) {
      if (utf8_ && b == kByteOrderMark[byteOrderMark_]) {
        if (++byteOrderMark_ == kByteOrderMark.size()) {
          byteOrderMark_ = 0;  // dropped: UTF-8 needs no mark, code page 936 has none
          started_ = true;
        }
        continue;
      }
      releaseByteOrderMark();
    }
    if (lineEnds_ == LineEnds::kAsRead) {
      *o++ = b;
      continue;
    }
    if (carriageReturnPending_) {
      carriageReturnPending_ = false;
      if (b == kLineFeed) {
        lineEnd();
        continue;
      }
      if (lineEnds_ != LineEnds::kAuto) {
        problem_ = {line_, pendingColumn_, LoneCarriageReturn(lineEnds_)};
        return std::nullopt;
      }
      lineEnd();
    }
    if (b == kCarriageReturn) {
      if (lineEnds_ == LineEnds::kCr) {
        lineEnd();
      } else {
        carriageReturnPending_ = true;
        pendingColumn_ = column_ + 1;
      }
    } else if (b == kLineFeed && (lineEnds_ == LineEnds::kAuto || lineEnds_ == LineEnds::kLf)) {
      lineEnd();
    } else {
      data(b);
    }
  }
  if (last) {
    if (!started_) releaseByteOrderMark();
    if (lineEnds_ != LineEnds::kAsRead) {
      // A carriage return that ends the file ends its last line; a last
      // line without a line end is a line all the same.
      if (carriageReturnPending_ || lineOpen_) lineEnd();
      carriageReturnPending_ = false;
    }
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
  if (!lines) {
    problem_ = lineEnds_.Problem();
    return std::nullopt;
  }
  std::span<const std::uint8_t> converted = std::span(lines_).first(*lines);
  if (encoder_) {
    const auto encoded = encoder_->Encode(converted, last, encoded_);
    if (!encoded) {
      problem_ = encoder_->Problem();
      return std::nullopt;
    }
    converted = std::span(encoded_).first(*encoded);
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
