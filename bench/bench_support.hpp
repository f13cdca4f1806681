// What the benchmarks run against: a device that discards every report, a
// clock that never sleeps, a pump that does nothing, and the real files in a
// folder of generated text files.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "link/device_link.hpp"
#include "platform/native/native_backends.hpp"
#include "platform/native/workers.hpp"
#include "platform/virtual/stand_ins.hpp"

namespace retaillink::bench {

class DiscardingDevice final : public platform::CHIDDevice {
 public:
  std::uint32_t GetNumHidDevices(std::uint16_t, std::uint16_t) override { return 1; }
  std::uint8_t Open(std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t) override {
    open_ = true;
    return 0;
  }
  bool IsOpened() override { return open_; }
  std::uint8_t Close() override {
    open_ = false;
    return 0;
  }
  std::uint16_t GetInputReportBufferLength() override { return 61; }
  std::uint8_t GetInputReport_Interrupt(std::uint8_t*, std::uint32_t, std::uint16_t,
                                        std::uint32_t*) override {
    return 1;
  }
  std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* buffer, std::uint32_t) override {
    benchmark::DoNotOptimize(buffer);
    return 0;
  }

 private:
  bool open_ = false;
};

class SilentPump final : public platform::MessagePump {
 public:
  void PumpMessages() override {}
};

struct Services {
  DiscardingDevice device;
  platform::VirtualClock clock;
  SilentPump pump;
  platform::ThreadWorkers workers;
  std::unique_ptr<platform::FileSystem> files = platform::MakeNativeFileSystem(workers);
  link::LinkServices link{device, clock, workers, pump, *files};
};

// The folder of generated files: RETAILLINK_BENCH_DIR, or one in the
// system's temporary folder.
inline std::filesystem::path Folder() {
  const char* chosen = std::getenv("RETAILLINK_BENCH_DIR");
  const std::filesystem::path folder =
      chosen ? std::filesystem::path(chosen)
             : std::filesystem::temp_directory_path() / "retaillink-bench";
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace retaillink::bench
