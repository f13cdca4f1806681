// The export table with a runtime of this program's own in place of the
// library's: exports/runtime.cpp is not linked in, so every use of the
// services and of the trace comes here, where it is counted, and where any
// call into the fakes can be made to throw std::bad_alloc as an allocation
// inside it would.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "case_runner/export_list.h"
#include "exports/runtime.hpp"
#include "retaillink.h"
#include "support/fakes.hpp"
#include "support/memory_files.hpp"
#include "support/test_workers.hpp"

namespace retaillink::testing {
namespace {

// Counts the calls that reach the fakes; the one numbered throwAt (from 1)
// throws instead of doing anything.
struct Faults {
  // Counts over one run; after a run that throws nothing, it is the number of points at which a
  // later run can be made to throw.
  int calls = 0;
  // 0 means no throw: calls is raised before it is compared, so it is at least 1 there and never
  // matches.
  int throwAt = 0;
  void Tick() {
    // The test is for equality, so one call throws and those after it go through, which lets an
    // export still use the fakes while it ends. With throwAt 3, calls 1 and 2 pass, call 3 throws
    // and call 4 passes again.
    if (++calls == throwAt) throw std::bad_alloc();
  }
};

// Each override ticks before it forwards, so the call that throws leaves the wrapped device
// untouched. An override added without the tick would be a point at which the test never throws.
// The clock, pump and file wrappers keep the same order.
class FaultyDevice final : public platform::CHIDDevice {
 public:
  FaultyDevice(platform::CHIDDevice& device, Faults& faults) : device_(device), faults_(faults) {}
  std::uint32_t GetNumHidDevices(std::uint16_t vid, std::uint16_t pid) override {
    faults_.Tick();
    return device_.GetNumHidDevices(vid, pid);
  }
  std::uint8_t Open(std::uint32_t index, std::uint16_t vid, std::uint16_t pid,
                    std::uint16_t buffers) override {
    faults_.Tick();
    return device_.Open(index, vid, pid, buffers);
  }
  bool IsOpened() override {
    faults_.Tick();
    return device_.IsOpened();
  }
  std::uint8_t Close() override {
    faults_.Tick();
    return device_.Close();
  }
  std::uint16_t GetInputReportBufferLength() override {
    faults_.Tick();
    return device_.GetInputReportBufferLength();
  }
  std::uint8_t GetInputReport_Interrupt(std::uint8_t* buffer, std::uint32_t size,
                                        std::uint16_t reports, std::uint32_t* got) override {
    faults_.Tick();
    return device_.GetInputReport_Interrupt(buffer, size, reports, got);
  }
  std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* buffer,
                                         std::uint32_t length) override {
    faults_.Tick();
    return device_.SetOutputReport_Interrupt(buffer, length);
  }

 private:
  // Both are references, so the device and the counter must outlive the wrapper; the member order
  // in Runtime sees to that.
  platform::CHIDDevice& device_;
  Faults& faults_;
};

class FaultyClock final : public platform::Clock {
 public:
  FaultyClock(platform::Clock& clock, Faults& faults) : clock_(clock), faults_(faults) {}
  void Sleep(std::uint32_t ms) override {
    faults_.Tick();
    clock_.Sleep(ms);
  }

 private:
  platform::Clock& clock_;
  Faults& faults_;
};

class FaultyPump final : public platform::MessagePump {
 public:
  FaultyPump(platform::MessagePump& pump, Faults& faults) : pump_(pump), faults_(faults) {}
  void PumpMessages() override {
    faults_.Tick();
    pump_.PumpMessages();
  }

 private:
  platform::MessagePump& pump_;
  Faults& faults_;
};

// Ticks cover the calls on the file system itself. The files it opens are handed on just as the
// wrapped file system made them, so reads and writes on them are not numbered.
class FaultyFiles final : public platform::FileSystem {
 public:
  FaultyFiles(platform::FileSystem& files, Faults& faults) : files_(files), faults_(faults) {}
  platform::NativePath ConvertPath(const char* narrow) override {
    faults_.Tick();
    return files_.ConvertPath(narrow);
  }
  bool Exists(const platform::NativePath& path) override {
    faults_.Tick();
    return files_.Exists(path);
  }
  bool Remove(const platform::NativePath& path) override {
    faults_.Tick();
    return files_.Remove(path);
  }
  std::unique_ptr<platform::InputFile> OpenForReading(const platform::NativePath& path) override {
    faults_.Tick();
    return files_.OpenForReading(path);
  }
  std::unique_ptr<platform::OutputFile> CreateNew(const platform::NativePath& path) override {
    faults_.Tick();
    return files_.CreateNew(path);
  }
  bool Rename(const platform::NativePath& from, const platform::NativePath& to) override {
    faults_.Tick();
    return files_.Rename(from, to);
  }

 private:
  platform::FileSystem& files_;
  Faults& faults_;
};

// What the exports get from exports::Services(), fresh for every run.
struct Runtime {
  // The fakes and the counter stand ahead of the wrappers that refer to them: members are built in
  // this order and destroyed in reverse, so no wrapper outlasts its target.
  ScriptedDevice device;
  RecordingClock clock;
  CountingPump pump;
  MemoryFileSystem files;
  // One counter serves all four wrappers, so throwAt numbers the calls of an export in the order
  // they happen, whichever service they go to.
  Faults faults;
  FaultyDevice faultyDevice{device, faults};
  FaultyClock faultyClock{clock, faults};
  FaultyPump faultyPump{pump, faults};
  FaultyFiles faultyFiles{files, faults};
  int servicesAsked = 0;
  int flushes = 0;
};

// Filled from the start, because Services() and FlushTrace() dereference it without a check.
std::unique_ptr<Runtime> g_runtime = std::make_unique<Runtime>();

// Destroys the runtime of the previous run, so a reference kept from an earlier call dangles
// afterwards.
Runtime& Fresh() {
  g_runtime = std::make_unique<Runtime>();
  return *g_runtime;
}

}  // namespace
}  // namespace retaillink::testing

namespace retaillink::exports {

link::LinkServices Services() {
  testing::Runtime& r = *testing::g_runtime;
  ++r.servicesAsked;
  return link::LinkServices{r.faultyDevice, r.faultyClock, testing::InlineWorkers(), r.faultyPump,
                            r.faultyFiles};
}

// Does not tick, so a flush neither throws nor shifts the numbering of the service calls.
void FlushTrace() { ++testing::g_runtime->flushes; }

}  // namespace retaillink::exports

namespace retaillink::testing {
namespace {

std::array<unsigned char, RETAILLINK_LISTENER_POS_BUFFER_SIZE> g_record{};
// The initialiser sets three bytes and leaves the other 97 zero; the transmit cases send all 100.
const unsigned char kBlock[100] = {1, 2, 3};

// One export with its arguments bound in call, so that exports with different parameter lists fit
// into one table. The void ones are wrapped to return 0.
struct LinkCase {
  const char* name;
  // Null when the export needs nothing set up; Prepared() checks for that, since calling an empty
  // std::function throws.
  std::function<void(Runtime&)> prepare;
  std::function<int()> call;
  int result;       // with nothing thrown
  int onException;  // whenever a call into the fakes throws
};

// 5000 bytes are more than one chunk of 4096, with 904 left for a second.
void DataFile(Runtime& r) { r.files.Put("f.bin", std::string(5000, 'x')); }
// Sets the fake's state directly, so that USB_Close finds a device to close.
void OpenDevice(Runtime& r) { r.device.open = true; }
void QueueRecord(Runtime& r) { r.device.QueueInput(Report61({0x01, 0x05, 0xAA})); }
// One line, hence one record and the result 1; the bill and goods texts below are single lines for
// the same reason.
void BaseText(Runtime& r) { r.files.Put("t.txt", "k,name,x\r\n"); }
void BillText(Runtime& r) { r.files.Put("t.txt", "k,a,b,1,2,c,d,e\r\n"); }
void GoodsText(Runtime& r) { r.files.Put("t.txt", "1001,g,text,a,b,1.5,2,3,L1,x,y,4\r\n"); }

const LinkCase kLinkCases[] = {
    {"AttemptConnection", nullptr, [] { return AttemptConnection(); }, 0, -1},
    {"USB_Close", OpenDevice, [] { return USB_Close(); }, 0, 1},
    {"DownloadDATA", nullptr, [] { return DownloadDATA(10, 6); }, 0, -2},
    {"DownloadDATA2", nullptr, [] { return DownloadDATA2(10, 6); }, 0, -2},
    {"DownloadDATABILL", nullptr, [] { return DownloadDATABILL(10); }, 0, -2},
    {"DownloadDATAMACHINE", nullptr, [] { return DownloadDATAMACHINE(10); }, 0, -2},
    {"DownloadDATACOMPANY", nullptr, [] { return DownloadDATACOMPANY(10); }, 0, -2},
    {"DownloadCMD", DataFile, [] { return DownloadCMD("f.bin", 1); }, 0, -1},
    {"ItemDownloadCMD", DataFile, [] { return ItemDownloadCMD("f.bin"); }, 0, -1},
    {"FIREDownloadCMD", DataFile, [] { return FIREDownloadCMD("f.bin"); }, 0, -1},
    {"IndexDownloadCMD", DataFile, [] { return IndexDownloadCMD("f.bin"); }, 0, -1},
    {"LotDownloadCMD", DataFile, [] { return LotDownloadCMD("f.bin"); }, 0, -1},
    {"BillDataDownloadCMD", DataFile, [] { return BillDataDownloadCMD("f.bin"); }, 0, -1},
    {"UploadCMD", nullptr, [] { return UploadCMD(3); }, 0, -1},
    {"ItemUploadCMD", nullptr, [] { return ItemUploadCMD(); }, 0, -1},
    {"Transferfile", DataFile, [] { return Transferfile("f.bin"); }, 0, -1},
    {"TransmitToDevice", nullptr, [] { return TransmitToDevice(kBlock, sizeof kBlock); }, 0, -1},
    {"TransmitToDevice2", nullptr, [] { return TransmitToDevice2(kBlock, sizeof kBlock); }, 0, -1},
    {"ListenerUSBCMD", QueueRecord, [] { return ListenerUSBCMD(g_record.data()); }, 7, -1},
    {"Listener2", QueueRecord, [] { return Listener2(g_record.data()); }, 7, -1},
    {"Listener3t", QueueRecord, [] { return Listener3t(g_record.data()); }, 7, -1},
    {"ListenerPOS", QueueRecord, [] { return ListenerPOS(g_record.data(), 30); }, 7, -1},
    {"ImportTextBase", BaseText, [] { return ImportTextBase("t.txt", 0, ",", 7); }, 1, -3},
    {"ImportTextBill", BillText, [] { return ImportTextBill("t.txt", 0, ",", 6, 0); }, 1, -3},
    {"ImportTextCMD", GoodsText, [] { return ImportTextCMD("t.txt", 0, ",", 1, 4, 5); }, 1, -3},
    {"ImportTextCMDi", GoodsText, [] { return ImportTextCMDi("t.txt", 0, ",", 1, 4, 5); }, 1, -3},
    {"ImportText2", GoodsText, [] { return ImportText2("t.txt", 0, ","); }, 1, -3},
    {"ImportTextCMDK8", GoodsText, [] { return ImportTextCMDK8("t.txt", 0, ",", 1, 4); }, 1, -3},
    {"ImportTextCMDT4", GoodsText, [] { return ImportTextCMDT4("t.txt", 0, ",", 1, 4); }, 1, -3},
};

// The set-up works on the bare fakes, so it adds nothing to faults.calls, and call 1 is the first
// one the export itself makes.
Runtime& Prepared(const LinkCase& c) {
  Runtime& r = Fresh();
  if (c.prepare) c.prepare(r);
  return r;
}

// Memory may run out at any point of a call: whichever call into the
// device, clock, pump or files throws, the export ends with its family's
// failure code (an import with -3; 0 where the family has none), never
// with a success, and the trace is still flushed once.
TEST(ExportBoundaryTest, AnExceptionAnywhereEndsTheCallWithItsFailureCode) {
  for (const LinkCase& c : kLinkCases) {
    Runtime& clean = Prepared(c);
    // The first run has throwAt at 0: it checks the normal result and measures how many calls the
    // export makes. If that is 4, four more runs follow, throwing at call 1, 2, 3 and 4.
    EXPECT_EQ(c.call(), c.result) << c.name;
    EXPECT_EQ(clean.flushes, 1) << c.name;
    // Copied out because the next Prepared() destroys the runtime that clean refers to.
    const int calls = clean.faults.calls;
    // Without this a case that reached no fake would skip the inner loop and pass with nothing
    // tested.
    ASSERT_GT(calls, 0) << c.name;
    for (int at = 1; at <= calls; ++at) {
      // Starts again from the same state as the clean run, so that call number at falls on the
      // same point of the export.
      Runtime& r = Prepared(c);
      r.faults.throwAt = at;
      // A throw that got out of the export would end the test here instead of giving a value to
      // compare.
      EXPECT_EQ(c.call(), c.onException) << c.name << ", call " << at << " of " << calls;
      EXPECT_EQ(r.flushes, 1) << c.name << ", call " << at;
    }
  }
}

// The result is a long long so that int results and comparisons cast to a number share one table.
struct PureCase {
  const char* name;
  std::function<long long()> call;
  long long result;
};

// Shared by the rows and not reset between them, so a row sees what the rows above it left in the
// buffers.
std::array<unsigned char, RETAILLINK_K8_RECORD_SIZE> g_input{};
std::array<char, RETAILLINK_K8_TEXT_SIZE> g_text{};
std::array<unsigned char, RETAILLINK_HEAD_SIZE> g_head{};
std::array<unsigned char, 64> g_answer{};
const unsigned char kCloseFrame[] = {0xFD, 0xFC, 0x00};

const PureCase kPureCases[] = {
    {"AnalyseData2",
     [] { return AnalyseData2(g_input.data(), 0, 1, g_head.data(), g_text.data()); }, 0},
    {"AnalyseDataK8",
     [] { return AnalyseDataK8(g_input.data(), 0, 1, g_head.data(), g_text.data()); }, 0},
    {"AnalyseDataT4",
     [] { return AnalyseDataT4(g_input.data(), 0, 1, g_head.data(), g_text.data()); }, 0},
    {"AnalyseData525", [] { return AnalyseData525(g_input.data(), 61, 0, g_text.data()); }, 0},
    {"AnalyseQueryData",
     [] {
       g_input[5] = 1;  // a query of kind 1
       return AnalyseQueryData(g_input.data(), 0, g_head.data(), g_text.data());
     },
     4},
    {"ReturnGoodsInfo",
     [] { return ReturnGoodsInfo(g_answer.data(), 2, "a", "b", "c", "1", "2", "3"); },
     2 + 14 + 5 + 2},
    {"ReturnGoodsInfo3",
     [] {
       return ReturnGoodsInfo3(g_answer.data(), 0, "a", "", "", "", "", "1", "2", "3", "4", 9);
     },
     21 + 2},
    {"ReturnLotInfo2", [] { return ReturnLotInfo2(g_answer.data(), 1, "a", "b", "c", "5"); },
     1 + 7 + 3},
    {"CheckData", [] { return CheckData(kCloseFrame, 3); }, 0},
    {"GetOpenCode",
     [] { return static_cast<long long>(GetOpenCode(g_answer.data()) == g_answer.data()); }, 1},
    {"GetCloseCode",
     [] { return static_cast<long long>(GetCloseCode(g_answer.data()) == g_answer.data()); }, 1},
    {"test", [] { return static_cast<long long>(test()[0] == '\xB2'); }, 1},
};

// The functions that work on the caller's buffers alone touch no shared
// state: they neither ask for the device, clock, pump or files nor flush the
// trace, so a host may call them on any thread meanwhile.
TEST(ExportBoundaryTest, PureFunctionsTouchNoSharedState) {
  for (const PureCase& c : kPureCases) {
    // A new runtime for each row sets all three counters to 0, so a count found below belongs to
    // this row alone.
    Runtime& r = Fresh();
    EXPECT_EQ(c.call(), c.result) << c.name;
    EXPECT_EQ(r.servicesAsked, 0) << c.name;
    EXPECT_EQ(r.flushes, 0) << c.name;
    // Covers a use of the fakes by any route, while servicesAsked shows that they were not even
    // asked for.
    EXPECT_EQ(r.faults.calls, 0) << c.name;
  }
}

// The table of exports marks each function pure or guarded; the cases above
// hold every export to its mark: a guarded one is called with every call
// into the services made to throw, a pure one is seen touching none of them.
TEST(ExportBoundaryTest, EveryExportIsACaseOfTheKindTheTableGivesIt) {
  struct Row {
    std::string_view name;
    bool pure;
  };
#define ROW(name, runs) Row{#name, std::string_view(#runs) == "pure"},
  const Row table[] = {RETAILLINK_EACH_EXPORT(ROW)};
#undef ROW
  std::set<std::string_view> guarded;
  std::set<std::string_view> pure;
  for (const LinkCase& c : kLinkCases) guarded.insert(c.name);
  for (const PureCase& c : kPureCases) pure.insert(c.name);
  for (const Row& row : table) {
    EXPECT_EQ(guarded.count(row.name), row.pure ? 0U : 1U) << row.name;
    EXPECT_EQ(pure.count(row.name), row.pure ? 1U : 0U) << row.name;
  }
  EXPECT_EQ(guarded.size() + pure.size(), std::size(table));
}

}  // namespace
}  // namespace retaillink::testing
