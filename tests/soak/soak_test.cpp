// Load: 10,000 mixed calls of the exported functions in one process, on the
// virtual device, through the shared library loaded as a host loads it:
// imports of small files, transfers, announcements, listeners, decoders,
// encoders and frame checks. Every call must give its documented result,
// and after a warm-up neither the memory the process holds nor its open
// file descriptors may grow.
#include <dlfcn.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "retaillink.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed blocks in quarantine and the leak checker
// looks at the heap itself, so only descriptors are counted there.
constexpr bool kCountMemory = false;
#else
constexpr bool kCountMemory = true;
#endif

constexpr int kCalls = 10000;
// Descriptors are counted where the virtual device collects no received
// file (it holds that one open until a command report ends it): both counts
// follow call 14 of the mix of 16, whose upload command ends any.
constexpr int kWarmUp = 1007;
static_assert(kWarmUp % 16 == 15 && kCalls % 16 == 0);
// What the process may gain after the warm-up: the page cache of the
// folder's files and the allocator's arenas settle within it.
constexpr long kMaxResidentGrowth = 1 << 20;  // bytes
constexpr long kMaxHeapGrowth = 64 << 10;     // bytes in use

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (ok) return;
  if (++failures <= 20) std::fprintf(stderr, "soak: %s\n", what.c_str());
}

long ResidentBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * ::sysconf(_SC_PAGESIZE);
}

long HeapInUse() { return static_cast<long>(::mallinfo2().uordblks); }

long OpenDescriptors() {
  long n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

void Write(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The library's functions, found by name as a host finds them.
struct Library {
  void* handle = nullptr;
  template <typename Fn>
  Fn* Get(const char* name) {
    void* symbol = handle ? dlsym(handle, name) : nullptr;
    if (!symbol) {
      std::fprintf(stderr, "soak: no export %s\n", name);
      std::exit(2);
    }
    return reinterpret_cast<Fn*>(symbol);
  }
};

// A 61-byte input report as a line of the virtual device's input file.
std::string InputLine(const std::vector<unsigned>& head) {
  std::string line;
  char hex[4];
  for (std::size_t i = 0; i < 61; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", i < head.size() ? head[i] : 0);
    line += hex;
  }
  return line + "\n";
}

}  // namespace

int main() {
  const fs::path shm = "/dev/shm";
  const fs::path base = (fs::is_directory(shm) ? shm : fs::temp_directory_path()) /
                        ("retaillink-soak-" + std::to_string(::getpid()));
  const fs::path device = base / "device";
  const fs::path data = base / "data";
  fs::remove_all(base);
  fs::create_directories(device);
  fs::create_directories(data);
  ::setenv("RETAILLINK_DEVICE", ("virtual:" + device.string()).c_str(), 1);
  ::unsetenv("RETAILLINK_TRACE");
  ::unsetenv("RETAILLINK_SLEEP");

  Library lib{dlopen(RETAILLINK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)};
  if (!lib.handle) {
    std::fprintf(stderr, "soak: %s\n", dlerror());
    return 2;
  }
  auto* importBase = lib.Get<decltype(ImportTextBase)>("ImportTextBase");
  auto* importBill = lib.Get<decltype(ImportTextBill)>("ImportTextBill");
  auto* importGoods = lib.Get<decltype(ImportText2)>("ImportText2");
  auto* importK8 = lib.Get<decltype(ImportTextCMDK8)>("ImportTextCMDK8");
  auto* transfer = lib.Get<decltype(Transferfile)>("Transferfile");
  auto* announce = lib.Get<decltype(DownloadCMD)>("DownloadCMD");
  auto* downloadData = lib.Get<decltype(DownloadDATA)>("DownloadDATA");
  auto* upload = lib.Get<decltype(UploadCMD)>("UploadCMD");
  auto* connect = lib.Get<decltype(AttemptConnection)>("AttemptConnection");
  auto* close = lib.Get<decltype(USB_Close)>("USB_Close");
  auto* transmit = lib.Get<decltype(TransmitToDevice)>("TransmitToDevice");
  auto* listener2 = lib.Get<decltype(Listener2)>("Listener2");
  auto* listenerPos = lib.Get<decltype(ListenerPOS)>("ListenerPOS");
  auto* analyse2 = lib.Get<decltype(AnalyseData2)>("AnalyseData2");
  auto* analyseK8 = lib.Get<decltype(AnalyseDataK8)>("AnalyseDataK8");
  auto* analyse525 = lib.Get<decltype(AnalyseData525)>("AnalyseData525");
  auto* analyseQuery = lib.Get<decltype(AnalyseQueryData)>("AnalyseQueryData");
  auto* goodsInfo = lib.Get<decltype(ReturnGoodsInfo)>("ReturnGoodsInfo");
  auto* goodsInfo3 = lib.Get<decltype(ReturnGoodsInfo3)>("ReturnGoodsInfo3");
  auto* lotInfo = lib.Get<decltype(ReturnLotInfo2)>("ReturnLotInfo2");
  auto* checkData = lib.Get<decltype(CheckData)>("CheckData");
  auto* openCode = lib.Get<decltype(GetOpenCode)>("GetOpenCode");

  const std::string basePath = (data / "base.txt").string();
  const std::string billPath = (data / "bill.txt").string();
  const std::string goodsPath = (data / "goods.txt").string();
  const std::string k8Path = (data / "k8.txt").string();
  const std::string blockPath = (data / "block.bin").string();
  Write(basePath, "A,BB,CCC\r\nD,E,F\r\n");
  Write(billPath, "K1,AB,Z,1.5,2,NAME,X,Y\r\nK1,,D,,,,,\r\nK2,E,F,0,-0.25,G,,\r\n");
  Write(goodsPath, "A1,G1,Apple,red,big,12.5,1,2,L7,x,y,\r\nb2,G2,Pear,,,3,,,l7,,,\r\n");
  Write(k8Path, "K1,G1,Milk,c4,c5,12.5,1.5,2,,,,,c13,c14,\r\nK2,G1,Tea,,,1,,,,,,,,,\r\n");
  Write(blockPath, std::string(300, 'b'));

  // A record with one continuation, as the virtual device's input file.
  std::vector<unsigned> first{0x01, 59};
  for (unsigned i = 2; i < 60; ++i) first.push_back(i);
  first.push_back(0xF0);
  const std::string record = InputLine(first) + InputLine({0x00, 20, 1, 2, 3});

  std::array<unsigned char, 1801> buffer{};
  std::array<unsigned char, 600> recordBytes{};
  for (std::size_t i = 0; i < recordBytes.size(); ++i)
    recordBytes[i] = static_cast<unsigned char>(i * 13);
  std::array<char, 600> text{};
  std::array<unsigned char, 4> head{};
  std::array<unsigned char, 512> answer{};
  const unsigned char goodFrame[] = {0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00, 0x07};

  long residentAtWarmUp = 0, heapAtWarmUp = 0, descriptorsAtWarmUp = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int call = 0; call < kCalls; ++call) {
    if (call == kWarmUp) {
      residentAtWarmUp = ResidentBytes();
      heapAtWarmUp = HeapInUse();
      descriptorsAtWarmUp = OpenDescriptors();
    }
    // The trace and the received files are the folder's, not the process's.
    if (call % 100 == 0) {
      Write(device / "trace", "");
      fs::remove_all(device / "received");
    }
    const std::string n = std::to_string(call);
    switch (call % 16) {
      case 0: Check(importBase(basePath.c_str(), 0, ",", 11) == 2, "ImportTextBase " + n); break;
      case 1:
        Check(importBill(billPath.c_str(), 0, ",", 12, 90) == 3, "ImportTextBill " + n);
        break;
      case 2: Check(importGoods(goodsPath.c_str(), 0, ",") == 2, "ImportText2 " + n); break;
      case 3: Check(importK8(k8Path.c_str(), 0, ",", 1, 4) == 2, "ImportTextCMDK8 " + n); break;
      case 4: Check(transfer(blockPath.c_str()) == 0, "Transferfile " + n); break;
      case 5: Check(announce(blockPath.c_str(), 9) == 0, "DownloadCMD " + n); break;
      case 6:
        Write(device / "input", record);
        Check(listener2(buffer.data()) == 81, "Listener2 " + n);
        break;
      case 7:
        Write(device / "input", record);
        Check(listenerPos(buffer.data(), 40) == 81, "ListenerPOS " + n);
        break;
      case 8:
        Check(analyse2(recordBytes.data(), 0, call & 1, head.data(), text.data()) == 0,
              "AnalyseData2 " + n);
        break;
      case 9:
        Check(analyseK8(recordBytes.data(), 0, call & 1, head.data(), text.data()) == 0,
              "AnalyseDataK8 " + n);
        Check(analyse525(recordBytes.data(), 300, 0, text.data()) == 0, "AnalyseData525 " + n);
        break;
      case 10:
        recordBytes[5] = static_cast<unsigned char>(call & 1 ? 4 : 7);
        Check(analyseQuery(recordBytes.data(), 0, head.data(), text.data()) == (call & 1 ? 4 : -2),
              "AnalyseQueryData " + n);
        break;
      case 11:
        Check(goodsInfo(answer.data(), 4, "ABC", "", "XY", "", "19.99", "") == 27,
              "ReturnGoodsInfo " + n);
        Check(
            goodsInfo3(answer.data(), 0, "a", "b", "c", "d", "e", "1", "2", "3", "4", 5) == 21 + 11,
            "ReturnGoodsInfo3 " + n);
        Check(lotInfo(answer.data(), 0, "L1", "", "X", "1.5") == 10, "ReturnLotInfo2 " + n);
        break;
      case 12:
        Check(checkData(goodFrame, 8) == 0x41, "CheckData " + n);
        Check(openCode(answer.data()) == answer.data(), "GetOpenCode " + n);
        break;
      case 13: Check(connect() == 0, "AttemptConnection " + n); break;
      case 14:
        Check(downloadData(1000, 6) == 0 && upload(3) == 0, "DownloadDATA, UploadCMD " + n);
        transmit(goodFrame, 8);
        break;
      case 15: Check(close() == 0, "USB_Close " + n); break;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const long residentGrowth = ResidentBytes() - residentAtWarmUp;
  const long heapGrowth = HeapInUse() - heapAtWarmUp;
  const long descriptorGrowth = OpenDescriptors() - descriptorsAtWarmUp;
  std::printf(
      "soak: %d calls in %.2f s; after the warm-up: resident %+ld bytes, heap in use %+ld "
      "bytes, descriptors %+ld\n",
      kCalls, seconds, residentGrowth, heapGrowth, descriptorGrowth);
  Check(descriptorGrowth == 0, "open file descriptors grew by " + std::to_string(descriptorGrowth));
  if (kCountMemory) {
    Check(residentGrowth <= kMaxResidentGrowth,
          "resident memory grew by " + std::to_string(residentGrowth));
    Check(heapGrowth <= kMaxHeapGrowth, "heap in use grew by " + std::to_string(heapGrowth));
  }
  dlclose(lib.handle);
  fs::remove_all(base);
  if (failures > 0) std::fprintf(stderr, "soak: %d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
