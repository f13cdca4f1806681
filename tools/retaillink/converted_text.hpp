// The host text file as the device's import reads it: with --newline its
// line ends become CR LF, with --encoding utf-8 its texts become code page
// 936, both while the library reads the file (no copy of it is made), in
// fixed buffers. ConvertingFiles is the file seam that hands the library
// the converted file under the text file's own name, so the device files
// are named after it as usual.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/seams/file_system.hpp"
#include "text_encoding.hpp"

namespace retaillink::tool {

// How the lines of the host file end (--newline). Every line the device's
// import reads ends in CR LF once converted; a last line without a line
// end is read as a line with every mode but kAsRead.
enum class LineEnds {
  kAsRead,  // no --newline: the bytes as they are (the device's own reading)
  kAuto,    // CR LF, LF and CR each end a line
  kLf,      // LF ends a line (a CR right before it belongs to it); any other CR is an error
  kCrLf,    // CR LF ends a line; a lone LF is a data byte; a lone CR is an error
  kCr,      // CR ends a line; every LF is a data byte
};

struct TextConversion {
  LineEnds lineEnds = LineEnds::kAsRead;
  bool fromUtf8 = false;  // --encoding utf-8
  bool Converts() const { return lineEnds != LineEnds::kAsRead || fromUtf8; }
};

// Turns the line ends of the chosen kind into CR LF, piece by piece. With
// UTF-8 text it also drops a byte order mark at the start and counts
// characters rather than bytes for the column of a problem.
class LineEndConverter {
 public:
  LineEndConverter(LineEnds lineEnds, bool utf8) : lineEnds_(lineEnds), utf8_(utf8) {}

  // out must have room for 2 * in.size() + 4 bytes. The bytes written, or
  // nothing once a problem is found (a carriage return that the mode does
  // not take as a line end, which the device's import would): then
  // Written() bytes before it were written.
  std::optional<std::size_t> Convert(std::span<const std::uint8_t> in, bool last,
                                     std::span<std::uint8_t> out);
  const TextProblem& Problem() const { return problem_; }
  std::size_t Written() const { return written_; }

 private:
  // The characters (or bytes) of a stretch of a line, for a column.
  std::uint64_t Characters(const std::uint8_t* from, const std::uint8_t* to) const;

  LineEnds lineEnds_;
  bool utf8_;
  bool carriageReturnPending_ = false;  // a CR whose meaning the next byte decides
  std::uint64_t pendingColumn_ = 0;     // the column of that CR
  bool lineOpen_ = false;               // bytes since the last line end
  std::size_t byteOrderMark_ = 0;       // bytes of a byte order mark held back
  bool started_ = false;                // past the place of a byte order mark
  std::uint64_t line_ = 1;
  std::uint64_t columnBase_ = 0;  // columns of the line in earlier pieces
  TextProblem problem_;
  std::size_t written_ = 0;
};

// The whole conversion of a text file, piece by piece: line ends, then the
// encoding.
class TextConverter {
 public:
  static constexpr std::size_t kPiece = 4096;

  explicit TextConverter(TextConversion conversion);

  // Converts the next piece of the file (at most kPiece bytes); last when it
  // is the file's end. The converted bytes stay valid until the next call;
  // nothing once a problem is found.
  std::optional<std::span<const std::uint8_t>> Convert(std::span<const std::uint8_t> piece,
                                                       bool last);
  const TextProblem& Problem() const { return problem_; }

 private:
  TextConversion conversion_;
  LineEndConverter lineEnds_;
  std::optional<DeviceTextEncoder> encoder_;
  std::array<std::uint8_t, 2 * kPiece + 8> lines_{};
  std::array<std::uint8_t, 2 * kPiece + 16> encoded_{};
  TextProblem problem_;
};

// The file seam of an import: the text file, opened for reading, is
// converted as it is read, and its size is the converted size (the import
// reads exactly that many bytes, and takes fewer as a read error). Every
// other file passes through. The carriage returns the library is handed
// are counted: each one ends a line it reads.
class ConvertingFiles final : public platform::ForwardingFileSystem {
 public:
  ConvertingFiles(platform::FileSystem& inner, platform::NativePath textFile,
                  TextConversion conversion, std::uint64_t convertedSize)
      : ForwardingFileSystem(inner),
        textFile_(std::move(textFile)),
        conversion_(conversion),
        convertedSize_(convertedSize) {}

  // The lines the library read from the text file (its last opening).
  std::uint64_t LinesRead() const { return linesRead_; }
  // What stopped a conversion while the library read, when one did (the
  // file changed after it was checked).
  const std::optional<TextProblem>& Problem() const { return problem_; }

  std::unique_ptr<platform::InputFile> OpenForReading(const platform::NativePath& path) override;

 private:
  platform::NativePath textFile_;
  TextConversion conversion_;
  std::uint64_t convertedSize_;
  std::uint64_t linesRead_ = 0;
  std::optional<TextProblem> problem_;
};

// The --newline and --encoding values; nothing for a value that is none.
std::optional<LineEnds> LineEndsFromName(const std::string& name);

}  // namespace retaillink::tool
