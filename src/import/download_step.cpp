/*
 * Sends a list of files to the device: each is paced by sleeps, announced and then transferred,
 * and the first failure ends the run with the later files unsent.
 */
#include "import/download_step.hpp"

#include "import/result_codes.hpp"

namespace retaillink::import {

int DownloadDeviceFiles(const link::LinkServices& link, std::span<const DownloadItem> files) {
  if (link::AttemptConnection(link.device) != 0) return kDeviceNotOpened;
  bool first = true;
  for (const DownloadItem& file : files) {
    link.pump.PumpMessages();
    link.clock.Sleep(first ? kFirstFilePauseMs : kFurtherFilePauseMs);
    // Cleared before the announcement, so the file after a skipped empty first one still gets the
    // longer pause.
    first = false;
    if (file.extraPauseMs > 0) link.clock.Sleep(file.extraPauseMs);
    const int announced = link::DownloadCMD(link, file.name, file.code);
    if (announced == -2) continue;  // empty: nothing announced, nothing to send
    if (announced != 0) return kAnnounceFailed;
    link.clock.Sleep(kAnnounceToTransferPauseMs);
    if (link::Transferfile(link, file.name) != 0) return kTransferFailed;
  }
  return 0;
}

}  // namespace retaillink::import
