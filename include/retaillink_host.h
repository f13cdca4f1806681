/*
 * retaillink_host: the host API of retaillink, for host applications that
 * drive one or several retail devices: a handle per device, opened by its
 * path or serial number, every operation of retaillink.h on that handle,
 * progress and cancellation of long calls, and results that say what went
 * wrong and where.
 *
 * It is a library of its own, beside retaillink (retaillink.h, whose 41
 * functions work on one device object of the library's): the shared library
 * libretaillink_host.so on Linux, retaillink_host.dll on Windows. Both are
 * built from the same code, so a device file, a report or a decoded text is
 * byte for byte what retaillink.h's functions give.
 *
 * Calling convention: RL_CALL, the platform's C convention: __cdecl in the
 * 32-bit Windows DLL (not the __stdcall of retaillink.h), the default
 * elsewhere. Callbacks are RL_CALL as well. The DLL exports every function
 * under its plain name (GetProcAddress(dll, "rl_open")); MinGW hosts link
 * libretaillink_host.dll.a, MSVC hosts retaillink_host.lib.
 *
 * Results: every function that can fail returns an rl_status: RL_OK (0), or
 * a negative status that names the kind of failure (the table below and
 * rl_status_text). rl_error gives the last failure of a handle in one line,
 * with its reason and the file or device it concerns. No exception crosses
 * the boundary: memory that runs out gives RL_OUT_OF_MEMORY.
 *
 * Threads: each handle owns its device, its trace and its settings, so two
 * handles on two devices may work at the same time on two threads. The
 * functions that take no handle may be called from any thread at any time,
 * also while other threads work on handles: rl_version, rl_status_text,
 * rl_list, rl_list_count, rl_list_item and rl_list_free (on a list of the
 * caller's), rl_open, rl_create, rl_import_request_init, the functions of an import's
 * result (rl_import_lines, rl_import_records, rl_import_skipped,
 * rl_import_code, rl_import_failure,
 * rl_import_file_count, rl_import_file_at, rl_import_finding_count,
 * rl_import_finding_at, rl_import_count_of, rl_import_refusals,
 * rl_import_warnings, rl_import_first_refusal, rl_import_detection,
 * rl_import_note_count, rl_import_note_at and rl_import_free, on a result
 * of the caller's), the record decoders rl_decode_transaction,
 * rl_decode_k8, rl_decode_525 and rl_decode_query, the answer encoders
 * rl_encode_goods, rl_encode_goods3 and rl_encode_lot, rl_check_frame,
 * rl_frame_text, rl_open_code and rl_close_code. Every other function works
 * on a handle, which is used by one thread at a time: a call on a handle
 * that another call is still using (another thread's, or the handle's own
 * progress callback calling back into it) returns RL_BUSY and does nothing.
 * rl_error(NULL) gives the failure of the calling thread's last call
 * without a handle (rl_open among them). An import on a handle works on
 * threads of its own as retaillink.h says of the library's; with
 * RETAILLINK_THREADS=1 in the environment when the handle is made, its
 * calls start no thread and run on the caller's thread alone.
 *
 * Texts: paths are narrow, zero-terminated strings, taken as retaillink.h
 * takes them (the calling thread's ANSI code page on Windows, bytes
 * elsewhere; 260 or more characters are refused like a missing file).
 * Device strings, serial numbers and the words of rl_error are UTF-8.
 * Texts the library returns stay valid as documented with each function;
 * the caller never frees them.
 */
#ifndef RETAILLINK_HOST_H
#define RETAILLINK_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "retaillink_version.h"

#if defined(_WIN32) && !defined(_WIN64)
#define RL_CALL __cdecl
#else
#define RL_CALL
#endif

#if defined(_WIN32)
#if defined(RETAILLINK_HOST_BUILDING)
#define RL_API
#else
#define RL_API __declspec(dllimport)
#endif
#else
#define RL_API __attribute__((visibility("default")))
#endif

/* The version this header belongs to; rl_version gives the library's. */
#define RL_VERSION_MAJOR RETAILLINK_VERSION_MAJOR
#define RL_VERSION_MINOR RETAILLINK_VERSION_MINOR
#define RL_VERSION_PATCH RETAILLINK_VERSION_PATCH
#define RL_VERSION_STRING RETAILLINK_VERSION_STRING

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results ---------------------------------------------------------------
 *
 *   status               value  meaning
 *   RL_OK                    0  done
 *   RL_NO_DEVICE            -1  no device: none is attached with the library's
 *                               ids, none is at the path or has the serial
 *                               number named, or it went away
 *   RL_SEVERAL_DEVICES      -2  several devices match: name one by its path or
 *                               serial number
 *   RL_OPEN_FAILED          -3  the device is there but does not open (the
 *                               system's reason is in rl_error)
 *   RL_NOT_TAKEN            -4  the device did not take a report: the call
 *                               stopped there, nothing more was sent
 *   RL_CANCELLED            -5  the progress callback asked to stop: the call
 *                               stopped at the next point where it may
 *   RL_BAD_INPUT            -6  an argument is wrong: null, out of its range,
 *                               a name the library does not know, an empty
 *                               length or file where one is needed
 *   RL_FILE_ERROR           -7  a file cannot be opened, read, written,
 *                               created or removed
 *   RL_OUT_OF_MEMORY        -8  memory ran out
 *   RL_NO_RECORD            -9  no record came within the tries or the time
 *                               allowed
 *   RL_BUFFER_TOO_SMALL    -10  the caller's buffer cannot hold the result:
 *                               nothing was written, and the size needed is
 *                               given back
 *   RL_BUSY                -11  the handle is in use by another call
 *   RL_REFUSED             -12  a text file is refused by its check: its
 *                               findings say where and why
 *   RL_INTERNAL_ERROR      -13  an unexpected failure inside the library
 */
typedef enum rl_status {
  RL_OK = 0,
  RL_NO_DEVICE = -1,
  RL_SEVERAL_DEVICES = -2,
  RL_OPEN_FAILED = -3,
  RL_NOT_TAKEN = -4,
  RL_CANCELLED = -5,
  RL_BAD_INPUT = -6,
  RL_FILE_ERROR = -7,
  RL_OUT_OF_MEMORY = -8,
  RL_NO_RECORD = -9,
  RL_BUFFER_TOO_SMALL = -10,
  RL_BUSY = -11,
  RL_REFUSED = -12,
  RL_INTERNAL_ERROR = -13
} rl_status;

/* The handle of one device. */
typedef struct rl_device rl_device;

/* The library's version, "MAJOR.MINOR.PATCH" (RL_VERSION_STRING of the
 * header it was built with). A constant text. */
RL_API const char* RL_CALL rl_version(void);

/* The meaning of a status in words, as the table above gives it; a value
 * that is no status gives "not a status of this library". A constant
 * text. */
RL_API const char* RL_CALL rl_status_text(rl_status status);

/* The last failure of a call on this handle, in one line: what failed, why
 * (the system's words where the system said why) and the file or device it
 * concerns, for instance "the open failed: /dev/hidraw3: Permission
 * denied". With NULL: the last failure of the calling thread's calls
 * without a handle (rl_open, rl_list, ...). "" when the last such call
 * succeeded. The text stays valid until the next call on the handle (or,
 * for NULL, the calling thread's next call without one). */
RL_API const char* RL_CALL rl_error(const rl_device* device);

/* ---- Devices ---------------------------------------------------------------
 *
 * Device strings name a device:
 *   hid                  the one HID device attached with the library's ids
 *                        (vendor 0x10C4, product 0x8258): RL_NO_DEVICE when
 *                        there is none, RL_SEVERAL_DEVICES when there are
 *                        more
 *   hid:PATH             the device at the system's path PATH, as rl_list
 *                        gives it (/dev/hidraw3; on Windows a device
 *                        interface path \\?\hid#vid_10c4&pid_8258#...)
 *   hid:serial=S         the one attached device whose serial number is S
 *   virtual:DIR          the virtual device whose state lives in folder DIR
 *                        (the README's "Working without hardware"); its
 *                        attached file says how many devices are attached
 *   virtual:serial=S@BUS the one virtual device under the folder BUS whose
 *                        serial file holds S; BUS is a virtual bus, a folder
 *                        whose subfolders are virtual device folders, and a
 *                        device on it is also named by its path,
 *                        virtual:BUS/NAME
 *   NULL                 the value of the environment variable
 *                        RETAILLINK_DEVICE, or hid when it is unset or empty
 */

/* One attached device. Texts are UTF-8 and never NULL ("" when the device
 * gives none). */
typedef struct rl_device_info {
  const char* device;       /* the device string that opens exactly this one */
  const char* path;         /* the system's path (the virtual device's folder) */
  const char* serial;       /* its serial number */
  const char* manufacturer; /* its manufacturer and product strings */
  const char* product;
  unsigned int vendor_id;
  unsigned int product_id;
  int interface_number; /* -1 when the system does not say */
  int can_open;         /* 1 when this process can open it now, else 0 */
  int error_code;       /* when it cannot: the system's error code (errno, or
                           GetLastError on Windows); 0 otherwise */
  const char* reason;   /* when it cannot: why, in the system's words */
} rl_device_info;

typedef struct rl_device_list rl_device_list;

/* Lists the attached devices of a bus: NULL or "hid" for the system's HID
 * devices with the library's ids (hidapi's enumeration on Linux, the setup
 * API on Windows), in the order the system lists them; "virtual:BUS" for the
 * virtual devices under the folder BUS, by folder name, those whose attached
 * file says one or more are attached. Each device is opened and closed at
 * once to learn whether it can be opened; nothing is sent to it.
 * list: receives the list, which the caller frees with rl_list_free; NULL on
 * failure.
 * Result: RL_OK (also for an empty list); RL_BAD_INPUT for a bus it does not
 * know or a null list. */
RL_API rl_status RL_CALL rl_list(const char* bus, rl_device_list** list);
/* The number of devices in the list (0 for NULL). */
RL_API size_t RL_CALL rl_list_count(const rl_device_list* list);
/* The index-th device, from 0; NULL when index is not below the count. It
 * stays valid until the list is freed. */
RL_API const rl_device_info* RL_CALL rl_list_item(const rl_device_list* list, size_t index);
/* Frees the list; NULL is nothing. */
RL_API void RL_CALL rl_list_free(rl_device_list* list);

/* Opens the device that the device string names (above) and gives its
 * handle. The device is opened as retaillink.h's AttemptConnection opens
 * its one device: once it is found, its count is asked and it is opened,
 * so the trace starts with the lines "count 1" and "open 0".
 * trace: the file to which every link event of this handle is appended (the
 * trace of retaillink.h's RETAILLINK_TRACE, one per handle); "" for none;
 * NULL for the value of RETAILLINK_TRACE, or, when it is unset or empty,
 * none for a HID device and DIR/trace for the virtual device in DIR.
 * With a virtual device, RETAILLINK_SLEEP=real, as the environment holds it
 * at this call, makes the handle wait out its pacing sleeps.
 * handle: receives the handle, which the caller closes with rl_close; NULL
 * on failure.
 * Result: RL_OK; RL_NO_DEVICE, RL_SEVERAL_DEVICES or RL_OPEN_FAILED, with
 * rl_error(NULL) saying which device and why; RL_BAD_INPUT for a device
 * string the library does not know or a null handle. */
RL_API rl_status RL_CALL rl_open(const char* device, const char* trace, rl_device** handle);

/* Gives a handle of the device that the device string names without
 * opening it, as retaillink.h's one device object is there before any
 * device is attached: a HID device need not be attached yet. rl_connect
 * opens it, and so does an import's download (which opens it again each
 * time); each finds a HID device by its name at that moment: for hid the
 * one attached then, for hid:serial=S the one with that serial number
 * wherever it is attached. Until a HID device is found, rl_device_name
 * gives the string as given. A virtual device is its folder, which must
 * be there now. trace: as for rl_open; nothing is traced here.
 * handle: receives the handle, which the caller closes with rl_close; NULL
 * on failure.
 * Result: RL_OK; RL_NO_DEVICE for a virtual device whose folder is not
 * there or that no virtual device under BUS has the serial number of;
 * RL_SEVERAL_DEVICES when several there have it; RL_BAD_INPUT for a device
 * string the library does not know or a null handle. */
RL_API rl_status RL_CALL rl_create(const char* device, const char* trace, rl_device** handle);

/* Closes the device if it is open, writes the rest of the trace and frees
 * the handle. Result: RL_OK (also for NULL); RL_BUSY when another call is
 * using the handle (its own progress callback, say): nothing is closed,
 * the handle stays valid. */
RL_API rl_status RL_CALL rl_close(rl_device* handle);

/* The device string of the device the handle opened, as rl_list gives it
 * (hid:/dev/hidraw3, virtual:/tmp/dev); for a handle of rl_create, the
 * string as given until its device is found. Valid until the next call on
 * the handle. */
RL_API const char* RL_CALL rl_device_name(const rl_device* handle);

/* Closes the device if it is open and opens it again (AttemptConnection).
 * A failed attempt leaves it closed.
 * Result: RL_OK; RL_NO_DEVICE (it went away, or a handle of rl_create
 * found none by its name), RL_SEVERAL_DEVICES (a virtual device whose
 * attached file says more than one, or several by the name of a handle of
 * rl_create), RL_OPEN_FAILED; rl_error says which device and why. */
RL_API rl_status RL_CALL rl_connect(rl_device* handle);

/* Closes the device (USB_Close); the handle stays, and rl_connect or an
 * import opens the device again. RL_OK, also when it was not open. */
RL_API rl_status RL_CALL rl_disconnect(rl_device* handle);

/* Whether the device is open: 1 or 0 (0 for NULL). */
RL_API int RL_CALL rl_is_connected(const rl_device* handle);

/* The status byte of the handle's last open of its device, for a host that
 * explains a refused device: 0 when it opened; RL_OPEN_NO_INPUT_REPORT when
 * the device's report descriptor gives no input report 1, in which the
 * device sends its records (it is not the device the library is for, or its
 * firmware is not); another value for any other open that failed (the
 * virtual device's open-status file gives it). -1 when no open was tried at
 * the handle's last connection (none or several devices were counted), or
 * none since the handle was made; -1 for NULL. */
#define RL_OPEN_NO_INPUT_REPORT 2
RL_API int RL_CALL rl_open_status(const rl_device* handle);

/* ---- Progress and what the device took -------------------------------------
 *
 * Every long call takes an optional rl_events: its progress callback is
 * called, on the calling thread, at every step of the call: each chunk of a
 * text file checked or read, each piece of a device file written after the reading,
 * each report sent, each pacing sleep at its start and every 100 ms of it,
 * each listener call. The callback must not call back into the same handle
 * (that call gets RL_BUSY); it may call anything else.
 *
 * Cancelling: a callback that returns non-zero asks the call to stop. It
 * stops at its next stop point, and returns RL_CANCELLED: before the next
 * report (never inside one), before the next read of a listener (a record
 * read in part is not acknowledged, so the device sends it again), at an
 * import's pump points (every 500 lines read, every 500 entries of the
 * files written after the reading, before each device file's download),
 * and in the check of a text file. A pacing sleep with reports still ahead
 * ends at once (a stop point follows it); the sleep after the last report
 * is slept whole, and a call with no report left to send is done: it
 * returns RL_OK. What was sent before the stop stays sent: rl_transfer
 * counts it, partial says when the device holds a part of a file, and
 * rl_error says where the call stopped and what the device took ("cancelled
 * while sending list.txtG, between two reports: the device took 10 of 86
 * reports of list.txtG (590 of 5000 bytes); the device holds a partial
 * file").
 *
 * Reports not taken: the device says for each output report whether it
 * took it. The first one it does not take (it is not open, was unplugged,
 * or does not read: a write not done within 1000 ms) ends the call at once
 * with RL_NOT_TAKEN: nothing more is sent and no pause follows; rl_error
 * names the report and what the device took ("... did not take data
 * report 11 of 86 (...), and nothing more was sent: the device took 10 of
 * 86 reports of big.bin (590 of 5000 bytes)"). A listener whose
 * acknowledgement is not taken still gives the record it read.
 *
 * A sending call also fills an optional rl_transfer with what the device
 * took of what the call was to send.
 */
typedef enum rl_phase {
  RL_PHASE_READING = 1,    /* an import reads its text file: bytes */
  RL_PHASE_BUILDING = 2,   /* an import writes a device file after the reading
                              (the lot and index files): bytes, total 0 */
  RL_PHASE_ANNOUNCING = 3, /* command reports: reports */
  RL_PHASE_PAUSING = 4,    /* a pacing sleep: milliseconds */
  RL_PHASE_SENDING = 5,    /* the data reports of a file or block: bytes */
  RL_PHASE_LISTENING = 6,  /* listener calls: tries */
  RL_PHASE_CHECKING = 7    /* an import checks its text file whole before it
                              reads it (a file the import cannot read as it
                              is, and every check only): bytes */
} rl_phase;

typedef enum rl_unit {
  RL_UNIT_BYTES = 1,
  RL_UNIT_REPORTS = 2,
  RL_UNIT_MILLISECONDS = 3,
  RL_UNIT_TRIES = 4
} rl_unit;

/* pacing_ms while it is not known yet: an import's download pauses by the
 * sizes of its device files, which are known once they are built. */
#define RL_PACING_UNKNOWN UINT64_MAX

typedef struct rl_progress {
  rl_phase phase;
  rl_unit unit;
  /* The file the phase works on, as a path: the text file (reading), the
   * device file (building it, announcing it, sending it and the pauses
   * while it is announced and sent, once the link has opened it); NULL for
   * a block, a command report of no file, a pause before any file, and
   * listening. Valid during the callback. */
  const char* file;
  /* How far the phase is, in its unit, of its total (0 when not known).
   * Sending counts the payload bytes the device took, announcing the
   * reports it took. A pause of N ms starts with done 0, ends with N. */
  uint64_t done;
  uint64_t total;
  /* The line ends of the text file read so far (imports; 0 elsewhere). */
  uint64_t lines;
  /* The pacing sleeps the call still has ahead, in ms, the rest of the
   * current pause included: the library's pacing sleeps are fixed, so this
   * is the least time the rest of the call takes. */
  uint64_t pacing_ms;
} rl_progress;

/* The progress callback. It returns 0. */
typedef int(RL_CALL* rl_progress_fn)(const rl_progress* progress, void* context);

typedef struct rl_events {
  rl_progress_fn progress; /* NULL: no callback */
  void* context;           /* handed to every call of progress */
} rl_events;

/* What the device took of what a call was to send. Command reports carry no
 * payload; each data report carries at most 59 bytes. */
typedef struct rl_transfer {
  uint64_t reports;       /* the output reports the device took */
  uint64_t reports_total; /* the output reports the call was to send */
  uint64_t bytes;         /* the payload bytes of the data reports it took */
  uint64_t bytes_total;   /* the payload bytes the call was to send */
  /* 1 when the device holds part of a file: the call announced it or sent
   * some of it, and stopped before the device took all of it. */
  int partial;
} rl_transfer;

/* ---- Command reports and transfer -------------------------------------------
 *
 * The operations of retaillink.h on the handle's device, with the same
 * reports, pacing sleeps and trace lines: a command report is 61 bytes,
 * report id 4, the code's low byte and a 32-bit big-endian length; a data
 * report carries at most 59 bytes of a block; a file goes out in chunks of
 * 4096 bytes, each a block of its own, 100 ms after each. They block the
 * calling thread for their sleeps (the times below). Each takes an optional
 * rl_events (NULL: no callback) and an optional rl_transfer (NULL: not
 * filled), which it fills whatever its status.
 */

/* One command report with code and length, then 200 ms (DownloadDATA).
 * Result: RL_OK; RL_BAD_INPUT when length is 0 (nothing is sent);
 * RL_NOT_TAKEN. */
RL_API rl_status RL_CALL rl_download_data(rl_device* handle, uint32_t length, int code,
                                          const rl_events* events, rl_transfer* sent);

/* Announces the file at path by its length (its low 32 bits): the command
 * report three times, 200 ms after each (DownloadCMD). The file is not
 * read.
 * Result: RL_OK; RL_FILE_ERROR when the file cannot be opened; RL_BAD_INPUT
 * when it is empty or path is NULL (nothing is sent); RL_NOT_TAKEN;
 * RL_CANCELLED. */
RL_API rl_status RL_CALL rl_announce_file(rl_device* handle, const char* path, int code,
                                          const rl_events* events, rl_transfer* sent);

/* The upload command for code (length 0), three times, 200 ms after each
 * (UploadCMD). Result: RL_OK; RL_NOT_TAKEN; RL_CANCELLED. */
RL_API rl_status RL_CALL rl_upload(rl_device* handle, int code, const rl_events* events,
                                   rl_transfer* sent);

/* Sends length bytes at data as data reports, back to back
 * (TransmitToDevice); length 0 sends nothing.
 * Result: RL_OK; RL_BAD_INPUT for a null data with a length above 0;
 * RL_NOT_TAKEN; RL_CANCELLED. */
RL_API rl_status RL_CALL rl_send_block(rl_device* handle, const unsigned char* data, size_t length,
                                       const rl_events* events, rl_transfer* sent);

/* Sends the whole file at path, chunk by chunk (Transferfile); an empty
 * file sends nothing.
 * Result: RL_OK; RL_FILE_ERROR when it cannot be opened or a read fails
 * (the reports already sent stay sent); RL_BAD_INPUT for an empty path;
 * RL_NOT_TAKEN; RL_CANCELLED. */
RL_API rl_status RL_CALL rl_transfer_file(rl_device* handle, const char* path,
                                          const rl_events* events, rl_transfer* sent);

/* Announces the file with code, pauses 500 ms and sends it, as an import
 * downloads each of its device files.
 * Result: RL_OK; the failures of rl_announce_file and rl_transfer_file. */
RL_API rl_status RL_CALL rl_send_file(rl_device* handle, const char* path, int code,
                                      const rl_events* events, rl_transfer* sent);

/* ---- Listeners ---------------------------------------------------------------
 *
 * The four listeners of retaillink.h read one record the device pushes into
 * the caller's buffer, acknowledge it (all but RL_LISTENER_USBCMD) and give
 * its length (retaillink.h says how a record, its continuations and its
 * acknowledgement look).
 */
typedef enum rl_listener {
  RL_LISTENER_USBCMD = 0, /* ListenerUSBCMD: one continuation, no acknowledgement */
  RL_LISTENER_2 = 1,      /* Listener2: acknowledges with bytes 2, 3, 11, 12 */
  RL_LISTENER_3T = 2,     /* Listener3t: acknowledges with bytes 2, 3, 30, 31 */
  RL_LISTENER_POS = 3     /* ListenerPOS: up to 30 continuations; bytes 2, 3,
                             position and position + 1 */
} rl_listener;

/* The buffers the listeners need. */
#define RL_LISTENER_BUFFER_SIZE 119
#define RL_LISTENER_POS_BUFFER_SIZE 1801

/* Calls the listener up to tries times (at least once) until one reads a
 * record. Each call waits for as long as the device takes to deliver a
 * report (at most 1000 ms a read on a real device; the virtual device
 * answers at once unless RETAILLINK_SLEEP=real).
 * buffer, capacity: at least RL_LISTENER_BUFFER_SIZE bytes, or
 * RL_LISTENER_POS_BUFFER_SIZE for RL_LISTENER_POS.
 * position: RL_LISTENER_POS only: position and position + 1 must lie within
 * capacity (checked before anything is read).
 * events: a listening event before each call of the listener (done: the
 * calls made, total: tries), and the events of the acknowledgement.
 * length: receives the record's length, markers counted, as the listener
 * returns it.
 * Result: RL_OK; RL_NO_RECORD when no call read a record (nothing is
 * acknowledged); RL_CANCELLED, before a read (nothing is acknowledged);
 * RL_BUFFER_TOO_SMALL for a smaller buffer; RL_BAD_INPUT for a listener the
 * library does not know, a position outside the buffer, a null buffer or
 * length. */
RL_API rl_status RL_CALL rl_listen(rl_device* handle, rl_listener listener, unsigned char* buffer,
                                   size_t capacity, int position, unsigned int tries,
                                   const rl_events* events, size_t* length);

/* ---- Imports -------------------------------------------------------------------
 *
 * An import reads a host text file, writes its device files next to it (the
 * text file's path and one capital letter) and downloads them, exactly as
 * retaillink.h's imports do (it describes every kind's columns and files).
 *
 * Before that the text file is prepared: a list as a spreadsheet or an
 * editor saved it (any line ends, UTF-8 or UTF-16, quoted fields, decimal
 * commas, texts too long) is read as the person meant it and handed to the
 * import in the form it reads (CR LF lines, one separator byte, amounts with
 * a dot, texts in code page 936), or refused with the line, the column and
 * the way out, before anything is built or sent. What is not given is found
 * from the file's first lines. A file already in that form is read as it
 * is, and checked while it is read; any other is checked whole first
 * (RL_PHASE_CHECKING). The file is never copied: memory stays fixed
 * whatever its size.
 *
 * The findings' hints name the command-line tool's options; each is a field
 * of the request: --separator separator, --newline line_ends, --encoding
 * encoding, --quotes and --no-quotes quoting, --decimal-comma
 * decimal_comma, --thousands thousands, --decimals decimals, --cut cut,
 * --skip-blank skip_blank, --allow-empty allow_empty, --check check_only,
 * --header header.
 */
typedef enum rl_import_kind {
  RL_IMPORT_GOODS = 1,    /* ImportTextCMD: goods, index and lot files (G, I, L) */
  RL_IMPORT_GOODS_K8 = 2, /* ImportTextCMDK8 and T4: goods and index files (G, I) */
  RL_IMPORT_BASE = 3,     /* ImportTextBase: the base data file (D) */
  RL_IMPORT_BILL = 4      /* ImportTextBill: the bill file (B) */
} rl_import_kind;

/* What ends a line of the text file. */
typedef enum rl_line_ends {
  RL_LINE_ENDS_FOUND = 0,  /* as the device's import reads (below), or LF when
                              the first lines hold line feeds and no CR */
  RL_LINE_ENDS_DEVICE = 1, /* as the device's import reads: a CR, with the LF
                              right after it; any other LF is a data byte */
  RL_LINE_ENDS_ANY = 2,    /* CR LF, LF and CR each end a line */
  RL_LINE_ENDS_LF = 3,     /* LF (a CR right before it belongs to it); any
                              other CR is refused */
  RL_LINE_ENDS_CRLF = 4,   /* CR LF; a lone LF is a data byte, a lone CR is
                              refused */
  RL_LINE_ENDS_CR = 5      /* CR; every LF is a data byte */
} rl_line_ends;

/* The character set of the text file; the device keeps code page 936. */
typedef enum rl_encoding {
  RL_ENCODING_FOUND = 0, /* by the byte order mark, UTF-8 when the first
                            lines read as UTF-8, else code page 936 */
  RL_ENCODING_CP936 = 1, /* sent as it is */
  RL_ENCODING_UTF8 = 2,  /* converted (as are both UTF-16 forms) */
  RL_ENCODING_UTF16LE = 3,
  RL_ENCODING_UTF16BE = 4
} rl_encoding;

/* Double quotes around fields. */
typedef enum rl_quoting {
  RL_QUOTES_FOUND = 0,  /* read when the first lines hold a quoted field;
                           else a field that begins with a quote is refused */
  RL_QUOTES_READ = 1,   /* "Apple, Gala" is one field, "" inside is a quote */
  RL_QUOTES_AS_DATA = 2 /* a quote is an ordinary character */
} rl_quoting;

/* Amounts with decimals beyond the hundredths that are not zero, which the
 * device would cut (12.345 becomes 12.34). */
typedef enum rl_decimals {
  RL_DECIMALS_REFUSE = 0, /* refused */
  RL_DECIMALS_ROUND = 1,  /* to the nearest hundredth, halves away from zero */
  RL_DECIMALS_CUT = 2     /* cut, as the device does */
} rl_decimals;

typedef struct rl_import_request {
  rl_import_kind kind;
  const char* path; /* the text file */
  int header;       /* non-zero: its first line is a header, not a record */
  /* The byte that separates the columns: 0 to find it (tab, comma,
   * semicolon or bar, whichever gives the first lines their columns;
   * comma when none does), else 1 to 127 but CR, LF and the double quote. */
  int separator;
  /* The command code of each device file, in the order of the files; with
   * code_count 0 the kind's own codes (goods 1, 4, 5; K8 and T4 goods 1, 4),
   * which base data and bills do not have. */
  int codes[3];
  size_t code_count;
  int tag;        /* bills: the tag byte stored in each block */
  int build_only; /* non-zero: write the device files and download nothing;
                     the handle may then be NULL */
  rl_line_ends line_ends;
  rl_encoding encoding;
  rl_quoting quoting;
  /* Amounts: non-zero decimal_comma takes a comma as the decimal mark and
   * dots and blanks between groups of three digits as thousands marks
   * (1.234,50); thousands, when not 0, is a mark of its own between groups
   * of three digits, dropped: ',' (1,234.50), ' ' or '\'' (not ',' with
   * decimal_comma). */
  int decimal_comma;
  int thousands;
  rl_decimals decimals;
  int cut;         /* non-zero: texts longer than the device keeps are cut
                      (never inside a character) instead of refused; two keys
                      that become one are refused all the same */
  int skip_blank;  /* non-zero: lines with every column the import uses
                      empty are left out, not refused */
  int allow_empty; /* non-zero: a list that yields no record is imported
                      (its empty device files empty the device), not
                      refused */
  int check_only;  /* non-zero: check the whole file and stop there: nothing
                      is built or sent (the handle may then be NULL) */
  int codes_only;  /* non-zero: the findings name a character by its code
                      alone (U+00E9), not also as itself, for a host that
                      cannot show it */
} rl_import_request;

/* Fills the request with kind and path, no header, everything else found
 * or as the device reads it (separator 0, RL_LINE_ENDS_FOUND,
 * RL_ENCODING_FOUND, RL_QUOTES_FOUND, dot amounts, extra decimals and long
 * texts refused), the kind's own codes, tag 0, and a download. */
RL_API void RL_CALL rl_import_request_init(rl_import_request* request, rl_import_kind kind,
                                           const char* path);

/* One device file of an import. */
typedef struct rl_import_file {
  const char* name;     /* its path: the text file's path and its letter */
  char letter;          /* G, I, L, D or B */
  int code;             /* the command code that announces it */
  uint64_t size;        /* its size in bytes (0: empty, never announced) */
  int sent;             /* 1 when the device took all of it (an empty file,
                           which is not announced, once the download passed
                           it); 0 when it was built only, or the download
                           stopped before it or in it */
  rl_transfer transfer; /* its announcement and data reports */
} rl_import_file;

/* What the check of a text file finds. A refusal stops the import before
 * anything is built or sent; a warning lets it go on. */
typedef enum rl_finding_kind {
  /* The file as a whole (refusals). */
  RL_FINDING_NOT_A_REGULAR_FILE = 1, /* a folder, a pipe, a device... */
  RL_FINDING_UNREADABLE = 2,
  RL_FINDING_CHANGED = 3,                          /* between the check and the reading */
  RL_FINDING_NO_RECORD = 4,                        /* nothing to import (allow_empty) */
  RL_FINDING_BYTE_ORDER_MARK_AGAINST_ENCODING = 5, /* its mark says another */
  RL_FINDING_UTF32 = 6,
  /* Bytes and characters (refusals but line-feed-as-data). */
  RL_FINDING_NOT_UTF8 = 7,
  RL_FINDING_NOT_UTF16 = 8,
  RL_FINDING_NO_CODE_PAGE_936_FORM = 9, /* a character the device cannot show */
  RL_FINDING_ZERO_BYTE = 10,
  RL_FINDING_CARRIAGE_RETURN_IN_LINE = 11, /* the device would end a line there */
  RL_FINDING_LINE_FEED_AS_DATA = 12,       /* warning: a LF the device keeps as a byte */
  /* Quotes and separators (refusals but line-break-in-field). */
  RL_FINDING_QUOTED_FIELD_NOT_READ = 13,
  RL_FINDING_TEXT_AFTER_QUOTE = 14,
  RL_FINDING_QUOTE_NOT_CLOSED = 15,
  RL_FINDING_LINE_BREAK_IN_FIELD = 16, /* warning: handed on as a space */
  RL_FINDING_NO_FREE_SEPARATOR = 17,   /* the fields hold every byte that could separate them */
  RL_FINDING_SEPARATOR_UNUSED = 18,    /* the separator given separates nothing, another would */
  /* Amounts (refusals but amount-adjusted). */
  RL_FINDING_DECIMAL_COMMA = 19,
  RL_FINDING_THOUSANDS_MARKS = 20,
  RL_FINDING_DECIMAL_DOT = 21, /* with decimal_comma */
  RL_FINDING_NOT_AN_AMOUNT = 22,
  RL_FINDING_TOO_MANY_DECIMALS = 23,
  RL_FINDING_AMOUNT_OUT_OF_RANGE = 24,
  RL_FINDING_AMOUNT_ADJUSTED = 25, /* warning: rounded or cut by decimals */
  /* Lengths (refusals but cut). */
  RL_FINDING_TOO_LONG = 26,
  RL_FINDING_CUT = 27,             /* warning: cut by cut */
  RL_FINDING_KEYS_BECOME_ONE = 28, /* two keys that are one once cut */
  /* Rows (refusals but extra-columns). */
  RL_FINDING_BLANK_ROW = 29,
  RL_FINDING_SHORT_ROW = 30,
  RL_FINDING_EXTRA_COLUMNS = 31 /* warning: more columns than the import uses */
} rl_finding_kind;

typedef enum rl_severity { RL_REFUSAL = 1, RL_WARNING = 2 } rl_severity;

/* One finding. Texts are UTF-8 (the file's texts as they are read),
 * valid until the result is freed. */
typedef struct rl_finding {
  rl_finding_kind kind;
  const char* name; /* the kind's name: "decimal-comma" */
  rl_severity severity;
  uint64_t line;           /* from 1; 0: the file as a whole */
  uint32_t column;         /* the field, from 1 (column 6 is the sixth); 0: none */
  uint64_t character;      /* the character in the line, from 1; 0: none */
  const char* column_name; /* what the import makes of the column: "amount6"; "" */
  const char* what;        /* what is wrong, with the text as written */
  const char* hint;        /* the way out; "" when there is none to give */
  const char* device_gets; /* what the device would get; "" */
  uint64_t other_line;     /* keys-become-one: the other line; else 0 */
} rl_finding;

/* What was found of the text file, or given for it. */
typedef struct rl_detection {
  rl_encoding encoding;       /* never RL_ENCODING_FOUND */
  int encoding_found;         /* 1: from its contents, without a byte order mark */
  uint32_t byte_order_mark;   /* its bytes at the start of the file (dropped) */
  rl_line_ends line_ends;     /* never RL_LINE_ENDS_FOUND */
  int line_ends_found;        /* 1: LF, from the first lines */
  int separator;              /* the file's separator */
  int separator_found;        /* 1: it stood in the first lines */
  rl_quoting quoting;         /* RL_QUOTES_READ or RL_QUOTES_AS_DATA */
  int quotes_found;           /* 1: a quoted field stood in the first lines */
  uint64_t first_quoted_line; /* then its line */
  uint64_t sample_lines;      /* the first lines looked at that are not empty */
} rl_detection;

typedef struct rl_import_result rl_import_result;

/* Runs an import: the text file is prepared, the device files are built
 * from it and downloaded. The handle's device is reopened for the download,
 * as the imports of retaillink.h do; with build_only or check_only it is not
 * touched (and the handle may be NULL). events: the check of the text file
 * (when it is checked whole first), its reading (bytes of the form the
 * import reads, line ends), the device files written after it (building),
 * then the download (pausing, announcing, sending); pacing_ms is
 * RL_PACING_UNKNOWN until the device files are built, 0 throughout with
 * build_only or check_only.
 * result: receives the result whenever the import ran, also when it failed
 * or was refused (the findings, what it built and what the device took:
 * the download stops at the first failure, the files before it stay sent);
 * NULL when the request was refused before. The caller frees it with
 * rl_import_free.
 * Result: RL_OK; RL_REFUSED when the check refuses the file: nothing is
 * built or sent (with check_only too: the import would be refused), and
 * rl_error names the first refusal ("list.csv, line 7, column 6: ...");
 * RL_BAD_INPUT for a request that is wrong (no path, an unknown kind or
 * option, codes of the wrong number, a separator out of its range);
 * RL_FILE_ERROR when the text file is missing, no regular file, cannot be
 * read or changed while it was read (a finding of the result too, and
 * nothing is built or sent), or a device file cannot be removed, created,
 * written, announced or sent (which and why in rl_error); RL_NO_DEVICE,
 * RL_SEVERAL_DEVICES or RL_OPEN_FAILED when the device cannot be opened for
 * the download (the device files are built); RL_NOT_TAKEN when the device
 * did not take a report of the download (the files after it are not sent);
 * RL_CANCELLED when the callback asked to stop: before the download no
 * device file is left, in it the device files stay built and the result
 * says what the device took of each; RL_OUT_OF_MEMORY. */
RL_API rl_status RL_CALL rl_import(rl_device* handle, const rl_import_request* request,
                                   const rl_events* events, rl_import_result** result);

/* The lines the import read: those ended by a line end, the header line
 * excluded (the count retaillink.h's imports return); 0 when it read none
 * (check_only, a refusal). */
RL_API uint64_t RL_CALL rl_import_lines(const rl_import_result* result);
/* The records of the text file, once it was checked whole or read (blank
 * lines left out by skip_blank not counted), and the lines left out. */
RL_API uint64_t RL_CALL rl_import_records(const rl_import_result* result);
RL_API uint64_t RL_CALL rl_import_skipped(const rl_import_result* result);
/* What the import function of retaillink.h returns for the same import
 * (ImportTextCMD, ImportTextCMDK8, ImportTextBase, ImportTextBill): the
 * lines read, or one of its negative codes (retaillink.h lists them), for a
 * host that names a failure by those codes; 0 when no import function ran
 * (a refusal, check_only, a call cancelled in it) and for NULL. */
RL_API int RL_CALL rl_import_code(const rl_import_result* result);
/* The file a failed import concerns and the system's reason, where the
 * import recorded them ("/tmp/list.txtD cannot be deleted: Is a
 * directory"); "" otherwise and for NULL. Valid until the result is
 * freed. */
RL_API const char* RL_CALL rl_import_failure(const rl_import_result* result);

/* Its device files, in the order they are downloaded; each stays valid
 * until the result is freed. NULL when index is not below the count. None
 * with check_only or a refusal. */
RL_API size_t RL_CALL rl_import_file_count(const rl_import_result* result);
RL_API const rl_import_file* RL_CALL rl_import_file_at(const rl_import_result* result,
                                                       size_t index);

/* The findings kept, in the order they were found: the first 20 of each
 * kind (the others are counted). NULL when index is not below the count. */
RL_API size_t RL_CALL rl_import_finding_count(const rl_import_result* result);
RL_API const rl_finding* RL_CALL rl_import_finding_at(const rl_import_result* result, size_t index);
/* The findings of one kind, kept or not; of every refusal, of every
 * warning. */
RL_API uint64_t RL_CALL rl_import_count_of(const rl_import_result* result, rl_finding_kind kind);
RL_API uint64_t RL_CALL rl_import_refusals(const rl_import_result* result);
RL_API uint64_t RL_CALL rl_import_warnings(const rl_import_result* result);
/* The refusal to name first (the one rl_error names): what is wrong with
 * the file as a whole before its bytes, those before its quotes, those
 * before its rows and values, which go by line; NULL when none. */
RL_API const rl_finding* RL_CALL rl_import_first_refusal(const rl_import_result* result);

/* What was found of the text file or given for it; NULL for NULL. */
RL_API const rl_detection* RL_CALL rl_import_detection(const rl_import_result* result);
/* What was found without being told, in words: "separator: tab, found in
 * the first 12 lines of list.txt (--separator sets another)". */
RL_API size_t RL_CALL rl_import_note_count(const rl_import_result* result);
RL_API const char* RL_CALL rl_import_note_at(const rl_import_result* result, size_t index);

/* Frees the result; NULL is nothing. */
RL_API void RL_CALL rl_import_free(rl_import_result* result);

/* ---- Records, answers and frames -------------------------------------------
 *
 * The record decoders, the answer encoders, the frame check and the control
 * codes of retaillink.h (which describes every record, field and answer
 * block), with the sizes of the caller's buffers. They read no byte of a
 * record at or beyond size (a byte the record would need there reads as 0,
 * as for a record cut short) and write no byte of a text or a buffer at or
 * beyond capacity. They need no handle, touch no device and no shared state:
 * any thread may call them at any time.
 *
 * Texts are the decoders' host texts: fields each followed by 0x01, bytes
 * as the device sent them (code page 936), no terminating zero; a query's
 * texts may hold zero bytes, so the length is given back.
 */

/* The head a decoder writes is 4 bytes; a text is at most as long as its
 * decoder's size here, so a buffer of that size always holds it. */
#define RL_HEAD_SIZE 4
#define RL_TRANSACTION_TEXT_SIZE 324
#define RL_K8_TEXT_SIZE 581
#define RL_525_TEXT_SIZE 220
#define RL_QUERY_TEXT_SIZE 204

/* A transaction record (AnalyseData2): layout 0 or another value as for
 * AnalyseData2; head receives its four head bytes (NULL: not written), text
 * its eleven fields, text_length their length.
 * Result: RL_OK; RL_BUFFER_TOO_SMALL when capacity is below the text's
 * length: nothing is written to text and text_length receives the length
 * needed (head is written); RL_BAD_INPUT for a null record, text or
 * text_length. */
RL_API rl_status RL_CALL rl_decode_transaction(const unsigned char* record, size_t size, int layout,
                                               unsigned char* head, char* text, size_t capacity,
                                               size_t* text_length);

/* A K8 or T4 transaction record (AnalyseDataK8, AnalyseDataT4): fifteen
 * fields; as rl_decode_transaction otherwise. */
RL_API rl_status RL_CALL rl_decode_k8(const unsigned char* record, size_t size, int layout,
                                      unsigned char* head, char* text, size_t capacity,
                                      size_t* text_length);

/* A 525 transaction record (AnalyseData525): eight fields. length is the
 * record's length as the listener gave it, which bounds the tail text.
 * Results as rl_decode_transaction. */
RL_API rl_status RL_CALL rl_decode_525(const unsigned char* record, size_t size, int length,
                                       char* text, size_t capacity, size_t* text_length);

/* A query record (AnalyseQueryData): head (NULL: not written) receives
 * record bytes 0, 1, 2 and 4, text the ten fields of its kind.
 * Result: RL_OK; RL_BAD_INPUT when the query kind (record byte 5) is not one
 * the library knows (head is written, text is not, text_length receives 0),
 * or for a null record, text or text_length; RL_BUFFER_TOO_SMALL as for
 * rl_decode_transaction. */
RL_API rl_status RL_CALL rl_decode_query(const unsigned char* record, size_t size,
                                         unsigned char* head, char* text, size_t capacity,
                                         size_t* text_length);

/* The answers to the device's goods and lot queries (ReturnGoodsInfo,
 * ReturnGoodsInfo3, ReturnLotInfo2), their fields in the order of their
 * names (not the legacy functions' order of arguments). Texts are
 * zero-terminated and reach the device byte for byte; NULL is the empty
 * text. Amounts are decimal texts turned into hundredths exactly as the
 * legacy encoders turn them. */
typedef struct rl_goods_answer {
  const char* text1;
  const char* text2;
  const char* text3;
  const char* value1;
  const char* value2;
  const char* value3;
} rl_goods_answer;

typedef struct rl_goods_answer3 {
  const char* text1;
  const char* text2;
  const char* text3;
  const char* text4;
  const char* text5;
  const char* value1;
  const char* value2;
  const char* value3;
  const char* value4;
  int extra; /* its low byte is written */
} rl_goods_answer3;

typedef struct rl_lot_answer {
  const char* text1;
  const char* text2;
  const char* text3;
  const char* value1;
} rl_lot_answer;

/* Each encoder writes its answer block at buffer + offset, within the
 * buffer's capacity, and gives the offset just past it in end, so that
 * blocks can be chained; the host sends the buffer (rl_send_block).
 * Result: RL_OK; RL_BUFFER_TOO_SMALL when the block does not fit between
 * offset and capacity: nothing is written, and end receives the capacity
 * needed (offset + the block's size); RL_BAD_INPUT for a null buffer,
 * answer or end, or an offset beyond capacity. */
RL_API rl_status RL_CALL rl_encode_goods(unsigned char* buffer, size_t capacity, size_t offset,
                                         const rl_goods_answer* answer, size_t* end);
RL_API rl_status RL_CALL rl_encode_goods3(unsigned char* buffer, size_t capacity, size_t offset,
                                          const rl_goods_answer3* answer, size_t* end);
RL_API rl_status RL_CALL rl_encode_lot(unsigned char* buffer, size_t capacity, size_t offset,
                                       const rl_lot_answer* answer, size_t* end);

/* Kinds of frames that rl_check_frame gives: a data frame with a good sum
 * has its kind byte with bit 6 inverted (0x41 to 0x44, 0x51 to 0x54). */
#define RL_FRAME_NOT_RECOGNISED 245
#define RL_FRAME_WRONG_SUM 254
#define RL_FRAME_IS_GOOD_DATA(kind) \
  (((kind) >= 0x41 && (kind) <= 0x44) || ((kind) >= 0x51 && (kind) <= 0x54))

/* The kind of the frame of length bytes at frame, as CheckData gives it
 * (retaillink.h's table of CheckData codes), in kind; nothing at or beyond
 * length is read. Result: RL_OK (also for a frame that is not recognised:
 * kind 245); RL_BAD_INPUT for a null kind, or a null frame with a length
 * above 0. */
RL_API rl_status RL_CALL rl_check_frame(const unsigned char* frame, size_t length, int* kind);

/* The meaning of a kind that rl_check_frame gives, in words; a constant
 * text ("not a kind of frame" for any other value). */
RL_API const char* RL_CALL rl_frame_text(int kind);

/* The open code FD FC FF and the close code FD FC 00 (GetOpenCode,
 * GetCloseCode), written into code[0..2].
 * Result: RL_OK; RL_BUFFER_TOO_SMALL when capacity is below 3 (nothing is
 * written); RL_BAD_INPUT for a null code. */
#define RL_CODE_SIZE 3
RL_API rl_status RL_CALL rl_open_code(unsigned char* code, size_t capacity);
RL_API rl_status RL_CALL rl_close_code(unsigned char* code, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* RETAILLINK_HOST_H */
