// What the functions of the device link return: one enum per family of
// results, and one table that gives each code its meaning in words a person
// reads. The exports hand the codes to the host as ints; the command-line
// tool prints the words as they stand.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace retaillink::link {

// One code of a family and what it means.
template <typename Code>
struct CodeWords {
  Code code;
  std::string_view words;
};

template <typename Code, std::size_t N>
using CodeTable = std::array<CodeWords<Code>, N>;

template <typename Code, std::size_t N>
constexpr std::string_view WordsOf(const CodeTable<Code, N>& table, Code code) {
  for (const CodeWords<Code>& row : table) {
    if (row.code == code) return row.words;
  }
  return "a result this function does not give";
}

// Each code stands in its table once.
template <typename Code, std::size_t N>
constexpr bool EachCodeOnce(const CodeTable<Code, N>& table) {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = i + 1; j < N; ++j) {
      if (table[i].code == table[j].code) return false;
    }
  }
  return true;
}

// AttemptConnection.
enum ConnectionResult : int {
  kConnected = 0,
  kOpenFailed = -1,
  kNotOneDevice = -2,
};
inline constexpr CodeTable<ConnectionResult, 3> kConnectionResults{{
    {kConnected, "the device is open"},
    {kOpenFailed, "the open failed"},
    {kNotOneDevice,
     "not exactly one device is attached (none, or more than one, with the "
     "library's ids)"},
}};

// DownloadDATA and the functions built on it.
enum DownloadDataResult : int {
  kDataSent = 0,
  kDataLengthZero = -2,
  kDataNotTaken = -3,
};
inline constexpr CodeTable<DownloadDataResult, 3> kDownloadDataResults{{
    {kDataSent, "sent"},
    {kDataLengthZero, "the length is 0: nothing sent"},
    {kDataNotTaken,
     "the device did not take the command report (it is not open, was "
     "unplugged or does not read)"},
}};

// DownloadCMD and the functions built on it.
enum DownloadCmdResult : int {
  kAnnounced = 0,
  kAnnounceNotOpened = -1,
  kAnnounceEmpty = -2,
  kAnnounceNotTaken = -3,
};
inline constexpr CodeTable<DownloadCmdResult, 4> kDownloadCmdResults{{
    {kAnnounced, "announced"},
    {kAnnounceNotOpened, "the file cannot be opened"},
    {kAnnounceEmpty, "the file is empty: nothing announced"},
    {kAnnounceNotTaken,
     "the device did not take a command report (it is not open, was "
     "unplugged or does not read); no further one was sent"},
}};

// UploadCMD and ItemUploadCMD.
enum UploadResult : int {
  kUploadSent = 0,
  kUploadNotTaken = -1,
};
inline constexpr CodeTable<UploadResult, 2> kUploadResults{{
    {kUploadSent, "sent"},
    {kUploadNotTaken,
     "the device did not take a command report (it is not open, was "
     "unplugged or does not read); no further one was sent"},
}};

// TransmitToDevice and TransmitToDevice2.
enum TransmitResult : int {
  kBlockSent = 0,
  kBlockNotTaken = -1,
};
inline constexpr CodeTable<TransmitResult, 2> kTransmitResults{{
    {kBlockSent, "sent (length 0 sends nothing)"},
    {kBlockNotTaken,
     "the device did not take a data report (it is not open, was unplugged "
     "or does not read); the rest of the block was not sent"},
}};

// Transferfile.
enum TransferResult : int {
  kTransferred = 0,
  kTransferReadError = -1,
  kTransferNoPath = -2,
  kTransferNotOpened = -3,
  kTransferNotTaken = -4,
};
inline constexpr CodeTable<TransferResult, 5> kTransferResults{{
    {kTransferred, "sent (an empty file sends nothing)"},
    {kTransferReadError,
     "a read error stopped the transfer (the reports already sent stay "
     "sent)"},
    {kTransferNoPath, "the path is empty"},
    {kTransferNotOpened, "the file cannot be opened"},
    {kTransferNotTaken,
     "the device did not take a data report (it is not open, was unplugged "
     "or does not read); the rest of the file was not sent (the reports "
     "already sent stay sent)"},
}};

// The listeners: the record's length, or kNoRecord.
enum ListenerResult : int {
  kNoRecord = -1,
};
inline constexpr std::string_view kRecordLengthWords = "the record's length";
inline constexpr CodeTable<ListenerResult, 1> kListenerResults{{
    {kNoRecord,
     "no record: the read failed, the report id is not 1, or a continuation did "
     "not come within the reads allowed; nothing is acknowledged"},
}};

// CheckData: the kind of a received frame, in the order the checks are made.
enum FrameKind : int {
  kFrameNotRecognised = 0xF5,
  kFrame03 = 0x83,
  kFrame93 = 0x13,
  kControlOpen = 0xFF,
  kControlClose = 0x00,
  kControl01 = 0x01,
  kControl02 = 0x02,
  kControl03 = 0x03,
  kControl04 = 0x04,
  // A data frame with a good sum: its kind with bit 6 inverted.
  kData01 = 0x41,
  kData02 = 0x42,
  kData03 = 0x43,
  kData04 = 0x44,
  kData11 = 0x51,
  kData12 = 0x52,
  kData13 = 0x53,
  kData14 = 0x54,
  kFrameWrongSum = 0xFE,
};
inline constexpr CodeTable<FrameKind, 18> kFrameKinds{{
    {kFrameNotRecognised, "not a recognised frame (or fewer than 3 bytes)"},
    {kFrame03, "03 frame"},
    {kFrame93, "93 frame"},
    {kControlOpen, "control frame FD FC FF: the open code"},
    {kControlClose, "control frame FD FC 00: the close code"},
    {kControl01, "control frame FD FC 01"},
    {kControl02, "control frame FD FC 02"},
    {kControl03, "control frame FD FC 03"},
    {kControl04, "control frame FD FC 04"},
    {kData01, "data frame of kind 0x01 with a good sum"},
    {kData02, "data frame of kind 0x02 with a good sum"},
    {kData03, "data frame of kind 0x03 with a good sum"},
    {kData04, "data frame of kind 0x04 with a good sum"},
    {kData11, "data frame of kind 0x11 with a good sum"},
    {kData12, "data frame of kind 0x12 with a good sum"},
    {kData13, "data frame of kind 0x13 with a good sum"},
    {kData14, "data frame of kind 0x14 with a good sum"},
    {kFrameWrongSum, "data frame with a wrong sum, or with its sum bytes beyond the length"},
}};

static_assert(EachCodeOnce(kConnectionResults) && EachCodeOnce(kDownloadDataResults) &&
              EachCodeOnce(kDownloadCmdResults) && EachCodeOnce(kUploadResults) &&
              EachCodeOnce(kTransmitResults) && EachCodeOnce(kTransferResults) &&
              EachCodeOnce(kListenerResults) && EachCodeOnce(kFrameKinds));

constexpr std::string_view Meaning(ConnectionResult code) {
  return WordsOf(kConnectionResults, code);
}
constexpr std::string_view Meaning(DownloadDataResult code) {
  return WordsOf(kDownloadDataResults, code);
}
constexpr std::string_view Meaning(DownloadCmdResult code) {
  return WordsOf(kDownloadCmdResults, code);
}
constexpr std::string_view Meaning(UploadResult code) { return WordsOf(kUploadResults, code); }
constexpr std::string_view Meaning(TransmitResult code) { return WordsOf(kTransmitResults, code); }
constexpr std::string_view Meaning(TransferResult code) { return WordsOf(kTransferResults, code); }
constexpr std::string_view Meaning(ListenerResult code) { return WordsOf(kListenerResults, code); }
constexpr std::string_view Meaning(FrameKind code) { return WordsOf(kFrameKinds, code); }

}  // namespace retaillink::link
