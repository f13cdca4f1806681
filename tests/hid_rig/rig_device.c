/*
 * rig_device: the retail device, emulated through the kernel's uhid driver,
 * so that the library's real HID backends (hidapi on hidraw, and Wine's HID
 * stack under the DLL) talk to a kernel HID device.
 *
 *   rig_device --length L [--devices N] [--serve open|signal] [--cpu C]
 *              [--remove-after R] [--input-id I] WORK
 *
 * It creates N devices (default 1) with the library's vendor and product
 * ids; each has output reports 4 and 2 of 61 bytes and input report I
 * (default 1) of L bytes (61 to 100), report id included. With
 * --remove-after, device 0 is removed once it has got R output reports, as
 * a device that is unplugged in the middle of a transfer: the host's next
 * write fails. It is driven through files that the
 * rig's runner or the host program under test create in WORK/control:
 *
 *   case.NAME  begin case NAME: its input reports are read from
 *              WORK/cases/NAME/input; answered with ready.NAME
 *   open.NAME  the host has opened the device for case NAME (--serve signal)
 *   end.NAME   end case NAME, its records complete; answered with done.NAME
 *   quit       remove the devices and end
 *
 * WORK/control/up.devices is created once every device has its hidraw node.
 *
 * The input file has the form of the virtual device's: one report a line in
 * hexadecimal, zero-padded or cut to L bytes, and `fail` for a read that
 * must fail. The reports are pushed when the host opens the device: at the
 * first open of device 0 that the kernel reports (--serve open, for hidapi,
 * which opens hidraw when the library opens the device), or when open.NAME
 * comes (--serve signal, for Wine, whose HID bus holds hidraw open from its
 * start). A run of k `fail` lines is a gap of k read time-outs and a bit:
 * the next report comes k * 1000 + 700 ms after the previous one, so that
 * exactly k reads of the host time out.
 *
 * Every output report a device gets is written to WORK/cases/NAME/device/out
 * as the trace writes it (`out HEX`), and the payloads that follow a command
 * report are collected into WORK/cases/NAME/device/received/NNNN-cCC.bin
 * exactly as the virtual device collects them; device N above 0 has
 * device/out-N and device/received-N of its own, so a case that drives two
 * devices sees what each got. WORK/cases/NAME/device/log has every event
 * with its time, for a person reading a failure.
 *
 * uhid queues at most 32 events and drops output reports beyond that, where
 * a USB device would hold the writer back: the emulator reads every event at
 * once, at real-time priority on the CPU of the program under test, and
 * writes only to memory until a case ends.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum {
  kVendorId = 0x10C4,
  kProductId = 0x8258,
  kOutputReportSize = 61,
  kCommandReportId = 4,
  kDataReportId = 2,
  kMaxPayload = 59,
  kMaxDevices = 4,
  kReadTimeoutMs = 1000,
  kGapMarginMs = 700,
  kMaxReports = 256,
};

static volatile sig_atomic_t stopping;

static void OnSignal(int sig) {
  (void)sig;
  stopping = 1;
}

static void Die(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fprintf(stderr, "rig_device: ");
  vfprintf(stderr, fmt, ap);
  fprintf(stderr, "\n");
  va_end(ap);
  exit(1);
}

static long long NowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* A growing text held in memory: nothing touches a file system while the
 * host is sending. */
typedef struct {
  char* data;
  size_t size;
  size_t room;
} Text;

static void TextAppend(Text* t, const char* s, size_t n) {
  if (t->size + n + 1 > t->room) {
    size_t room = t->room ? t->room * 2 : 65536;
    while (room < t->size + n + 1) room *= 2;
    char* grown = realloc(t->data, room);
    if (!grown) Die("out of memory");
    t->data = grown;
    t->room = room;
  }
  memcpy(t->data + t->size, s, n);
  t->size += n;
  t->data[t->size] = 0;
}

static void TextPrintf(Text* t, const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  TextAppend(t, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

static void TextHex(Text* t, const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    char pair[2] = {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    TextAppend(t, pair, 2);
  }
}

static void WriteFile(const char* path, const void* data, size_t n) {
  FILE* f = fopen(path, "wb");
  if (!f) Die("cannot write %s: %s", path, strerror(errno));
  if (n && fwrite(data, 1, n, f) != n) Die("cannot write %s: %s", path, strerror(errno));
  if (fclose(f) != 0) Die("cannot write %s: %s", path, strerror(errno));
}

static void MakeDir(const char* path) {
  if (mkdir(path, 0755) != 0 && errno != EEXIST) Die("cannot make %s: %s", path, strerror(errno));
}

/* One received file: what followed a command report. */
typedef struct {
  uint8_t code;
  Text bytes;
} Received;

/* One item of the input queue: a report, or a gap of `fails` time-outs. */
typedef struct {
  int fails;
  uint8_t report[100];
} Item;

/* What one device got in a case. */
typedef struct {
  Text out; /* out lines */
  Received files[64];
  int fileCount;
  /* The file being collected, as the virtual device collects it. */
  int collecting;
  uint8_t command[kOutputReportSize];
  uint32_t expected;
  uint32_t collected;
  int current; /* index into files, -1 when no byte came yet */
} Got;

typedef struct {
  char name[128];
  char dir[512];
  Item items[kMaxReports];
  int count;
  int next;      /* the next item to push */
  int served;    /* the host has opened the device: pushing */
  long long due; /* when the next report may go */
  Text log;      /* every event */
  Got got[kMaxDevices];
} Case;

static struct {
  const char* work;
  int length;
  int devices;
  int serveOnOpen;
  int inputId;
  long removeAfter; /* -1: never */
  long outputs;     /* output reports device 0 got */
  int fds[kMaxDevices];
  long long start;
  Case* active;
} rig;

static void Log(Case* c, const char* fmt, ...) {
  if (!c) return;
  char line[400];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  TextPrintf(&c->log, "%7lld %s\n", NowMs() - rig.start, line);
}

/* The report descriptor: vendor page, input report inputId (1 for the
 * library's device) of length - 1 data bytes, output reports 2 and 4 of 60
 * data bytes. */
static size_t Descriptor(uint8_t* d, int length, int inputId) {
  const uint8_t head[] = {
      0x06, 0x00,
      0xFF,       /* Usage Page (vendor 0xFF00) */
      0x09, 0x01, /* Usage (1) */
      0xA1, 0x01, /* Collection (Application) */
      0x15, 0x00, /* Logical Minimum (0) */
      0x26, 0xFF,
      0x00,                        /* Logical Maximum (255) */
      0x75, 0x08,                  /* Report Size (8) */
      0x85, (uint8_t)inputId,      /* Report ID */
      0x95, (uint8_t)(length - 1), /* Report Count */
      0x09, 0x01,                  /* Usage (1) */
      0x81, 0x02,                  /* Input (Data, Variable, Absolute) */
      0x85, 0x02,                  /* Report ID (2) */
      0x95, 0x3C,                  /* Report Count (60) */
      0x09, 0x02,                  /* Usage (2) */
      0x91, 0x02,                  /* Output (Data, Variable, Absolute) */
      0x85, 0x04,                  /* Report ID (4) */
      0x95, 0x3C,                  /* Report Count (60) */
      0x09, 0x03,                  /* Usage (3) */
      0x91, 0x02,                  /* Output (Data, Variable, Absolute) */
      0xC0,                        /* End Collection */
  };
  memcpy(d, head, sizeof head);
  return sizeof head;
}

static void SendEvent(int fd, const struct uhid_event* ev) {
  if (write(fd, ev, sizeof *ev) != (ssize_t)sizeof *ev) Die("uhid write: %s", strerror(errno));
}

static void CreateDevices(const char* tag) {
  for (int i = 0; i < rig.devices; ++i) {
    int fd = open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) Die("cannot open /dev/uhid: %s", strerror(errno));
    struct uhid_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = UHID_CREATE2;
    snprintf((char*)ev.u.create2.name, sizeof ev.u.create2.name, "retaillink rig device");
    snprintf((char*)ev.u.create2.phys, sizeof ev.u.create2.phys, "rig/%s/%d", tag, i);
    /* Distinct serial numbers, so that Wine sees two devices, not one. */
    snprintf((char*)ev.u.create2.uniq, sizeof ev.u.create2.uniq, "%s-%d", tag, i);
    ev.u.create2.rd_size = (uint16_t)Descriptor(ev.u.create2.rd_data, rig.length, rig.inputId);
    ev.u.create2.bus = 0x03; /* USB */
    ev.u.create2.vendor = kVendorId;
    ev.u.create2.product = kProductId;
    ev.u.create2.version = 0x0100;
    SendEvent(fd, &ev);
    rig.fds[i] = fd;
  }
}

static int CountHidrawNodes(void) {
  DIR* d = opendir("/sys/class/hidraw");
  if (!d) return 0;
  int n = 0;
  for (struct dirent* e; (e = readdir(d));) {
    if (strncmp(e->d_name, "hidraw", 6) == 0) ++n;
  }
  closedir(d);
  return n;
}

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* The input file: hex lines (blanks allowed between bytes) and `fail`. */
static void LoadInput(Case* c) {
  char path[600];
  snprintf(path, sizeof path, "%s/input", c->dir);
  FILE* f = fopen(path, "r");
  if (!f) return;
  char line[1024];
  int pendingFails = 0;
  while (fgets(line, sizeof line, f)) {
    char* s = line;
    while (*s == ' ' || *s == '\t') ++s;
    size_t n = strlen(s);
    while (n && (s[n - 1] == '\n' || s[n - 1] == '\r' || s[n - 1] == ' ')) s[--n] = 0;
    if (n == 0) continue;
    if (strcmp(s, "fail") == 0) {
      ++pendingFails;
      continue;
    }
    if (c->count + 2 > kMaxReports) Die("%s: too many reports", path);
    if (pendingFails) {
      c->items[c->count].fails = pendingFails;
      ++c->count;
      pendingFails = 0;
    }
    Item* item = &c->items[c->count];
    memset(item, 0, sizeof *item);
    int got = 0;
    for (const char* p = s; *p;) {
      if (*p == ' ' || *p == '\t') {
        ++p;
        continue;
      }
      int hi = HexValue(p[0]);
      int lo = p[1] ? HexValue(p[1]) : -1;
      if (hi < 0 || lo < 0) Die("%s: not a hex line: %s", path, s);
      if (got < rig.length) item->report[got] = (uint8_t)(hi << 4 | lo);
      ++got;
      p += 2;
    }
    ++c->count;
  }
  /* Trailing fails need no gap: nothing comes after them. */
  fclose(f);
}

static void Push(Case* c) {
  long long now = NowMs();
  if (rig.fds[0] < 0) return; /* removed */
  while (c->next < c->count && now >= c->due) {
    Item* item = &c->items[c->next++];
    if (item->fails) {
      c->due = now + (long long)item->fails * kReadTimeoutMs + kGapMarginMs;
      Log(c, "gap of %d time-outs", item->fails);
      continue;
    }
    struct uhid_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = UHID_INPUT2;
    ev.u.input2.size = (uint16_t)rig.length;
    memcpy(ev.u.input2.data, item->report, (size_t)rig.length);
    SendEvent(rig.fds[0], &ev);
    Text line = {0};
    TextHex(&line, item->report, (size_t)rig.length);
    Log(c, "in %s", line.data);
    free(line.data);
  }
}

static void Serve(Case* c, const char* why) {
  if (!c || c->served) return;
  c->served = 1;
  c->due = NowMs();
  Log(c, "serving (%s)", why);
  Push(c);
}

/* The virtual device's rules for received files. */
static void EndCollection(Got* c) {
  c->collecting = 0;
  c->expected = c->collected = 0;
  c->current = -1;
}

static void OnOutput(Case* k, int index, const uint8_t* r, size_t size) {
  Got* c = &k->got[index];
  TextAppend(&c->out, "out ", 4);
  TextHex(&c->out, r, size);
  TextAppend(&c->out, "\n", 1);
  Log(k, "device %d: out %zu bytes, report %u", index, size, size ? r[0] : 0);
  if (size < kOutputReportSize) return;
  if (r[0] == kCommandReportId) {
    if (c->collecting && c->collected == 0 && memcmp(c->command, r, kOutputReportSize) == 0)
      return; /* a repeat */
    EndCollection(c);
    uint32_t length = (uint32_t)r[2] << 24 | (uint32_t)r[3] << 16 | (uint32_t)r[4] << 8 | r[5];
    if (length == 0) return;
    c->collecting = 1;
    memcpy(c->command, r, kOutputReportSize);
    c->expected = length;
  } else if (r[0] == kDataReportId && c->collecting) {
    uint32_t n = r[1];
    if (n > kMaxPayload) n = kMaxPayload;
    if (n > c->expected - c->collected) n = c->expected - c->collected;
    if (n == 0) return;
    if (c->current < 0) {
      if (c->fileCount == (int)(sizeof c->files / sizeof c->files[0])) Die("too many files");
      c->current = c->fileCount++;
      c->files[c->current].code = c->command[1];
    }
    TextAppend(&c->files[c->current].bytes, (const char*)r + 2, n);
    c->collected += n;
    if (c->collected == c->expected) EndCollection(c);
  }
}

static void Answer(const char* word, const char* name) {
  char path[600];
  snprintf(path, sizeof path, "%s/control/%s.%s", rig.work, word, name);
  WriteFile(path, "", 0);
}

static Case* BeginCase(const char* name) {
  Case* c = calloc(1, sizeof *c);
  if (!c) Die("out of memory");
  snprintf(c->name, sizeof c->name, "%s", name);
  snprintf(c->dir, sizeof c->dir, "%s/cases/%s", rig.work, name);
  for (int i = 0; i < kMaxDevices; ++i) c->got[i].current = -1;
  LoadInput(c);
  Log(c, "case %s: %d input items, length %d, %d device(s)", name, c->count, rig.length,
      rig.devices);
  return c;
}

static void FinishCase(Case* c) {
  char path[700];
  snprintf(path, sizeof path, "%s/device", c->dir);
  MakeDir(path);
  if (c->next < c->count) Log(c, "%d input items never pushed", c->count - c->next);
  for (int d = 0; d < rig.devices; ++d) {
    Got* got = &c->got[d];
    char suffix[16] = "";
    if (d > 0) snprintf(suffix, sizeof suffix, "-%d", d);
    snprintf(path, sizeof path, "%s/device/received%s", c->dir, suffix);
    MakeDir(path);
    snprintf(path, sizeof path, "%s/device/out%s", c->dir, suffix);
    WriteFile(path, got->out.data, got->out.size);
    for (int i = 0; i < got->fileCount; ++i) {
      snprintf(path, sizeof path, "%s/device/received%s/%04d-c%02x.bin", c->dir, suffix, i + 1,
               got->files[i].code);
      WriteFile(path, got->files[i].bytes.data, got->files[i].bytes.size);
      free(got->files[i].bytes.data);
    }
    free(got->out.data);
  }
  snprintf(path, sizeof path, "%s/device/log", c->dir);
  WriteFile(path, c->log.data, c->log.size);
  free(c->log.data);
  free(c);
}

static void OnControl(const char* file) {
  const char* dot = strchr(file, '.');
  if (strcmp(file, "quit") == 0) {
    stopping = 1;
    return;
  }
  if (!dot) return;
  const char* name = dot + 1;
  size_t word = (size_t)(dot - file);
  if (word == 4 && strncmp(file, "case", 4) == 0) {
    if (rig.active) FinishCase(rig.active);
    rig.active = BeginCase(name);
    Answer("ready", name);
  } else if (word == 4 && strncmp(file, "open", 4) == 0) {
    if (rig.active && strcmp(rig.active->name, name) == 0 && !rig.serveOnOpen)
      Serve(rig.active, "the host opened it");
  } else if (word == 3 && strncmp(file, "end", 3) == 0) {
    if (rig.active && strcmp(rig.active->name, name) == 0) {
      FinishCase(rig.active);
      rig.active = NULL;
    }
    Answer("done", name);
  }
}

static void DestroyDevice(int index) {
  struct uhid_event ev;
  memset(&ev, 0, sizeof ev);
  ev.type = UHID_DESTROY;
  SendEvent(rig.fds[index], &ev);
  close(rig.fds[index]);
  rig.fds[index] = -1;
}

/* Returns 0 when no event was waiting. */
static int OnUhidEvent(int index) {
  struct uhid_event ev;
  ssize_t n = read(rig.fds[index], &ev, sizeof ev);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return 0;
    Die("uhid read: %s", strerror(errno));
  }
  Case* c = rig.active;
  switch (ev.type) {
    case UHID_START: Log(c, "device %d started", index); break;
    case UHID_STOP: Log(c, "device %d stopped", index); break;
    case UHID_OPEN:
      Log(c, "device %d opened", index);
      if (index == 0 && rig.serveOnOpen) Serve(c, "hidraw opened");
      break;
    case UHID_CLOSE: Log(c, "device %d closed", index); break;
    case UHID_OUTPUT:
      if (c) {
        OnOutput(c, index, ev.u.output.data, ev.u.output.size);
      } else {
        fprintf(stderr, "rig_device: an output report outside any case\n");
      }
      if (index == 0 && rig.removeAfter >= 0 && ++rig.outputs == rig.removeAfter) {
        Log(c, "device 0 removed after %ld output reports", rig.outputs);
        DestroyDevice(0);
        return 0;
      }
      break;
    case UHID_GET_REPORT: {
      Log(c, "get report %u refused", ev.u.get_report.rnum);
      struct uhid_event reply;
      memset(&reply, 0, sizeof reply);
      reply.type = UHID_GET_REPORT_REPLY;
      reply.u.get_report_reply.id = ev.u.get_report.id;
      reply.u.get_report_reply.err = EIO;
      SendEvent(rig.fds[index], &reply);
      break;
    }
    case UHID_SET_REPORT: {
      Log(c, "set report %u refused", ev.u.set_report.rnum);
      struct uhid_event reply;
      memset(&reply, 0, sizeof reply);
      reply.type = UHID_SET_REPORT_REPLY;
      reply.u.set_report_reply.id = ev.u.set_report.id;
      reply.u.set_report_reply.err = EIO;
      SendEvent(rig.fds[index], &reply);
      break;
    }
    default: Log(c, "uhid event %u", ev.type); break;
  }
  return 1;
}

static void Pin(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0)
    fprintf(stderr, "rig_device: cannot pin to CPU %d: %s\n", cpu, strerror(errno));
  struct sched_param p = {.sched_priority = 50};
  if (sched_setscheduler(0, SCHED_FIFO, &p) != 0)
    fprintf(stderr, "rig_device: no real-time priority: %s\n", strerror(errno));
}

int main(int argc, char** argv) {
  rig.length = 0;
  rig.devices = 1;
  rig.serveOnOpen = 1;
  rig.inputId = 1;
  rig.removeAfter = -1;
  int cpu = -1;
  const char* tag = "rig";
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--length") == 0 && i + 1 < argc) {
      rig.length = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--devices") == 0 && i + 1 < argc) {
      rig.devices = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--serve") == 0 && i + 1 < argc) {
      const char* v = argv[++i];
      if (strcmp(v, "open") != 0 && strcmp(v, "signal") != 0) Die("--serve open|signal");
      rig.serveOnOpen = strcmp(v, "open") == 0;
    } else if (strcmp(argv[i], "--cpu") == 0 && i + 1 < argc) {
      cpu = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--tag") == 0 && i + 1 < argc) {
      tag = argv[++i];
    } else if (strcmp(argv[i], "--remove-after") == 0 && i + 1 < argc) {
      rig.removeAfter = atol(argv[++i]);
    } else if (strcmp(argv[i], "--input-id") == 0 && i + 1 < argc) {
      rig.inputId = atoi(argv[++i]);
    } else if (argv[i][0] != '-' && !rig.work) {
      rig.work = argv[i];
    } else {
      Die("usage: rig_device --length L [--devices N] [--serve open|signal] [--cpu C] [--tag T] "
          "[--remove-after R] [--input-id I] WORK");
    }
  }
  if (!rig.work || rig.length < 61 || rig.length > 100) Die("--length 61..100 and WORK are needed");
  if (rig.devices < 1 || rig.devices > kMaxDevices) Die("--devices 1..%d", kMaxDevices);
  if (rig.inputId < 1 || rig.inputId > 255) Die("--input-id 1..255");
  rig.start = NowMs();
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  if (cpu >= 0) Pin(cpu);

  char control[600];
  snprintf(control, sizeof control, "%s/control", rig.work);
  MakeDir(control);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, control, IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
    Die("cannot watch %s: %s", control, strerror(errno));

  CreateDevices(tag);
  for (long long until = NowMs() + 10000; CountHidrawNodes() < rig.devices;) {
    if (NowMs() > until) Die("no hidraw node appeared");
    usleep(5000);
  }
  Answer("up", "devices");

  struct pollfd fds[kMaxDevices + 1];
  while (!stopping) {
    int n = 0;
    for (int i = 0; i < rig.devices; ++i) fds[n++] = (struct pollfd){rig.fds[i], POLLIN, 0};
    fds[n++] = (struct pollfd){watch, POLLIN, 0};
    int timeout = -1;
    Case* c = rig.active;
    if (c && c->served && c->next < c->count) {
      long long wait = c->due - NowMs();
      timeout = wait < 0 ? 0 : (int)wait;
    }
    int ready = poll(fds, (nfds_t)n, timeout);
    if (ready < 0 && errno != EINTR) Die("poll: %s", strerror(errno));
    /* Output reports first: uhid's queue is short. */
    for (int i = 0; i < rig.devices; ++i)
      if (ready > 0 && (fds[i].revents & POLLIN))
        while (OnUhidEvent(i)) {
        }
    if (ready > 0 && (fds[rig.devices].revents & POLLIN)) {
      char buf[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
      ssize_t got;
      while ((got = read(watch, buf, sizeof buf)) > 0) {
        for (char* p = buf; p < buf + got;) {
          struct inotify_event* e = (struct inotify_event*)p;
          if (e->len) OnControl(e->name);
          p += sizeof *e + e->len;
        }
      }
    }
    if (rig.active && rig.active->served) Push(rig.active);
  }
  if (rig.active) FinishCase(rig.active);
  for (int i = 0; i < rig.devices; ++i)
    if (rig.fds[i] >= 0) DestroyDevice(i);
  return 0;
}
