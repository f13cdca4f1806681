/*
 * rig_host: the host program of the real-HID rig. It loads the DLL as a
 * Windows host does and makes the calls of each case of a plan, on the
 * DLL's HID backend against the emulated device (under Wine in the rig's
 * machine) or on the virtual device (the reference the rig compares with).
 *
 *   rig_host PLAN
 *
 * The plan, one statement a line:
 *
 *   dll PATH             the DLL to load
 *   device hid|virtual   the backend of every case
 *   control PATH         hid: the emulator's control folder (none when no
 *                        device is attached)
 *   devices N TAG        hid: wait until exactly N devices with the
 *                        library's ids are present, each with a serial
 *                        number that begins with TAG
 *   case NAME PATH       a case, run in folder PATH; then its calls, one a
 *                        line, up to `end`
 *
 * Each case loads the DLL afresh, with RETAILLINK_TRACE=PATH\trace and
 * RETAILLINK_DEVICE=hid or virtual:PATH\virtual, so each case has a trace
 * and a device state of its own, and writes one line per call with its
 * result to PATH\calls. Listeners also write what they left in the buffer:
 * its bytes up to the last that is not zero. On hid, the emulator is told
 * when a case begins and ends, and when the case first opens the device
 * (its input reports go out then: Wine's HID bus holds the device open all
 * the time, so the emulator cannot see the library's open).
 */
#include <windows.h>
#include <hidsdi.h>
#include <setupapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int(__stdcall* NoArgFn)(void);
typedef int(__stdcall* IntFn)(int);
typedef int(__stdcall* PathFn)(const char*);
typedef int(__stdcall* PathIntFn)(const char*, int);
typedef int(__stdcall* ImportFn)(const char*, int, const char*);
typedef int(__stdcall* ListenerFn)(unsigned char*);
typedef int(__stdcall* ListenerPosFn)(unsigned char*, int);
typedef int(__stdcall* TransmitFn)(const unsigned char*, unsigned int);

enum { kVendorId = 0x10C4, kProductId = 0x8258, kListenerBuffer = 1801 };

static char dllPath[MAX_PATH];
static char controlPath[MAX_PATH];
static int onHid;

static void Fail(const char* fmt, const char* what) {
  fprintf(stderr, "rig_host: ");
  fprintf(stderr, fmt, what);
  fprintf(stderr, "\n");
  exit(2);
}

/* ---- The emulator's control folder -------------------------------------- */

static void Signal(const char* word, const char* name) {
  char path[MAX_PATH * 2];
  HANDLE h;
  snprintf(path, sizeof path, "%s\\%s.%s", controlPath, word, name);
  h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) Fail("cannot write %s", path);
  CloseHandle(h);
}

static void AwaitAnswer(const char* word, const char* name) {
  char path[MAX_PATH * 2];
  int waited;
  snprintf(path, sizeof path, "%s\\%s.%s", controlPath, word, name);
  for (waited = 0; GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES; waited += 5) {
    if (waited > 30000) Fail("the emulator did not answer %s", path);
    Sleep(5);
  }
}

/* ---- Waiting for the devices -------------------------------------------- */

/* Counts the present HID devices with the library's ids, and among them
 * those whose serial number begins with tag. */
static void CountDevices(const char* tag, int* withIds, int* tagged) {
  GUID hidClass;
  HDEVINFO set;
  SP_DEVICE_INTERFACE_DATA iface;
  DWORD i;
  WCHAR wideTag[64];
  *withIds = *tagged = 0;
  MultiByteToWideChar(CP_ACP, 0, tag, -1, wideTag, 64);
  HidD_GetHidGuid(&hidClass);
  set = SetupDiGetClassDevsW(&hidClass, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return;
  iface.cbSize = sizeof iface;
  for (i = 0; SetupDiEnumDeviceInterfaces(set, NULL, &hidClass, i, &iface); ++i) {
    union {
      SP_DEVICE_INTERFACE_DETAIL_DATA_W detail;
      char room[2048];
    } storage;
    HANDLE h;
    HIDD_ATTRIBUTES attributes;
    WCHAR serial[128];
    storage.detail.cbSize = sizeof storage.detail;
    if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, &storage.detail, sizeof storage, NULL, NULL))
      continue;
    h = CreateFileW(storage.detail.DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                    OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) continue;
    attributes.Size = sizeof attributes;
    if (HidD_GetAttributes(h, &attributes) && attributes.VendorID == kVendorId &&
        attributes.ProductID == kProductId) {
      ++*withIds;
      memset(serial, 0, sizeof serial);
      if (HidD_GetSerialNumberString(h, serial, sizeof serial - sizeof(WCHAR)) &&
          wcsncmp(serial, wideTag, wcslen(wideTag)) == 0)
        ++*tagged;
    }
    CloseHandle(h);
  }
  SetupDiDestroyDeviceInfoList(set);
}

static void AwaitDevices(int expected, const char* tag) {
  int waited, withIds = 0, tagged = 0;
  for (waited = 0;; waited += 100) {
    CountDevices(tag, &withIds, &tagged);
    if (withIds == expected && tagged == expected) break;
    if (waited > 120000) {
      fprintf(stderr, "rig_host: %d devices present (%d of them %s), not %d\n", withIds, tagged,
              tag, expected);
      exit(2);
    }
    Sleep(100);
  }
  printf("rig_host: %d device(s) present after %d ms\n", expected, waited);
  fflush(stdout);
}

/* ---- One case ----------------------------------------------------------- */

typedef struct {
  char name[128];
  char folder[MAX_PATH];
  HMODULE dll;
  FILE* calls;
  int signalledOpen;
} Case;

static FARPROC Function(Case* c, const char* name) {
  FARPROC f = GetProcAddress(c->dll, name);
  if (f == NULL) Fail("the DLL does not export %s", name);
  return f;
}

/* A tab or a backslash escape in an argument: \t, \\. */
static void Unescape(char* s) {
  char* out = s;
  for (; *s; ++s) {
    if (s[0] == '\\' && s[1] == 't') {
      *out++ = '\t';
      ++s;
    } else if (s[0] == '\\' && s[1] == '\\') {
      *out++ = '\\';
      ++s;
    } else {
      *out++ = *s;
    }
  }
  *out = 0;
}

static void PrintBuffer(FILE* out, const unsigned char* b) {
  int last = kListenerBuffer;
  int i;
  while (last > 0 && b[last - 1] == 0) --last;
  for (i = 0; i < last; ++i) fprintf(out, "%02x", b[i]);
}

static void BeginCase(Case* c) {
  char value[MAX_PATH * 2];
  char path[MAX_PATH * 2];
  if (!SetCurrentDirectoryA(c->folder)) Fail("no folder %s", c->folder);
  snprintf(path, sizeof path, "%s\\calls", c->folder);
  c->calls = fopen(path, "wb");
  if (c->calls == NULL) Fail("cannot write %s", path);
  if (onHid) {
    if (controlPath[0]) {
      Signal("case", c->name);
      AwaitAnswer("ready", c->name);
    }
    _putenv("RETAILLINK_DEVICE=hid");
  } else {
    snprintf(value, sizeof value, "RETAILLINK_DEVICE=virtual:%s\\virtual", c->folder);
    _putenv(value);
  }
  snprintf(value, sizeof value, "RETAILLINK_TRACE=%s\\trace", c->folder);
  _putenv(value);
  c->dll = LoadLibraryA(dllPath);
  if (c->dll == NULL) Fail("cannot load %s", dllPath);
  c->signalledOpen = 0;
}

static void EndCase(Case* c) {
  FreeLibrary(c->dll);
  c->dll = NULL;
  fclose(c->calls);
  c->calls = NULL;
  if (controlPath[0]) {
    Signal("end", c->name);
    AwaitAnswer("done", c->name);
  }
  printf("rig_host: case %s done\n", c->name);
  fflush(stdout);
}

static void Call(Case* c, char* line) {
  char* words[8];
  int n = 0;
  char* w;
  static unsigned char buffer[kListenerBuffer];
  for (w = strtok(line, " "); w && n < 8; w = strtok(NULL, " ")) {
    Unescape(w);
    words[n++] = w;
  }
  if (n == 0) return;
  fprintf(c->calls, "%s", words[0]);
  if (strcmp(words[0], "AttemptConnection") == 0 && n == 1) {
    int rc = ((NoArgFn)Function(c, "AttemptConnection"))();
    fprintf(c->calls, " -> %d\n", rc);
    if (rc == 0 && controlPath[0] && !c->signalledOpen) {
      fflush(c->calls);
      Signal("open", c->name);
      c->signalledOpen = 1;
    }
  } else if (strcmp(words[0], "USB_Close") == 0 && n == 1) {
    fprintf(c->calls, " -> %d\n", ((NoArgFn)Function(c, "USB_Close"))());
  } else if (strcmp(words[0], "DownloadCMD") == 0 && n == 3) {
    fprintf(c->calls, " %s %s -> %d\n", words[1], words[2],
            ((PathIntFn)Function(c, "DownloadCMD"))(words[1], atoi(words[2])));
  } else if (strcmp(words[0], "Transferfile") == 0 && n == 2) {
    fprintf(c->calls, " %s -> %d\n", words[1], ((PathFn)Function(c, "Transferfile"))(words[1]));
  } else if (strcmp(words[0], "UploadCMD") == 0 && n == 2) {
    fprintf(c->calls, " %s -> %d\n", words[1], ((IntFn)Function(c, "UploadCMD"))(atoi(words[1])));
  } else if (strcmp(words[0], "ImportText2") == 0 && n == 4) {
    fprintf(c->calls, " %s %s -> %d\n", words[1], words[2],
            ((ImportFn)Function(c, "ImportText2"))(words[1], atoi(words[2]), words[3]));
  } else if (strcmp(words[0], "Listener2") == 0 && n == 1) {
    memset(buffer, 0, sizeof buffer);
    fprintf(c->calls, " -> %d ", ((ListenerFn)Function(c, "Listener2"))(buffer));
    PrintBuffer(c->calls, buffer);
    fprintf(c->calls, "\n");
  } else if (strcmp(words[0], "ListenerPOS") == 0 && n == 2) {
    memset(buffer, 0, sizeof buffer);
    fprintf(c->calls, " %s -> %d ", words[1],
            ((ListenerPosFn)Function(c, "ListenerPOS"))(buffer, atoi(words[1])));
    PrintBuffer(c->calls, buffer);
    fprintf(c->calls, "\n");
  } else {
    Fail("unknown call: %s", words[0]);
  }
  fflush(c->calls);
}

static void Chomp(char* s) {
  size_t n = strlen(s);
  while (n && (s[n - 1] == '\n' || s[n - 1] == '\r')) s[--n] = 0;
}

int main(int argc, char** argv) {
  FILE* plan;
  char line[2048];
  Case c;
  int inCase = 0;
  if (argc != 2) {
    fprintf(stderr, "usage: rig_host PLAN\n");
    return 2;
  }
  plan = fopen(argv[1], "rb");
  if (plan == NULL) Fail("cannot read %s", argv[1]);
  memset(&c, 0, sizeof c);
  while (fgets(line, sizeof line, plan)) {
    char word[32], a[MAX_PATH], b[MAX_PATH];
    Chomp(line);
    if (inCase) {
      if (strcmp(line, "end") == 0) {
        EndCase(&c);
        inCase = 0;
      } else {
        Call(&c, line);
      }
      continue;
    }
    a[0] = b[0] = 0;
    if (line[0] == 0 || line[0] == '#' || sscanf(line, "%31s %259s %259s", word, a, b) < 2)
      continue;
    if (strcmp(word, "dll") == 0) {
      snprintf(dllPath, sizeof dllPath, "%s", a);
    } else if (strcmp(word, "device") == 0) {
      onHid = strcmp(a, "hid") == 0;
    } else if (strcmp(word, "control") == 0) {
      snprintf(controlPath, sizeof controlPath, "%s", a);
    } else if (strcmp(word, "devices") == 0) {
      AwaitDevices(atoi(a), b);
    } else if (strcmp(word, "case") == 0) {
      snprintf(c.name, sizeof c.name, "%s", a);
      snprintf(c.folder, sizeof c.folder, "%s", b);
      BeginCase(&c);
      inCase = 1;
    } else {
      Fail("unknown plan line: %s", line);
    }
  }
  fclose(plan);
  if (inCase) Fail("case %s has no end", c.name);
  return 0;
}
