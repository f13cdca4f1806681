// Why the device cannot be used, from what its backend shows: the case,
// the system's reason and what to do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "device_access.hpp"
#include "support/temp_dir.hpp"

namespace retaillink::tool {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The HID tests hand the diagnosis plain values instead of hardware: a list of attached devices,
// each with a path and an errno number where 0 means the open worked, then the installed udev rule
// files and, in some calls, what was found in a folder laid out like sysfs. The virtual device
// takes two steps, one that reads the state files of a folder and one that judges the result, so
// those tests rewrite files between calls. Messages are compared whole because they name the case,
// while hints are matched by the parts that matter.
AttachedDevice Device(const std::string& path, int openError) {
  AttachedDevice d;
  d.path = path;
  d.vendorId = 0x10C4;
  d.productId = 0x8258;
  d.openError = openError;
  return d;
}

TEST(DiagnoseHidTest, SaysWhichCaseItIsAndWhatToDo) {
  Diagnosis d = DiagnoseHid({}, {});
  EXPECT_FALSE(d.usable);
  EXPECT_EQ(d.message,
            "not exactly one device is attached: none is (no HID device has the "
            "library's ids 10c4:8258)");
  EXPECT_THAT(d.hint, HasSubstr("plug the device in"));

  // Both devices open without error, so the count alone makes the result unusable: 2 devices are
  // as bad as none, and the message lists each path.
  d = DiagnoseHid({Device("/dev/hidraw3", 0), Device("/dev/hidraw5", 0)}, {});
  EXPECT_FALSE(d.usable);
  EXPECT_EQ(d.message, "not exactly one device is attached: 2 are (/dev/hidraw3, /dev/hidraw5)");
  EXPECT_THAT(d.hint, HasSubstr("unplug the others"));

  // With exactly one device the count passes and its open error decides; EBUSY appears as the
  // system's own text for that number.
  d = DiagnoseHid({Device("/dev/hidraw3", EBUSY)}, {});
  EXPECT_FALSE(d.usable);
  EXPECT_EQ(d.message, "the open failed: /dev/hidraw3: Device or resource busy");

  // Usable takes both conditions at once: one entry in the list, and an open error of 0.
  d = DiagnoseHid({Device("/dev/hidraw3", 0)}, {});
  EXPECT_TRUE(d.usable);
}

TEST(DiagnoseHidTest, NoHidDeviceSaysWhatTheUsbShows) {
  testing::TempDir dir;
  // Writes the two id files the way sysfs shows them, with a line feed after the digits, so the
  // lookup has to match 10c4 although the file holds one more byte.
  const auto device = [&](const std::string& name, const std::string& vendor,
                          const std::string& product) {
    std::filesystem::create_directories(dir.File(name));
    dir.Write(name + "/idVendor", vendor + "\n");
    dir.Write(name + "/idProduct", product + "\n");
  };
  // A device with other ids is read and left out. The lookup then reports that it looked and found
  // nothing, which is a different answer from a folder that cannot be read.
  device("1-1", "1d6b", "0002");
  std::filesystem::create_directories(dir.File("1-1:1.0"));  // an interface: no ids
  UsbSight usb = LookOnUsb(dir.path().string());
  EXPECT_TRUE(usb.looked);
  EXPECT_TRUE(usb.devices.empty());
  Diagnosis d = DiagnoseHid({}, {}, usb);
  EXPECT_THAT(d.hint, AllOf(HasSubstr("plug the device in"),
                            HasSubstr("no USB device with the ids 10c4:8258 either (none in " +
                                      dir.path().string() + ")"),
                            Not(HasSubstr("lsusb"))));

  // The folder now holds a foreign device, an interface without ids and the matching device; only
  // the last is returned, by its full path.
  device("3-2", "10c4", "8258");
  usb = LookOnUsb(dir.path().string());
  EXPECT_EQ(usb.devices, std::vector<std::string>{dir.File("3-2")});
  d = DiagnoseHid({}, {}, usb);
  // The message stays the same as without the USB device, because only HID devices count as
  // attached. What the USB shows changes the hint alone, which now points to the usbhid driver.
  EXPECT_EQ(d.message,
            "not exactly one device is attached: none is (no HID device has the "
            "library's ids 10c4:8258)");
  EXPECT_THAT(d.hint, AllOf(HasSubstr("the system sees the USB device (" + dir.File("3-2") + ")"),
                            HasSubstr("usbhid")));

  // Where sysfs cannot be read, the program that lists the USB, and its
  // package.
  usb = LookOnUsb(dir.File("no-such-folder"));
  EXPECT_FALSE(usb.looked);
  EXPECT_THAT(DiagnoseHid({}, {}, usb).hint,
              AllOf(HasSubstr("'lsusb -d 10c4:8258'"), HasSubstr("the package usbutils")));
}

TEST(TraceFileProblemTest, AFileThatTakesNoWriteIsNamedAndNothingIsWritten) {
  testing::TempDir dir;
  // /dev/full can be opened but fails writes with ENOSPC, so this result cannot come from an open
  // alone.
  EXPECT_EQ(TraceFileProblem("/dev/full"), "cannot be written: No space left on device");
  EXPECT_EQ(TraceFileProblem(dir.path().string()),
            "cannot be opened for appending: Is a directory");
  // Opening for appending can create a missing file but not its missing folder, hence ENOENT.
  EXPECT_EQ(TraceFileProblem(dir.File("none/trace")),
            "cannot be opened for appending: No such file or directory");
  // A FIFO nobody reads yet does not hold the check: a reader may come.
  const std::string fifo = dir.File("fifo");
  // A plain blocking open of a FIFO for writing waits until a reader opens it, so a check done
  // that way would hang the test here instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(TraceFileProblem(fifo), std::nullopt);
  // A file that takes the events: created, and left as it was.
  const std::string trace = dir.File("trace");
  EXPECT_EQ(TraceFileProblem(trace), std::nullopt);
  EXPECT_EQ(testing::ReadText(trace), "");
  // The second pass starts from a file with content, which shows that the check neither truncates
  // the file nor leaves bytes of its own at the end.
  dir.Write("trace", "count 1\n");
  EXPECT_EQ(TraceFileProblem(trace), std::nullopt);
  EXPECT_EQ(testing::ReadText(trace), "count 1\n");
}

TEST(DiagnoseHidTest, PermissionDeniedPointsToTheUdevRules) {
  // No rule installed: the uaccess rule, with its commands, and the group
  // rule for those it does not reach.
  Diagnosis d = DiagnoseHid({Device("/dev/hidraw3", EACCES)}, {});
  EXPECT_EQ(d.message, "the open failed: /dev/hidraw3: Permission denied");
  EXPECT_THAT(d.hint, AllOf(HasSubstr("install the udev rule 70-retaillink.rules"),
                            HasSubstr("sudo udevadm control --reload-rules"),
                            HasSubstr("71-retaillink-group.rules"), HasSubstr("group retaillink")));
  // The rule is installed, yet the user has no access: not at the seat.
  d = DiagnoseHid({Device("/dev/hidraw3", EACCES)}, {"/usr/lib/udev/rules.d/70-retaillink.rules"});
  // Only the list of installed rules differs from the call before. The copy command drops out
  // because the file is in place already, while the group rule is still offered.
  EXPECT_THAT(d.hint, AllOf(HasSubstr("the udev rule is installed"), HasSubstr("seat"),
                            HasSubstr("71-retaillink-group.rules"),
                            Not(HasSubstr("sudo cp 70-retaillink.rules"))));
}

TEST(DiagnoseVirtualTest, NamesTheFileThatDecides) {
  testing::TempDir dir;
  const std::string folder = dir.path().string();
  Diagnosis d = DiagnoseVirtual(ReadVirtualState(folder));
  EXPECT_TRUE(d.usable);  // no files: one device that opens

  // The quoted value in the message is '0', without the line feed written here.
  dir.Write("attached", "0\n");
  d = DiagnoseVirtual(ReadVirtualState(folder));
  EXPECT_FALSE(d.usable);
  EXPECT_EQ(d.message,
            "not exactly one device is attached: none is (" + folder + "/attached holds '0')");
  dir.Write("attached", "3");
  EXPECT_EQ(DiagnoseVirtual(ReadVirtualState(folder)).message,
            "not exactly one device is attached: 3 are (" + folder + "/attached holds '3')");
  // Text that is not a number counts as no device, and the message quotes it so the user can see
  // why.
  dir.Write("attached", "one");
  EXPECT_EQ(DiagnoseVirtual(ReadVirtualState(folder)).message,
            "not exactly one device is attached: none is (" + folder + "/attached holds 'one')");

  // The count has to be put back to 1 first: it is judged before the open status, so the leftover
  // 'one' would still decide the message.
  dir.Write("attached", "1");
  dir.Write("open-status", "7");
  d = DiagnoseVirtual(ReadVirtualState(folder));
  EXPECT_FALSE(d.usable);
  EXPECT_EQ(d.message, "the open failed: status 7 (" + folder + "/open-status holds '7')");
  EXPECT_THAT(d.hint, HasSubstr("rm " + folder + "/open-status"));
}

TEST(ReadVirtualStateTest, CountsTheQueueAndTheReceivedFiles) {
  testing::TempDir dir;
  // Gives 3 queued reports: 0102, fail and 0103. The blank line is not counted, the word fail is,
  // and the last entry counts without a line feed.
  dir.Write("input", "0102\n\nfail\n0103");
  dir.Write("input-length", "64");
  std::filesystem::create_directory(dir.File("received"));
  dir.Write("received/0001-c01.bin", "x");
  const VirtualState s = ReadVirtualState(dir.path().string());
  EXPECT_EQ(s.queuedReports, 3u);
  EXPECT_EQ(s.receivedFiles, 1u);
  EXPECT_EQ(s.inputLength, 64);
  // Neither file was written, so these are the values a missing file stands for: one device, and
  // an open that works.
  EXPECT_EQ(s.attached, 1u);
  EXPECT_EQ(s.openStatus, 0);
}

}  // namespace
}  // namespace retaillink::tool
