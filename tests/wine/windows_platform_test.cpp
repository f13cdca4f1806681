// The Windows backends: files through the wide API with their share modes
// and the path rule in the ANSI code page, the thread's message pump, and
// the HID backend with no device attached.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <system_error>
#include <thread>

#include "platform/native/native_backends.hpp"
#include "platform/seams/file_system.hpp"
#include "platform/seams/message_pump.hpp"
#include "support/temp_dir.hpp"
#include "support/test_workers.hpp"

namespace retaillink::testing {
namespace {

using platform::NativePath;
using Bytes = std::vector<std::uint8_t>;

class WindowsFilesTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<platform::FileSystem> files = platform::MakeNativeFileSystem(EagerWorkers());

  NativePath Wide(const std::string& name) const { return (dir.path() / name).wstring(); }

  // A handle the test holds, as another program would.
  struct Held {
    HANDLE h;
    ~Held() {
      if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
  };
  Held Hold(const std::string& name, DWORD access, DWORD share, DWORD creation) const {
    return Held{::CreateFileW(Wide(name).c_str(), access, share, nullptr, creation,
                              FILE_ATTRIBUTE_NORMAL, nullptr)};
  }

  Bytes ReadWhole(const NativePath& path) {
    auto in = files->OpenForReading(path);
    if (!in) return {};
    std::uint64_t size = 0;
    EXPECT_TRUE(in->Size(size));
    Bytes bytes(static_cast<std::size_t>(size) + 10, 0xEE);
    std::size_t got = 0;
    EXPECT_TRUE(in->Read(bytes, got));
    EXPECT_EQ(got, size);  // the end of the file ends the read
    bytes.resize(got);
    return bytes;
  }
};

TEST_F(WindowsFilesTest, PathRule) {
  EXPECT_EQ(files->ConvertPath(nullptr), NativePath());
  EXPECT_EQ(files->ConvertPath(""), NativePath());
  EXPECT_EQ(files->ConvertPath("C:\\data\\goods.txt"), NativePath(L"C:\\data\\goods.txt"));
  // 259 characters are a path; 260 are refused like a missing file.
  const NativePath longest = files->ConvertPath(std::string(259, 'a').c_str());
  EXPECT_EQ(longest.size(), 259u);
  EXPECT_FALSE(platform::IsRefusedPath(longest));
  EXPECT_TRUE(platform::IsRefusedPath(files->ConvertPath(std::string(260, 'a').c_str())));
}

TEST_F(WindowsFilesTest, PathRuleUsesTheAnsiCodePage) {
  // A letter outside ASCII that the code page holds, narrowed as the host's
  // own narrow calls narrow it.
  for (const wchar_t* wide : {L"caf\u00E9", L"\u00FCber", L"\u4E2D\u6587", L"\u0416"}) {
    std::array<char, 32> narrow{};
    BOOL lossy = FALSE;
    if (::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, narrow.data(),
                              static_cast<int>(narrow.size()), nullptr, &lossy) == 0 ||
        lossy) {
      continue;
    }
    EXPECT_EQ(files->ConvertPath(narrow.data()), NativePath(wide)) << "code page " << ::GetACP();
    return;
  }
  GTEST_SKIP() << "code page " << ::GetACP() << " holds none of the letters tried";
}

// The ANSI code page of a locale, 0 when the system does not know it.
UINT AnsiCodePageOf(LCID locale) {
  DWORD codePage = 0;
  if (::GetLocaleInfoW(locale, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(wchar_t)) == 0)
    return 0;
  return codePage;
}

NativePath Converted(UINT codePage, const char* narrow) {
  std::array<wchar_t, 64> wide{};
  if (::MultiByteToWideChar(codePage, 0, narrow, -1, wide.data(), static_cast<int>(wide.size())) ==
      0)
    return {};
  return NativePath(wide.data());
}

TEST_F(WindowsFilesTest, PathRuleUsesTheCallingThreadsCodePage) {
  // A locale whose ANSI code page is not the system's.
  LCID locale = 0;
  UINT threadCodePage = 0;
  for (const LANGID language :
       {MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), MAKELANGID(LANG_GREEK, SUBLANG_DEFAULT),
        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}) {
    const LCID candidate = MAKELCID(language, SORT_DEFAULT);
    const UINT codePage = AnsiCodePageOf(candidate);
    if (codePage != 0 && codePage != ::GetACP()) {
      locale = candidate;
      threadCodePage = codePage;
      break;
    }
  }
  ASSERT_NE(locale, 0u) << "no locale with another code page than " << ::GetACP();
  // 0xC6 is a different letter in each of these code pages.
  const char* narrow = "C:\\x\xC6.txt";
  const NativePath inThread = Converted(threadCodePage, narrow);
  const NativePath inSystem = Converted(CP_ACP, narrow);
  ASSERT_FALSE(inThread.empty());
  ASSERT_NE(inThread, inSystem) << "code pages " << threadCodePage << " and " << ::GetACP();

  // The file that thread names, in the test's folder.
  const std::string name = "x\xC6.txt";
  const std::string inFolder = dir.path().string() + "\\" + name;
  const NativePath wideName = Converted(threadCodePage, name.c_str());
  const Held made{::CreateFileW((dir.path().wstring() + L"\\" + wideName).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr)};
  ASSERT_NE(made.h, INVALID_HANDLE_VALUE);

  // A host thread of that locale.
  bool localeSet = false;
  UINT seenCodePage = 0;
  NativePath converted;
  bool found = false;
  std::thread([&] {
    localeSet = ::SetThreadLocale(locale) != FALSE && ::GetThreadLocale() == locale;
    seenCodePage = AnsiCodePageOf(::GetThreadLocale());
    converted = files->ConvertPath(narrow);
    found = files->Exists(files->ConvertPath(inFolder.c_str()));
  }).join();
  ASSERT_TRUE(localeSet);
  ASSERT_EQ(seenCodePage, threadCodePage);
  EXPECT_EQ(converted, inThread) << "thread code page " << threadCodePage << ", system "
                                 << ::GetACP();
  EXPECT_TRUE(found) << "the thread's name did not reach the file";
  // This thread's locale is the system's still.
  EXPECT_EQ(files->ConvertPath(narrow), inSystem);
}

TEST_F(WindowsFilesTest, ExistsAndRemove) {
  dir.Write("file.bin", "x");
  std::filesystem::create_directory(dir.path() / "folder");
  EXPECT_TRUE(files->Exists(Wide("file.bin")));
  EXPECT_TRUE(files->Exists(Wide("folder")));
  EXPECT_FALSE(files->Exists(Wide("missing")));
  EXPECT_FALSE(files->Exists(NativePath()));

  EXPECT_TRUE(files->Remove(Wide("file.bin")));
  EXPECT_FALSE(files->Exists(Wide("file.bin")));
  EXPECT_FALSE(files->Remove(Wide("missing")));
  // A directory is never removed, empty or not.
  EXPECT_FALSE(files->Remove(Wide("folder")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));
}

// A failure leaves the system's reason, with the system's words, as the
// thread's last error: a file another program holds open is not removed,
// a file in a folder that is not there is not created.
TEST_F(WindowsFilesTest, AFailureLeavesTheSystemsReason) {
  dir.Write("held.txtG", "x");
  {
    const Held other = Hold("held.txtG", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(other.h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(files->Remove(Wide("held.txtG")));
  }
  const std::error_code held = files->LastError();
  EXPECT_EQ(held.value(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(held, std::errc::device_or_resource_busy);
  EXPECT_FALSE(held.message().empty());
  EXPECT_EQ(held.message().find("Windows error"), std::string::npos) << held.message();
  EXPECT_NE(held.message().back(), '\n');

  EXPECT_FALSE(files->CreateNew(Wide("no-such-folder\\goods.txtG~")));
  EXPECT_EQ(files->LastError(), std::errc::no_such_file_or_directory)
      << files->LastError().message();
}

TEST_F(WindowsFilesTest, ReadingLetsOthersReadAndWrite) {
  dir.Write("goods.txt", "0123456789");
  // The host has the file open for writing.
  const Held writer =
      Hold("goods.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(writer.h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadWhole(Wide("goods.txt")),
            Bytes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
  // While the library reads, others may still open the file for writing.
  const auto reading = files->OpenForReading(Wide("goods.txt"));
  ASSERT_TRUE(reading);
  const Held other = Hold("goods.txt", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  EXPECT_NE(other.h, INVALID_HANDLE_VALUE);
}

TEST_F(WindowsFilesTest, ReadingFailsOnWhatIsNoFileOnDisk) {
  std::filesystem::create_directory(dir.path() / "folder");
  EXPECT_FALSE(files->OpenForReading(Wide("folder")));
  EXPECT_FALSE(files->OpenForReading(Wide("missing")));
  EXPECT_FALSE(files->OpenForReading(L"NUL"));
  EXPECT_FALSE(files->OpenForReading(NativePath(260, L'a')));
  // A file the host holds without letting others read.
  dir.Write("locked.txt", "x");
  const Held locked = Hold("locked.txt", GENERIC_READ, 0, OPEN_EXISTING);
  ASSERT_NE(locked.h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(files->OpenForReading(Wide("locked.txt")));
}

// Device files are created under their partial names, exclusively, with
// no other opener allowed, flushed to the disk, and renamed over whatever
// file sits at the device file's name.
TEST_F(WindowsFilesTest, ANewFileIsCreatedExclusivelyAndRenamedOverTheOldOne) {
  dir.Write("goods.txtG", std::string(100, 'o'));
  auto out = files->CreateNew(Wide("goods.txtG~"));
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->Write(Bytes{1, 2, 3}));
  EXPECT_TRUE(out->Write(Bytes{}));
  // Nobody else may open it meanwhile, not even to read.
  EXPECT_EQ(Hold("goods.txtG~", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING).h,
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(out->Sync());
  EXPECT_TRUE(out->Close());
  EXPECT_TRUE(out->Close());  // once closed, it stays closed
  EXPECT_FALSE(out->Sync());
  EXPECT_EQ(ReadBytes(dir.File("goods.txtG")), Bytes(100, 'o'));
  EXPECT_TRUE(files->Rename(Wide("goods.txtG~"), Wide("goods.txtG")));
  EXPECT_EQ(ReadBytes(dir.File("goods.txtG")), Bytes({1, 2, 3}));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "goods.txtG~"));
  // Onto a name where nothing is, too.
  ASSERT_TRUE(files->CreateNew(Wide("new.txtG~")));
  EXPECT_TRUE(files->Rename(Wide("new.txtG~"), Wide("new.txtG")));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "new.txtG"));
}

TEST_F(WindowsFilesTest, CreatingAndRenamingFail) {
  std::filesystem::create_directory(dir.path() / "folder");
  EXPECT_FALSE(files->CreateNew(Wide("folder")));
  EXPECT_FALSE(files->CreateNew(Wide("no-such-folder\\file")));
  EXPECT_FALSE(files->CreateNew(NativePath()));
  EXPECT_FALSE(files->CreateNew(Wide(std::string(260, 'w'))));
  // Exclusive: a file of that name is neither replaced nor opened.
  dir.Write("left.txtG~", "keep");
  EXPECT_FALSE(files->CreateNew(Wide("left.txtG~")));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(ReadText(dir.File("left.txtG~")), "keep");
  // A directory is not replaced; a missing file is not renamed.
  EXPECT_FALSE(files->Rename(Wide("left.txtG~"), Wide("folder")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));
  EXPECT_FALSE(files->Rename(Wide("missing~"), Wide("missing")));
  // A file another program has open cannot be replaced.
  dir.Write("open.txtG", "kept");
  {
    const Held other =
        Hold("open.txtG", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(other.h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(files->Rename(Wide("left.txtG~"), Wide("open.txtG")));
  }
  EXPECT_EQ(ReadText(dir.File("open.txtG")), "kept");
  EXPECT_EQ(ReadText(dir.File("left.txtG~")), "keep");
}

// A device file name of 259 characters, the longest the path rule lets
// through, has a partial name of 260, past what the plain wide API takes:
// it is created, renamed and removed all the same.
TEST_F(WindowsFilesTest, APartialNameOneCharacterPastThePathLimit) {
  const NativePath folder = dir.path().wstring() + L"\\";
  ASSERT_LT(folder.size(), 200u);
  const NativePath name = folder + NativePath(259 - folder.size(), L'n');
  ASSERT_EQ(name.size(), 259u);
  const NativePath partial = platform::PartialPath(name);
  ASSERT_EQ(partial.size(), 260u);
  auto out = files->CreateNew(partial);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->Write(Bytes{7}));
  EXPECT_TRUE(out->Sync());
  EXPECT_TRUE(out->Close());
  EXPECT_FALSE(files->Exists(name));
  EXPECT_TRUE(files->Rename(partial, name));
  EXPECT_EQ(ReadWhole(name), Bytes{7});
  // A file is held while its OutputFile lives: not removed till then.
  EXPECT_FALSE(files->Remove(name));
  out.reset();
  ASSERT_TRUE(files->CreateNew(partial));
  EXPECT_TRUE(files->Remove(partial));
  EXPECT_TRUE(files->Remove(name));
  EXPECT_FALSE(files->Exists(name));
  // One more is refused, as the path rule refuses 260.
  EXPECT_FALSE(files->CreateNew(partial + L"x"));
}

// A symbolic link at a partial name is never followed: the exclusive
// creation fails on it, wherever it leads, and nothing is created there;
// a rename replaces a link at the device file's name, not what it leads to.
TEST_F(WindowsFilesTest, LinksAreNeverFollowed) {
  const NativePath target = Wide("target");
  // Wine 8 reports success without making a link.
  const bool made = ::CreateSymbolicLinkW(Wide("link.txtG~").c_str(), target.c_str(), 0) != FALSE;
  const DWORD attributes = ::GetFileAttributesW(Wide("link.txtG~").c_str());
  if (!made || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  EXPECT_FALSE(files->CreateNew(Wide("link.txtG~")));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "target"));
  EXPECT_TRUE(files->Exists(Wide("link.txtG~")));
  EXPECT_TRUE(files->Remove(Wide("link.txtG~")));
  EXPECT_FALSE(files->Exists(Wide("link.txtG~")));

  dir.Write("target", "outside");
  ASSERT_TRUE(::CreateSymbolicLinkW(Wide("link.txtG").c_str(), target.c_str(), 0));
  auto out = files->CreateNew(Wide("link.txtG~"));
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->Write(Bytes{5}));
  EXPECT_TRUE(out->Close());
  EXPECT_TRUE(files->Rename(Wide("link.txtG~"), Wide("link.txtG")));
  EXPECT_EQ(ReadText(dir.File("target")), "outside");
  EXPECT_EQ(ReadWhole(Wide("link.txtG")), Bytes{5});
}

// A message-only window that records what reaches it.
class PumpTest : public ::testing::Test {
 protected:
  static std::vector<UINT>& Seen() {
    static std::vector<UINT> seen;
    return seen;
  }
  static LRESULT CALLBACK Record(HWND w, UINT message, WPARAM wp, LPARAM lp) {
    if (message >= WM_USER) Seen().push_back(message);
    return ::DefWindowProcW(w, message, wp, lp);
  }

  void SetUp() override {
    Seen().clear();
    WNDCLASSW c{};
    c.lpfnWndProc = Record;
    c.hInstance = ::GetModuleHandleW(nullptr);
    c.lpszClassName = L"retaillink-pump-test";
    ::RegisterClassW(&c);
    window = ::CreateWindowExW(0, c.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               c.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override { ::DestroyWindow(window); }

  bool QueueEmpty() {
    MSG msg;
    return !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  }

  HWND window = nullptr;
};

TEST_F(PumpTest, DispatchesEveryQueuedMessageAndCallsTheHook) {
  int hookCalls = 0;
  const auto pump = platform::MakeNativeMessagePump([&] { ++hookCalls; });
  for (const UINT m : {UINT{WM_USER + 1}, UINT{WM_USER + 2}, UINT{WM_USER + 3}})
    ASSERT_TRUE(::PostMessageW(window, m, 0, 0));
  pump->PumpMessages();
  EXPECT_THAT(Seen(), ::testing::ElementsAre(WM_USER + 1, WM_USER + 2, WM_USER + 3));
  EXPECT_TRUE(QueueEmpty());
  EXPECT_EQ(hookCalls, 1);
  pump->PumpMessages();  // nothing queued: returns at once
  EXPECT_EQ(Seen().size(), 3u);
  EXPECT_EQ(hookCalls, 2);
}

TEST_F(PumpTest, LeavesAQuitRequestToTheHostsLoop) {
  const auto pump = platform::MakeNativeMessagePump();
  ::PostQuitMessage(7);
  ASSERT_TRUE(::PostMessageW(window, WM_USER + 1, 0, 0));
  pump->PumpMessages();
  EXPECT_THAT(Seen(), ::testing::ElementsAre(WM_USER + 1));
  MSG msg{};
  ASSERT_TRUE(::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
}

// With no device of the library's ids attached (as on a build machine),
// the backend counts none and every operation fails without touching the
// caller's buffers beyond what they hold.
TEST(WindowsHidTest, NoDeviceAttached) {
  const auto device = platform::MakeNativeHidDevice();
  EXPECT_EQ(device->GetNumHidDevices(0x10C4, 0x8258), 0u);
  EXPECT_EQ(device->Open(0, 0x10C4, 0x8258, 0), platform::kHidFailure);
  EXPECT_FALSE(device->IsOpened());
  EXPECT_EQ(device->Close(), platform::kHidFailure);
  EXPECT_EQ(device->GetInputReportBufferLength(), 61);
  std::array<std::uint8_t, 61> buffer;
  buffer.fill(0xEE);
  std::uint32_t got = 99;
  EXPECT_EQ(device->GetInputReport_Interrupt(buffer.data(), buffer.size(), 1, &got),
            platform::kHidFailure);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_EQ(device->SetOutputReport_Interrupt(buffer.data(), buffer.size()), platform::kHidFailure);
}

}  // namespace
}  // namespace retaillink::testing
