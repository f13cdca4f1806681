// What the link trace costs in memory: one goods import with its download,
// or one announced file transfer, on the virtual device, with or without a
// trace. scripts/measure-trace-memory runs it in a process of its own and
// reads the process's peak resident size.
//
//   trace_memory goods TEXTFILE DIR [TRACE]   ImportGoods, codes 1 4 5
//   trace_memory send FILE DIR [TRACE]        DownloadCMD 9, 500 ms, Transferfile
//
// DIR is the virtual device's folder; without TRACE nothing is traced.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "import/goods_import.hpp"
#include "link/device_link.hpp"
#include "platform/native/native_backends.hpp"
#include "platform/native/workers.hpp"
#include "platform/trace/link_trace.hpp"
#include "platform/virtual/stand_ins.hpp"
#include "platform/virtual/virtual_device.hpp"

namespace {

using namespace retaillink;

// The pump points do nothing: there is no host window.
class SilentPump final : public platform::MessagePump {
 public:
  void PumpMessages() override {}
};

int Run(const std::string& what, const std::string& file, const std::string& folder,
        const std::optional<std::string>& tracePath) {
  platform::VirtualDevice device(folder);
  platform::VirtualClock clock;
  SilentPump pump;
  platform::ThreadWorkers workers;
  const std::unique_ptr<platform::FileSystem> files = platform::MakeNativeFileSystem(workers);

  std::unique_ptr<platform::LinkTrace> trace;
  std::unique_ptr<platform::TracedDevice> tracedDevice;
  std::unique_ptr<platform::TracedClock> tracedClock;
  std::unique_ptr<platform::TracedPump> tracedPump;
  if (tracePath) {
    trace = std::make_unique<platform::LinkTrace>(*tracePath);
    tracedDevice = std::make_unique<platform::TracedDevice>(device, *trace);
    tracedClock = std::make_unique<platform::TracedClock>(clock, *trace);
    tracedPump = std::make_unique<platform::TracedPump>(pump, *trace);
  }
  const link::LinkServices link{
      trace ? static_cast<platform::CHIDDevice&>(*tracedDevice) : device,
      trace ? static_cast<platform::Clock&>(*tracedClock) : clock, workers,
      trace ? static_cast<platform::MessagePump&>(*tracedPump) : pump, *files};

  int result = 0;
  if (what == "goods") {
    const import::ImportArguments args{file.c_str(), 1, ","};
    result = import::ImportGoods(link, args, link::kItemDownload, link::kIndexDownload,
                                 link::kLotDownload);
    std::printf("ImportGoods: %d\n", result);
    result = result < 0 ? 1 : 0;
  } else {
    link::AttemptConnection(link.device);
    const auto announced = link::DownloadCMD(link, file.c_str(), link::kBillDataDownload);
    link.clock.Sleep(500);
    const auto sent = link::Transferfile(link, file.c_str());
    std::printf("DownloadCMD: %d, Transferfile: %d\n", static_cast<int>(announced),
                static_cast<int>(sent));
    result = announced == link::kAnnounced && sent == link::kTransferred ? 0 : 1;
  }
  if (trace) trace->Flush();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5 || (std::string(argv[1]) != "goods" && std::string(argv[1]) != "send")) {
    std::fprintf(stderr, "usage: trace_memory goods|send FILE DIR [TRACE]\n");
    return 2;
  }
  const std::optional<std::string> trace =
      argc == 5 ? std::optional<std::string>(argv[4]) : std::nullopt;
  return Run(argv[1], argv[2], argv[3], trace);
}
