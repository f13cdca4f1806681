/* Versions, statuses, and devices: listing, opening by path and by serial
 * number, the reasons of every failure to open, connecting again. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/host_test.h"

#ifdef _WIN32
#define SetVariable(name, value) _putenv_s((name), (value))
#else
/* The last argument lets setenv replace a value that is already there, as _putenv_s does, so a
   test can set the same variable more than once. */
#define SetVariable(name, value) setenv((name), (value), 1)
#endif

/* Ties the version text to both version headers' strings and then to the three numbers, so a
   release that changes one and forgets another fails here. */
void TestVersion(void) {
  CHECK_TEXT(rl_version(), RL_VERSION_STRING);
  CHECK_TEXT(rl_version(), RETAILLINK_VERSION_STRING);
  /* The parts start at -1, which no version number has: a part that sscanf does not reach stays -1
     and fails its comparison below as well as the count of 3. */
  int major = -1, minor = -1, patch = -1;
  CHECK_EQ(sscanf(rl_version(), "%d.%d.%d", &major, &minor, &patch), 3);
  CHECK_EQ(major, RL_VERSION_MAJOR);
  CHECK_EQ(minor, RL_VERSION_MINOR);
  CHECK_EQ(patch, RL_VERSION_PATCH);
}

/* The table is in the order of the status values, and the position is part of the test: entry i
   must have the value -i, so RL_OK is entry 0 and RL_INTERNAL_ERROR, at -13, is entry 13. A new
   status needs a row at its own place; the count check, 1 - (-13) = 14 rows, fails until it has
   one. */
void TestStatusTexts(void) {
  static const struct {
    rl_status status;
    const char* says;
  } kStatuses[] = {
      {RL_OK, "done"},
      {RL_NO_DEVICE, "no device"},
      {RL_SEVERAL_DEVICES, "several devices"},
      {RL_OPEN_FAILED, "does not open"},
      {RL_NOT_TAKEN, "did not take a report"},
      {RL_CANCELLED, "asked to stop"},
      {RL_BAD_INPUT, "an argument is wrong"},
      {RL_FILE_ERROR, "a file cannot be"},
      {RL_OUT_OF_MEMORY, "memory ran out"},
      {RL_NO_RECORD, "no record came"},
      {RL_BUFFER_TOO_SMALL, "buffer cannot hold"},
      {RL_BUSY, "in use by another call"},
      {RL_REFUSED, "refused by its check"},
      {RL_INTERNAL_ERROR, "unexpected failure"},
  };
  const size_t n = sizeof kStatuses / sizeof kStatuses[0];
  /* Every status from RL_OK down to the last has its words, and no two
   * statuses share them. */
  CHECK_EQ(n, 1 - RL_INTERNAL_ERROR);
  for (size_t i = 0; i < n; ++i) {
    CHECK_EQ(kStatuses[i].status, -(int)i);
    CHECK_CONTAINS(rl_status_text(kStatuses[i].status), kStatuses[i].says);
    /* Comparing with the earlier rows alone is enough to cover each pair once: row 3 is compared
       with rows 0, 1 and 2, and row 4 then with row 3. */
    for (size_t j = 0; j < i; ++j)
      CHECK(strcmp(rl_status_text(kStatuses[i].status), rl_status_text(kStatuses[j].status)) != 0);
  }
  /* The first two values lie just outside the range on either side: 1 is above RL_OK, and
     RL_INTERNAL_ERROR - 1 is -14, one past the last status. The other two are far from it. */
  const int others[] = {1, RL_INTERNAL_ERROR - 1, 1000, -1000};
  for (size_t i = 0; i < sizeof others / sizeof others[0]; ++i)
    CHECK_TEXT(rl_status_text((rl_status)others[i]), "not a status of this library");
}

/* The texts are near misses of the valid forms: a prefix with nothing after it, a serial number
   without its bus, a bus without its serial number, the wrong case, a leading space. Each must be
   refused as bad input, not reported as a device that is absent. */
void TestDeviceStrings(void) {
  static const char* const kNoDeviceNames[] = {
      "",
      "usb",
      "HID",
      "hid:",
      "hid:serial=",
      "virtual:",
      "virtual",
      "virtual:serial=",
      "virtual:serial=abc",
      "virtual:serial=@bus",
      "virtual:serial=abc@",
      " hid",
  };
  for (size_t i = 0; i < sizeof kNoDeviceNames / sizeof kNoDeviceNames[0]; ++i) {
    /* The handle starts as its own address, which is not NULL, so the NULL check below proves that
       rl_open cleared it on failure. With NULL here that check would pass even if rl_open left the
       handle alone. */
    rl_device* handle = (rl_device*)&handle;
    /* The empty text is hid, the default: it finds no HID device here or
     * names the only one; every other text names no device at all. */
    const rl_status status = rl_open(kNoDeviceNames[i], "", &handle);
    /* What the default finds depends on the machine, so its status is not checked; a device that
       did open is closed again so that later tests find it free. */
    if (kNoDeviceNames[i][0] == '\0') {
      if (status == RL_OK) rl_close(handle);
      continue;
    }
    CHECK_STATUS(status, RL_BAD_INPUT);
    CHECK(handle == NULL);
    CHECK_CONTAINS(rl_error(NULL), "names no device: give hid, hid:PATH");
  }
  CHECK_STATUS(rl_open("hid", "", NULL), RL_BAD_INPUT);
  CHECK_CONTAINS(rl_error(NULL), "handle is NULL");
}

/* Holds two handles open at once to show that they share neither name, trace nor connection state. */
void TestOpenVirtualByPath(void) {
  char a[1024], b[1024], trace[1100];
  /* The two devices give the same state in two ways: a leaves the attached count and the open
     status as NULL, b spells them out as 1 and 0. Both must open and leave the same trace. */
  MakeVirtualDevice(a, "a", NULL, NULL, NULL);
  MakeVirtualDevice(b, "b", "1", "0", NULL);
  char name[1100];
  rl_device* first = NULL;
  rl_device* second = NULL;
  snprintf(name, sizeof name, "virtual:%s", a);
  CHECK_STATUS(rl_open(name, NULL, &first), RL_OK);
  CHECK_TEXT(rl_error(NULL), "");
  snprintf(name, sizeof name, "virtual:%s", b);
  CHECK_STATUS(rl_open(name, NULL, &second), RL_OK);
  if (first == NULL || second == NULL) return;
  /* The buffer holds b's name from the second open, so a's is built again before the comparison. */
  snprintf(name, sizeof name, "virtual:%s", a);
  CHECK_TEXT(rl_device_name(first), name);
  CHECK_TEXT(rl_error(first), "");
  CHECK_EQ(rl_is_connected(first), 1);
  CHECK_EQ(rl_is_connected(second), 1);

  /* Each handle traces to its own device's folder: counted and opened. */
  ExpectedLink opened = {0};
  /* One expected link serves both devices, since what is expected of a connection does not depend
     on the folder. */
  ExpectConnection(&opened, 0);
  CHECK_TRACE(strcat(strcpy(trace, a), "/trace"), &opened);
  CHECK_TRACE(strcat(strcpy(trace, b), "/trace"), &opened);

  /* Closing a handle closes its device alone. */
  rl_close(first);
  /* The close is added to the connection already expected, so from here the link describes a whole
     session. It fits a's trace now and b's once the second handle is closed too; checking b before
     its close would fail. */
  ExpectClose(&opened, 0);
  CHECK_TRACE(strcat(strcpy(trace, a), "/trace"), &opened);
  CHECK_EQ(rl_is_connected(second), 1);
  rl_close(second);
  CHECK_TRACE(strcat(strcpy(trace, b), "/trace"), &opened);
  FreeExpectedLink(&opened);
  /* Closing NULL counts as done, unlike rl_connect and rl_disconnect, which refuse a NULL handle
     with RL_BAD_INPUT. */
  CHECK_STATUS(rl_close(NULL), RL_OK);
  CHECK_TEXT(rl_device_name(NULL), "");
  CHECK_EQ(rl_is_connected(NULL), 0);
}

/* Covers how a serial number picks a device on a bus folder: white space around the stored number
   is ignored ("A1\n" is found as A1, "  B2  " as B2), and a device that is not attached does not
   count, so c's A1 leaves a the only match. The folder buffer is overwritten by each device; the
   expected paths are built from the bus instead. */
void TestOpenVirtualBySerial(void) {
  char bus[1024], folder[1024], name[1200], expected[1200];
  CasePath(bus, "bus");
  MakeFolder(bus);
  MakeVirtualDevice(folder, "bus/a", NULL, NULL, "A1\n");
  MakeVirtualDevice(folder, "bus/b", "1", NULL, "  B2  ");
  MakeVirtualDevice(folder, "bus/c", "0", NULL, "A1"); /* not attached */
  MakeVirtualDevice(folder, "bus/d", NULL, NULL, NULL);

  rl_device* handle = NULL;
  snprintf(name, sizeof name, "virtual:serial=B2@%s", bus);
  CHECK_STATUS(rl_open(name, NULL, &handle), RL_OK);
  snprintf(expected, sizeof expected, "virtual:%s/b", bus);
  CHECK_TEXT(rl_device_name(handle), expected);
  rl_close(handle);

  snprintf(name, sizeof name, "virtual:serial=A1@%s", bus);
  CHECK_STATUS(rl_open(name, NULL, &handle), RL_OK);
  snprintf(expected, sizeof expected, "virtual:%s/a", bus);
  CHECK_TEXT(rl_device_name(handle), expected);
  /* Its trace is in its own folder. */
  char trace[1100];
  snprintf(trace, sizeof trace, "%s/a/trace", bus);
  ExpectedLink opened = {0};
  ExpectConnection(&opened, 0);
  CHECK_TRACE(trace, &opened);
  FreeExpectedLink(&opened);
  rl_close(handle);

  /* A second attached device with the same serial number: neither is
   * chosen. */
  MakeVirtualDevice(folder, "bus/e", NULL, NULL, "A1");
  /* The name still asks for A1, which a and e now both have. The handle still holds the value
     closed above, so the NULL check after this shows that the failed open cleared it. */
  CHECK_STATUS(rl_open(name, NULL, &handle), RL_SEVERAL_DEVICES);
  CHECK(handle == NULL);
  CHECK_CONTAINS(rl_error(NULL), "2 virtual devices under");
  /* The message has to name both candidates, a before e, so the caller can go on by path; c has
     the same number but is left out as it is not attached. */
  snprintf(expected, sizeof expected, "%s/a, %s/e", bus, bus);
  CHECK_CONTAINS(rl_error(NULL), expected);

  snprintf(name, sizeof name, "virtual:serial=Z9@%s", bus);
  CHECK_STATUS(rl_open(name, NULL, &handle), RL_NO_DEVICE);
  CHECK_CONTAINS(rl_error(NULL), "has the serial number 'Z9'");
  /* The text is well formed, so a bus folder that does not exist is a missing device, not bad
     input. */
  snprintf(name, sizeof name, "virtual:serial=A1@%s/nowhere", bus);
  CHECK_STATUS(rl_open(name, NULL, &handle), RL_NO_DEVICE);
  CHECK_CONTAINS(rl_error(NULL), "/nowhere is not a folder");
}

/* Each row is a device state with the status, the words and the trace it must give. The count
   comes before the open, so a count other than one ends the attempt: "2\n" is traced as a count of
   2 and no open. An open status that is no number, "nine", still fails the open and is traced as
   status 1. */
void TestOpenFailures(void) {
  static const struct {
    const char* attached;
    const char* openStatus;
    rl_status status;
    const char* says;
    unsigned long count; /* what the trace shows counted */
    long opened;         /* the open status it shows, -1: no open */
  } kCases[] = {
      {"0", NULL, RL_NO_DEVICE, "no device is attached (", 0, -1},
      {"0", NULL, RL_NO_DEVICE, "/attached holds '0')", 0, -1},
      {"2\n", NULL, RL_SEVERAL_DEVICES, "2 devices are attached", 2, -1},
      {"two", NULL, RL_NO_DEVICE, "/attached holds 'two'", 0, -1},
      {NULL, "5", RL_OPEN_FAILED, "the open failed: status 5 (", 1, 5},
      {NULL, "nine", RL_OPEN_FAILED, "open-status holds 'nine'", 1, 1},
  };
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    char folder[1024], name[1100], trace[1100], label[16];
    /* Each row has a folder of its own (case0, case1 and so on), because the trace is compared
       whole and must hold a single attempt. */
    snprintf(label, sizeof label, "case%zu", i);
    MakeVirtualDevice(folder, label, kCases[i].attached, kCases[i].openStatus, NULL);
    snprintf(name, sizeof name, "virtual:%s", folder);
    rl_device* handle = (rl_device*)&handle;
    CHECK_STATUS(rl_open(name, NULL, &handle), kCases[i].status);
    CHECK(handle == NULL);
    /* The words name the device and say why. */
    CHECK_CONTAINS(rl_error(NULL), name);
    CHECK_CONTAINS(rl_error(NULL), kCases[i].says);
    ExpectedLink tried = {0};
    ExpectCount(&tried, kCases[i].count);
    /* With -1 the trace must end after the count. For the row with open status 5, a count of 1 is
       followed by an open with status 5. */
    if (kCases[i].opened >= 0) ExpectOpen(&tried, (unsigned long)kCases[i].opened);
    CHECK_TRACE(strcat(strcpy(trace, folder), "/trace"), &tried);
    FreeExpectedLink(&tried);
  }
  char missing[1024], name[1100];
  snprintf(name, sizeof name, "virtual:%s", CasePath(missing, "missing"));
  rl_device* handle = NULL;
  /* The folder is not created, so there is no place for a trace and only the status and the words
     are checked. */
  CHECK_STATUS(rl_open(name, NULL, &handle), RL_NO_DEVICE);
  CHECK_CONTAINS(rl_error(NULL), "/missing is not a folder");
  /* A later success clears the thread's words. */
  char folder[1024];
  snprintf(name, sizeof name, "virtual:%s", MakeVirtualDevice(folder, "fine", NULL, NULL, NULL));
  CHECK_STATUS(rl_open(name, "", &handle), RL_OK);
  CHECK_TEXT(rl_error(NULL), "");
  rl_close(handle);
}

/* The devices are made in the order second, first, but must be listed by name. The unattached one
   and the plain file are left out, while the one that cannot be opened stays in the list with its
   reason. */
void TestListVirtualBus(void) {
  char bus[1024], folder[1024], name[1100], expected[1100];
  CasePath(bus, "bus");
  MakeFolder(bus);
  MakeVirtualDevice(folder, "bus/second", NULL, "3", "S-2");
  MakeVirtualDevice(folder, "bus/first", "1", NULL, "S-1");
  MakeVirtualDevice(folder, "bus/gone", "0", NULL, "S-3");
  WriteText(CasePath(folder, "bus/not-a-folder"), "1");

  rl_device_list* list = NULL;
  snprintf(name, sizeof name, "virtual:%s", bus);
  CHECK_STATUS(rl_list(name, &list), RL_OK);
  CHECK_EQ(rl_list_count(list), 2);
  const rl_device_info* first = rl_list_item(list, 0);
  const rl_device_info* second = rl_list_item(list, 1);
  CHECK(rl_list_item(list, 2) == NULL);
  /* A short list has already failed the checks above; leaving here keeps the lines below from
     reading through NULL. */
  if (first == NULL || second == NULL) {
    rl_list_free(list);
    return;
  }
  snprintf(expected, sizeof expected, "virtual:%s/first", bus);
  CHECK_TEXT(first->device, expected);
  /* The path is the device string without its prefix, so the comparison starts 8 characters in. */
  CHECK_TEXT(first->path, expected + strlen("virtual:"));
  CHECK_TEXT(first->serial, "S-1");
  CHECK_EQ(first->vendor_id, 0x10C4);
  CHECK_EQ(first->product_id, 0x8258);
  CHECK_EQ(first->can_open, 1);
  CHECK_EQ(first->error_code, 0);
  CHECK_TEXT(first->reason, "");
  CHECK_TEXT(second->serial, "S-2");
  CHECK_EQ(second->can_open, 0);
  /* The device's open status, 3, comes through as the error code and again in the words of the
     reason. */
  CHECK_EQ(second->error_code, 3);
  CHECK_CONTAINS(second->reason, "status 3");

  /* What the list gives opens exactly that device. */
  rl_device* handle = NULL;
  CHECK_STATUS(rl_open(first->device, "", &handle), RL_OK);
  CHECK_TEXT(rl_device_name(handle), first->device);
  rl_close(handle);
  CHECK_STATUS(rl_open(second->device, "", &handle), RL_OPEN_FAILED);
  rl_list_free(list);

  snprintf(name, sizeof name, "virtual:%s/nowhere", bus);
  /* Listing a bus folder that does not exist succeeds with no entries, whereas opening by serial
     number on such a bus gives RL_NO_DEVICE. */
  CHECK_STATUS(rl_list(name, &list), RL_OK);
  CHECK_EQ(rl_list_count(list), 0);
  rl_list_free(list);
  CHECK_STATUS(rl_list("usb", &list), RL_BAD_INPUT);
  CHECK(list == NULL);
  CHECK_CONTAINS(rl_error(NULL), "'usb' is no bus");
  CHECK_STATUS(rl_list("virtual:", &list), RL_BAD_INPUT);
  CHECK_STATUS(rl_list(NULL, NULL), RL_BAD_INPUT);
  CHECK_EQ(rl_list_count(NULL), 0);
  CHECK(rl_list_item(NULL, 0) == NULL);
  rl_list_free(NULL);
}

/* Makes no assumption about the number of devices, so it runs with or without hardware; it does
   need that number to stay the same while it runs, as the later checks rely on the first count. */
void TestListHid(void) {
  /* Whatever the machine has attached: every entry is whole, and the one
   * attached device is what hid opens. */
  rl_device_list* list = NULL;
  CHECK_STATUS(rl_list(NULL, &list), RL_OK);
  const size_t count = rl_list_count(list);
  for (size_t i = 0; i < count; ++i) {
    const rl_device_info* d = rl_list_item(list, i);
    CHECK(strncmp(d->device, "hid:", 4) == 0);
    CHECK_TEXT(d->device + 4, d->path);
    CHECK_EQ(d->vendor_id, 0x10C4);
    CHECK_EQ(d->product_id, 0x8258);
    /* The three fields must agree: a device that can be opened has no reason and error code 0, and
       one that cannot has both. */
    CHECK_EQ(d->can_open, d->reason[0] == '\0');
    CHECK_EQ(d->can_open, d->error_code == 0);
  }
  rl_list_free(list);
  CHECK_STATUS(rl_list("hid", &list), RL_OK);
  CHECK_EQ(rl_list_count(list), count);
  rl_list_free(list);

  rl_device* handle = NULL;
  const rl_status one = rl_open("hid", "", &handle);
  /* With exactly one device the status is left unchecked, since whether it opens depends on the
     machine, for example on access rights or another program holding it. */
  if (count == 0) {
    CHECK_STATUS(one, RL_NO_DEVICE);
    CHECK_CONTAINS(rl_error(NULL), "no HID device has the library's ids 10c4:8258");
  } else if (count > 1) {
    CHECK_STATUS(one, RL_SEVERAL_DEVICES);
  }
  if (one == RL_OK) rl_close(handle);
  CHECK_STATUS(rl_open("hid:/no/such/device", "", &handle), RL_NO_DEVICE);
  CHECK_CONTAINS(rl_error(NULL), "is attached at /no/such/device");
  CHECK_STATUS(rl_open("hid:serial=no-such-serial", "", &handle), RL_NO_DEVICE);
  CHECK_CONTAINS(rl_error(NULL), "has the serial number 'no-such-serial'");
}

/* Takes one handle through repeated connects and disconnects, then through changes of the device's
   files while the handle lives, which shows that each connection reads the device's state anew. */
void TestConnectAndDisconnect(void) {
  char folder[1024], name[1100], trace[1100], file[1100];
  MakeVirtualDevice(folder, "device", NULL, NULL, NULL);
  snprintf(name, sizeof name, "virtual:%s", folder);
  snprintf(trace, sizeof trace, "%s/trace", folder);
  rl_device* handle = NULL;
  CHECK_STATUS(rl_open(name, NULL, &handle), RL_OK);
  if (handle == NULL) return;
  ExpectedLink link = {0};
  ExpectConnection(&link, 0);

  CHECK_STATUS(rl_disconnect(handle), RL_OK);
  CHECK_EQ(rl_is_connected(handle), 0);
  ExpectClose(&link, 0);
  /* Disconnecting twice is allowed, but the second close still reaches the trace, with 1 where the
     close of an open device has 0. Connecting an open handle again below is likewise accepted and
     traced with 1. */
  CHECK_STATUS(rl_disconnect(handle), RL_OK); /* was not open */
  ExpectClose(&link, 1);
  CHECK_STATUS(rl_connect(handle), RL_OK);
  ExpectConnection(&link, 0);
  CHECK_STATUS(rl_connect(handle), RL_OK);
  ExpectConnection(&link, 1);
  CHECK_TRACE(trace, &link);

  /* The device is unplugged: the connection fails and says why; plugged in
   * again, it opens, and the words are gone. */
  WriteText(strcat(strcpy(file, folder), "/attached"), "0");
  CHECK_STATUS(rl_connect(handle), RL_NO_DEVICE);
  CHECK_CONTAINS(rl_error(handle), "no device is attached");
  /* The handle was connected before the failed attempt, so a failed reconnect must not leave the
     old connection standing. */
  CHECK_EQ(rl_is_connected(handle), 0);
  WriteText(file, "1");
  CHECK_STATUS(rl_connect(handle), RL_OK);
  CHECK_TEXT(rl_error(handle), "");
  WriteText(strcat(strcpy(file, folder), "/open-status"), "7");
  /* The handle is open at this point; connecting again still runs into the new open status. The
     trace was compared before the unplugging, so these later attempts are not added to the link. */
  CHECK_STATUS(rl_connect(handle), RL_OPEN_FAILED);
  CHECK_CONTAINS(rl_error(handle), "the open failed: status 7");
  rl_close(handle);
  FreeExpectedLink(&link);

  CHECK_STATUS(rl_connect(NULL), RL_BAD_INPUT);
  CHECK_STATUS(rl_disconnect(NULL), RL_BAD_INPUT);
}

/* The order of the cases matters: the device's own trace must stay absent through the first three
   opens, so the case that writes it comes last. One link fits the three traces, as each holds one
   connection and one close. */
void TestTraceChoice(void) {
  char folder[1024], name[1100], own[1100], file[1100];
  MakeVirtualDevice(folder, "device", NULL, NULL, NULL);
  snprintf(name, sizeof name, "virtual:%s", folder);
  snprintf(own, sizeof own, "%s/trace", folder);
  rl_device* handle = NULL;

  /* "" traces nothing. */
  CHECK_STATUS(rl_open(name, "", &handle), RL_OK);
  rl_close(handle);
  CHECK(!FileExists(own));

  /* A file of the caller's. */
  CasePath(file, "elsewhere.trace");
  CHECK_STATUS(rl_open(name, file, &handle), RL_OK);
  rl_close(handle);
  CHECK(!FileExists(own));
  ExpectedLink link = {0};
  ExpectConnection(&link, 0);
  ExpectClose(&link, 0);
  CHECK_TRACE(file, &link);

  /* NULL: the environment's, then the device's own folder. */
  CasePath(file, "environment.trace");
  /* The environment belongs to the whole process, and other tests pass NULL for the trace. The
     variable has to be reset before this test ends, or their traces would go to this file. */
  SetVariable("RETAILLINK_TRACE", file);
  CHECK_STATUS(rl_open(name, NULL, &handle), RL_OK);
  rl_close(handle);
  CHECK_TRACE(file, &link);
  CHECK(!FileExists(own));
  SetVariable("RETAILLINK_TRACE", "");
  /* And the device NULL names is the environment's. */
  SetVariable("RETAILLINK_DEVICE", name);
  CHECK_STATUS(rl_open(NULL, NULL, &handle), RL_OK);
  CHECK_TEXT(rl_device_name(handle), name);
  rl_close(handle);
  SetVariable("RETAILLINK_DEVICE", "");
  CHECK_TRACE(own, &link);
  FreeExpectedLink(&link);
}

/* Separates what rl_create checks, the form of the text and that a virtual folder exists, from
   what waits for rl_connect, whether a device is there and opens. */
void TestCreateWithoutOpening(void) {
  /* A virtual device that is not attached yet: the handle is made and
   * nothing is traced; rl_connect opens the device once it is attached. */
  char folder[1024], name[1100], trace[1100], file[1100];
  MakeVirtualDevice(folder, "device", "0", NULL, NULL);
  snprintf(name, sizeof name, "virtual:%s", folder);
  snprintf(trace, sizeof trace, "%s/trace", folder);
  rl_device* handle = NULL;
  CHECK_STATUS(rl_create(name, NULL, &handle), RL_OK);
  if (handle == NULL) return;
  CHECK_EQ(rl_is_connected(handle), 0);
  CHECK_TEXT(rl_device_name(handle), name);
  CHECK(!FileExists(trace));
  /* The handle exists here, so the words are read from it; where rl_create or rl_open fails there
     is no handle and they are read with NULL. */
  CHECK_STATUS(rl_connect(handle), RL_NO_DEVICE);
  CHECK_CONTAINS(rl_error(handle), "no device is attached");
  WriteText(strcat(strcpy(file, folder), "/attached"), "1");
  CHECK_STATUS(rl_connect(handle), RL_OK);
  CHECK_EQ(rl_is_connected(handle), 1);
  rl_close(handle);

  /* A HID device named by a serial number that no device has: it is looked
   * for at each connection, not when the handle is made. */
  const char* absent = "hid:serial=no-device-has-this-serial-7f3a";
  CHECK_STATUS(rl_create(absent, "", &handle), RL_OK);
  if (handle == NULL) return;
  CHECK_TEXT(rl_device_name(handle), absent);
  CHECK_STATUS(rl_connect(handle), RL_NO_DEVICE);
  CHECK_CONTAINS(rl_error(handle), "has the serial number 'no-device-has-this-serial-7f3a'");
  CHECK_TEXT(rl_device_name(handle), absent);
  /* Building needs no device; a download finds none, after the building. */
  char text[1024], built[1100];
  CasePath(text, "base.txt");
  WriteText(text, "Fresh Market,12 Harbour Road,0042\r\n");
  rl_import_request request;
  rl_import_request_init(&request, RL_IMPORT_BASE, text);
  request.codes[0] = 7;
  request.code_count = 1;
  request.build_only = 1;
  rl_import_result* result = NULL;
  CHECK_STATUS(rl_import(handle, &request, NULL, &result), RL_OK);
  rl_import_free(result);
  /* The same request is used again, now with the download. It fails for want of a device after the
     files are built, so the result is freed in this case as well. */
  request.build_only = 0;
  CHECK_STATUS(rl_import(handle, &request, NULL, &result), RL_NO_DEVICE);
  CHECK_CONTAINS(rl_error(handle), "has the serial number 'no-device-has-this-serial-7f3a'");
  CHECK_CONTAINS(rl_error(handle), "are built, nothing is downloaded");
  /* The built file's name is the text's path with a D added: base.txt gives base.txtD. */
  CHECK(FileExists(strcat(strcpy(built, text), "D")));
  rl_import_free(result);
  rl_close(handle);

  /* What is refused when the handle is made. */
  static const struct {
    const char* device;
    rl_status status;
    const char* says;
  } kRefused[] = {
      {"usb", RL_BAD_INPUT, "'usb' names no device"},
      {"virtual:", RL_BAD_INPUT, "names no device"},
      {"virtual:/no/such/folder", RL_NO_DEVICE, "/no/such/folder is not a folder"},
  };
  for (size_t i = 0; i < sizeof kRefused / sizeof kRefused[0]; ++i) {
    /* Any address other than NULL will do here: it shows that a refusal clears the handle. */
    handle = (rl_device*)&request;
    CHECK_STATUS(rl_create(kRefused[i].device, "", &handle), kRefused[i].status);
    CHECK(handle == NULL);
    CHECK_CONTAINS(rl_error(NULL), kRefused[i].says);
  }
  CHECK_STATUS(rl_create("hid", "", NULL), RL_BAD_INPUT);
}
