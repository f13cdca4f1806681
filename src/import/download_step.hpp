// The download step of every import, after its files are closed: the device
// is reopened, then each device file is announced and sent, in order.
#pragma once

#include <cstdint>
#include <span>

#include "link/device_link.hpp"

namespace retaillink::import {

inline constexpr std::uint32_t kFirstFilePauseMs = 500;
inline constexpr std::uint32_t kFurtherFilePauseMs = 2000;
inline constexpr std::uint32_t kAnnounceToTransferPauseMs = 500;

struct DownloadItem {
  const char* name;                // narrow, zero-terminated device file name
  std::int32_t code;               // command code that announces it
  std::uint32_t extraPauseMs = 0;  // a sleep of its own after the fixed pause, when above 0
};

// Reopens the device as AttemptConnection does (-4 when that fails), then for
// each file: pump, sleep 500 ms before the first and 2000 ms before each
// further one (and its extra pause), DownloadCMD (an empty file, -2, is
// skipped; any other failure gives -5 and stops), sleep 500 ms, Transferfile
// (a failure gives -6 and stops). 0 when every file was sent or skipped.
int DownloadDeviceFiles(const link::LinkServices& link, std::span<const DownloadItem> files);

}  // namespace retaillink::import
