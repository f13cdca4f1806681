/*
 * What the library is expected to do on the link, built from the device's
 * rules alone: report ids and layouts, 59-byte payloads, 4096-byte chunks,
 * the pacing sleeps. It never calls the library, so a test that compares
 * what the library did with these sequences compares it with the rules.
 * This is the one place the tests say what a command, a transfer, an
 * acknowledgement or the download of a device file looks like; it is C so
 * that the case runner (built for Linux and for Windows) and the C++ suites
 * share it.
 */
#ifndef RETAILLINK_TESTS_EXPECTED_LINK_H
#define RETAILLINK_TESTS_EXPECTED_LINK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The device's rules, as the tests hold the library to them. */
enum {
  kLinkReportSize = 61,             /* every output report, report id included */
  kLinkMaxInputReport = 100,        /* the longest input report a device may have */
  kLinkInputReportSize = 61,        /* the input report length of the device */
  kLinkCommandReportId = 4,         /* byte 0 of a command report */
  kLinkDataReportId = 2,            /* byte 0 of a data report; byte 1 its payload length */
  kLinkMaxPayload = 59,             /* bytes a data report carries */
  kLinkFileChunk = 4096,            /* a file is read and sent in chunks of this size */
  kLinkCommandPauseMs = 200,        /* after every command report */
  kLinkAnnouncements = 3,           /* DownloadCMD and UploadCMD send their report this often */
  kLinkChunkPauseMs = 100,          /* after every chunk of a file, the last one included */
  kLinkFirstFilePauseMs = 500,      /* before an import announces its first device file */
  kLinkNextFilePauseMs = 2000,      /* before it announces each further one */
  kLinkAnnounceToSendPauseMs = 500, /* between announcing a device file and sending it */
  kLinkAcknowledgePauseMs = 1,      /* Listener2 waits this long before it acknowledges */
  kLinkVendorId = 0x10C4,
  kLinkProductId = 0x8258
};

typedef enum {
  kLinkOut,     /* an output report sent and taken: bytes, size 61 */
  kLinkOutFail, /* an output report sent that the device did not take: bytes, size 61 */
  kLinkIn,      /* an input report read: bytes, size the input report length */
  kLinkInFail,  /* a read that failed */
  kLinkSleep,   /* a pacing sleep of value ms */
  kLinkPump,    /* the calling thread's messages were pumped */
  kLinkCount,   /* the device count was asked and answered value */
  kLinkOpen,    /* the device was opened with status value */
  kLinkClose    /* the device was closed with status value */
} LinkEventKind;

typedef struct {
  LinkEventKind kind;
  unsigned long value;
  size_t size;
  unsigned char bytes[kLinkMaxInputReport];
} LinkEvent;

/* A growing list of events; zero-initialise it, free it with
 * FreeExpectedLink.
 *
 * A device that takes only so many more output reports (ExpectDeviceTakes):
 * the first report beyond them is not taken (kLinkOutFail) and ends the
 * sending function it belongs to, so the sequences below add nothing more
 * of that function, no pause after it either; every later report is
 * refused too, as a device that stopped taking reports refuses them. */
typedef struct {
  LinkEvent* events;
  size_t count;
  size_t capacity;
  int limited; /* the device takes only `takes` more reports */
  size_t takes;
  int refused; /* the sending function under way had a report refused */
} ExpectedLink;

void FreeExpectedLink(ExpectedLink* link);
/* From here on the device takes n more output reports. */
void ExpectDeviceTakes(ExpectedLink* link, size_t n);

/* Single events. An output report is its leading bytes, zeros after; an
 * input report is cut or zero-padded to inputLength bytes. ExpectOut is a
 * report the device takes, or refuses when its takes are used up;
 * ExpectOutFail one it refuses. */
void ExpectOut(ExpectedLink* link, const unsigned char* head, size_t n);
void ExpectOutFail(ExpectedLink* link, const unsigned char* head, size_t n);
void ExpectIn(ExpectedLink* link, const unsigned char* report, size_t n, size_t inputLength);
void ExpectInFail(ExpectedLink* link);
void ExpectSleep(ExpectedLink* link, unsigned long ms);
void ExpectPump(ExpectedLink* link);
void ExpectCount(ExpectedLink* link, unsigned long devices);
void ExpectOpen(ExpectedLink* link, unsigned long status);
void ExpectClose(ExpectedLink* link, unsigned long status);

/* A command report: id 4, the code's low byte, the length big-endian. */
void ExpectCommandReport(ExpectedLink* link, unsigned long code, unsigned long length);
/* DownloadDATA: the command report once, then its pause. */
void ExpectDownloadData(ExpectedLink* link, unsigned long code, unsigned long length);
/* DownloadCMD and UploadCMD (length 0): three times the report and its
 * pause. */
void ExpectAnnouncement(ExpectedLink* link, unsigned long code, unsigned long length);
/* TransmitToDevice: data reports of at most 59 bytes, back to back. */
void ExpectBlock(ExpectedLink* link, const unsigned char* data, size_t n);
/* Transferfile: each 4096-byte chunk as a block of its own, then the
 * chunk's pause. */
void ExpectTransfer(ExpectedLink* link, const unsigned char* data, size_t n);
/* A listener's acknowledgement: a four-byte block. */
void ExpectAcknowledgement(ExpectedLink* link, unsigned a0, unsigned a1, unsigned a2, unsigned a3);
/* AttemptConnection's steps that succeed: a device that was open is
 * closed first, then the one device is counted and opened. */
void ExpectConnection(ExpectedLink* link, int wasOpen);
/* One device file in an import's download step: the pump, the pause before
 * the first or a further file and the import's own further pause when
 * above 0, then, unless the file is empty, its announcement, the pause
 * before sending and its transfer. */
void ExpectFileDownload(ExpectedLink* link, int first, unsigned long code,
                        const unsigned char* file, size_t size, unsigned long further);

/* The trace line of an event, zero-terminated: out of it holds at least
 * kLinkTraceLineSize bytes. */
enum { kLinkTraceLineSize = 4 + 2 * kLinkMaxInputReport + 1 };
void LinkEventTraceLine(const LinkEvent* event, char* out);
/* Bytes as the trace writes them: lower-case hexadecimal, two digits a
 * byte, zero-terminated (out holds 2 * n + 1 bytes). */
void LinkHex(char* out, const unsigned char* bytes, size_t n);

#ifdef __cplusplus
}
#endif

#endif
