/*
 * retaillink: data exchange with the retail device over USB HID.
 *
 * One public header for every exported function. All functions run
 * synchronously on the caller's thread, which is where messages are pumped
 * and where every result is given. An import of a large text file does
 * part of its work on threads of its own (reading the text file ahead,
 * writing device files, sorting its index); they touch nothing of the
 * caller's and have ended when the import returns. On Linux, one idle
 * thread that finishes freeing the device files an import removed stays
 * from the first such removal until the library is unloaded (Windows frees
 * a removed file within the removal). The library keeps one device object,
 * built when it is loaded; no function takes a device handle.
 *
 * One thread only: with RETAILLINK_THREADS=1 in the environment when the
 * library is loaded, the library starts no thread at all, and every
 * function, imports included, runs on the caller's thread alone, for a host
 * with a small thread budget, a host that forks, or a strict 32-bit
 * process. Results and files are the same either way; a large import takes
 * longer. Any other value, or none, leaves the threads on.
 *
 * Threads: the record decoders (AnalyseData2, AnalyseDataK8, AnalyseDataT4,
 * AnalyseData525, AnalyseQueryData), the answer encoders (ReturnGoodsInfo,
 * ReturnGoodsInfo3, ReturnLotInfo2), CheckData, GetOpenCode, GetCloseCode
 * and test work on the caller's arguments alone: they touch no device, file,
 * trace or other shared state, so any thread may call them at any time, also
 * while another thread is inside one of the other functions. Their calls
 * interact only through buffers the caller shares between them. Every other
 * function (connection, command reports, transfer, listeners, imports)
 * works on the one device object, its trace and files: call those from one
 * thread at a time; two of their calls must never overlap. A window
 * procedure that runs while an import pumps messages runs inside that
 * import: a link function called there interleaves its reports with the
 * import's.
 *
 * Calling convention: RETAILLINK_CALL, which is __stdcall in the 32-bit
 * Windows DLL and the platform's C convention elsewhere: x64 has only one,
 * so the 64-bit Windows DLL uses it as the Linux library does.
 *
 * Names: the 32-bit Windows DLL exports each function under its plain name
 * (GetProcAddress(dll, "AttemptConnection")), except three, which it
 * exports under their stdcall-decorated names only: ItemUploadCMD as
 * _ItemUploadCMD@0, AnalyseData525 as _AnalyseData525@16 and
 * ReturnGoodsInfo as _ReturnGoodsInfo@32. The import library
 * libretaillink.dll.a lets a C or C++ host call the functions as declared
 * here. The Linux library and the 64-bit Windows DLL, which have no name
 * decoration, export every function under its plain name, those three
 * included.
 *
 * Buffers: output goes into buffers that the caller provides; no function
 * learns a buffer's size, so each function states the size it needs.
 *
 * Result codes: most functions return 0 or a positive count on success and a
 * negative code for the failure that stopped the call. The codes of each
 * family are listed here, once; each function below names its family. No
 * exception crosses the boundary: when memory runs out inside a call, an
 * import returns -3, any other function the first failure code listed for
 * its family (0 where it has none).
 *
 *   family              code  meaning
 *   AttemptConnection      0  the device is open
 *                         -1  the open failed
 *                         -2  not exactly one device is attached (none, or
 *                             more than one, with the library's ids)
 *   DownloadDATA...        0  sent
 *                         -2  the length is 0: nothing sent
 *                         -3  the device did not take the command report (it
 *                             is not open, was unplugged or does not read)
 *   DownloadCMD...         0  announced
 *                         -1  the file cannot be opened
 *                         -2  the file is empty: nothing announced
 *                         -3  the device did not take a command report (it is
 *                             not open, was unplugged or does not read); no
 *                             further one was sent
 *   UploadCMD...           0  sent
 *                         -1  the device did not take a command report (it is
 *                             not open, was unplugged or does not read); no
 *                             further one was sent
 *   TransmitToDevice...    0  sent (length 0 sends nothing)
 *                         -1  the device did not take a data report (it is not
 *                             open, was unplugged or does not read); the rest
 *                             of the block was not sent
 *   Transferfile           0  sent (an empty file sends nothing)
 *                         -1  a read error stopped the transfer (the reports
 *                             already sent stay sent)
 *                         -2  the path is empty
 *                         -3  the file cannot be opened
 *                         -4  the device did not take a data report (it is not
 *                             open, was unplugged or does not read); the rest
 *                             of the file was not sent (the reports already
 *                             sent stay sent)
 *   Listener...          >=0  the record's length
 *                         -1  no record: the read failed, the report id is not
 *                             1, or a continuation did not come within the
 *                             reads allowed; nothing is acknowledged
 *   ImportText...        >=0  the number of lines read (the header excluded)
 *                         -1  the path is empty, or the text file cannot be
 *                             opened or read (nothing is downloaded)
 *                         -2  a device file of the same name exists and cannot
 *                             be deleted (a directory never is); the text file
 *                             is not opened
 *                         -3  a device file cannot be created or written
 *                             (nothing is downloaded)
 *                         -4  the device cannot be opened (not exactly one
 *                             attached, or the open failed); the device files
 *                             have been written
 *                         -5  a device file could not be announced (it cannot
 *                             be opened, or the device did not take a command
 *                             report): it and the files after it are not sent
 *                         -6  a device file could not be sent (a read error, or
 *                             the device did not take a report): the device may
 *                             hold a part of it; the files after it are not
 *                             sent
 *   AnalyseQueryData       4  the query kind is recognised: the text holds its
 *                             ten fields
 *                         -2  the query kind is not recognised: the text holds
 *                             just its four zero bytes
 *   CheckData            245  not a recognised frame (or fewer than 3 bytes)
 *                        131  03 frame
 *                         19  93 frame
 *                        255  control frame FD FC FF: the open code
 *                          0  control frame FD FC 00: the close code
 *                          1  control frame FD FC 01
 *                          2  control frame FD FC 02
 *                          3  control frame FD FC 03
 *                          4  control frame FD FC 04
 *                         65  data frame of kind 0x01 with a good sum
 *                         66  data frame of kind 0x02 with a good sum
 *                         67  data frame of kind 0x03 with a good sum
 *                         68  data frame of kind 0x04 with a good sum
 *                         81  data frame of kind 0x11 with a good sum
 *                         82  data frame of kind 0x12 with a good sum
 *                         83  data frame of kind 0x13 with a good sum
 *                         84  data frame of kind 0x14 with a good sum
 *                        254  data frame with a wrong sum, or with its sum
 *                             bytes beyond the length
 *
 * The other functions return no code: USB_Close its close status byte, the
 * transaction decoders 0, the answer encoders an offset, GetOpenCode,
 * GetCloseCode and test a pointer.
 *
 * Reports the device does not take: every function that sends asks the
 * device for each report whether it took it. The first one it does not take
 * (the device is not open, was unplugged, or does not read: a write that is
 * not done within 1000 ms) ends the function at once with its family's code
 * for it: nothing more is sent and no pause follows; what was sent before
 * stays sent. An import's download gives -5 or -6 for it. A listener whose
 * acknowledgement is not taken still returns the record it read (the device
 * sends a record it did not see acknowledged again).
 *
 * Paths: narrow, zero-terminated strings, converted with the calling
 * thread's ANSI code page on Windows (bytes as they are elsewhere). A null
 * or empty path is the empty path; a path of 260 or more characters is
 * refused like a missing file.
 *
 * Development without hardware: set RETAILLINK_DEVICE=virtual:DIR before the
 * library is loaded to use the virtual device in folder DIR, and
 * RETAILLINK_TRACE=FILE to log every link event (default DIR/trace for the
 * virtual device). RETAILLINK_SLEEP=real makes the virtual device wait out
 * the pacing sleeps as well. The trace is appended to as the events happen:
 * every line is in the file before the next read from the device, pacing
 * sleep or message pumping, and before the function returns; the library
 * holds at most 4 KiB of it in memory. A trace that cannot be written is
 * dropped and changes nothing else.
 *
 * Version: RETAILLINK_VERSION_MAJOR, RETAILLINK_VERSION_MINOR,
 * RETAILLINK_VERSION_PATCH and RETAILLINK_VERSION_STRING ("0.1.0") give the
 * version of the library this header belongs to; they come from
 * retaillink_version.h, which the build makes and installs beside this
 * header. The Windows DLL's version resource holds the same version; the
 * host API (retaillink_host.h) also gives it at run time (rl_version).
 */
#ifndef RETAILLINK_H
#define RETAILLINK_H

#include "retaillink_version.h"

#if defined(_WIN32) && !defined(_WIN64)
#define RETAILLINK_CALL __stdcall
#else
#define RETAILLINK_CALL
#endif

#if defined(_WIN32)
#if defined(RETAILLINK_BUILDING)
#define RETAILLINK_API
#else
#define RETAILLINK_API __declspec(dllimport)
#endif
#else
#define RETAILLINK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Connection and command reports --------------------------------------
 *
 * A command report is 61 bytes: report id 4, the command code (its low
 * byte), the length as 32 bits big-endian, then zeros. Command codes:
 *   1 goods (ItemDownloadCMD)      2 FIREDownloadCMD       3 goods upload
 *   4 index (IndexDownloadCMD)     5 lot (LotDownloadCMD)  6 bill data
 *   7 machine data                 8 company data          9 bill block data
 * Any other code passed to DownloadDATA, DownloadCMD or UploadCMD is sent as
 * it is. Sleeps: 200 ms after every command report.
 */

/* A constant zero-terminated text in code page 936 ("test succeeded"). */
RETAILLINK_API const char* RETAILLINK_CALL test(void);

/* Closes the device if open, then opens it; a failed attempt leaves it
 * closed. Result: an AttemptConnection code. */
RETAILLINK_API int RETAILLINK_CALL AttemptConnection(void);

/* Closes the device; returns the close status byte: 0 when it was open,
 * non-zero (1) when it was not, or when the close was stopped. */
RETAILLINK_API int RETAILLINK_CALL USB_Close(void);

/* Sends one command report with code and length, then sleeps 200 ms.
 * Result: a DownloadDATA code. */
RETAILLINK_API int RETAILLINK_CALL DownloadDATA(int length, int code);
/* The same function under a second name. */
RETAILLINK_API int RETAILLINK_CALL DownloadDATA2(int length, int code);
/* DownloadDATA with code 6, 7 and 8. */
RETAILLINK_API int RETAILLINK_CALL DownloadDATABILL(int length);
RETAILLINK_API int RETAILLINK_CALL DownloadDATAMACHINE(int length);
RETAILLINK_API int RETAILLINK_CALL DownloadDATACOMPANY(int length);

/* Announces the file at path by its length (low 32 bits): the command
 * report is sent three times, 200 ms after each. The file is not read.
 * Result: a DownloadCMD code. */
RETAILLINK_API int RETAILLINK_CALL DownloadCMD(const char* path, int code);
/* DownloadCMD with code 1, 2, 4, 5 and 9. */
RETAILLINK_API int RETAILLINK_CALL ItemDownloadCMD(const char* path);
RETAILLINK_API int RETAILLINK_CALL FIREDownloadCMD(const char* path);
RETAILLINK_API int RETAILLINK_CALL IndexDownloadCMD(const char* path);
RETAILLINK_API int RETAILLINK_CALL LotDownloadCMD(const char* path);
RETAILLINK_API int RETAILLINK_CALL BillDataDownloadCMD(const char* path);

/* Sends the upload command (length 0) three times, 200 ms after each.
 * Result: an UploadCMD code. */
RETAILLINK_API int RETAILLINK_CALL UploadCMD(int code);
/* UploadCMD(3). Exported from the Windows DLL as _ItemUploadCMD@0. */
RETAILLINK_API int RETAILLINK_CALL ItemUploadCMD(void);

/* ---- Transfer ------------------------------------------------------------
 *
 * A data report is 61 bytes: report id 2, n (1 to 59), n payload bytes,
 * then zeros. A block of L bytes goes out as ceil(L / 59) reports.
 */

/* Sends length bytes at data as data reports, back to back; a null data
 * sends nothing. Result: a TransmitToDevice code. A host that declares it
 * without a result, as it once had none, goes on working: the result comes
 * back in the register for results, which such a host does not read. */
RETAILLINK_API int RETAILLINK_CALL TransmitToDevice(const unsigned char* data, unsigned int length);
/* The same function under a second name. */
RETAILLINK_API int RETAILLINK_CALL TransmitToDevice2(const unsigned char* data,
                                                     unsigned int length);

/* Sends the whole file at path in 4096-byte chunks, each a block of its
 * own, sleeping 100 ms after each chunk. Result: a Transferfile code. */
RETAILLINK_API int RETAILLINK_CALL Transferfile(const char* path);

/* ---- Listeners -----------------------------------------------------------
 *
 * The device pushes records (transactions, queries). A record arrives as one
 * input report, or as a first report followed by continuation reports:
 *   byte 0       report id, 1 for a first report
 *   byte 1       L, the number of record bytes from byte 2 on
 *   bytes 2..59  record bytes
 *   byte 60      when L is 59 or more and this byte is 0xF0: another report
 *                of the same record follows; otherwise a record byte
 * A report with L = 58 is complete whatever its byte 60 holds.
 *
 * Each listener reads one record into the caller's buffer, acknowledges it
 * (all but ListenerUSBCMD) and returns its length. The first report is
 * stored at byte 0 as it came (the whole input report, 61 to 100 bytes).
 * A continuation's payload (its byte 1 gives the count, taken as 59 when
 * larger; its bytes from 2 on are the payload) is stored from byte 60 on,
 * over the marker. Under ListenerPOS each further continuation is stored
 * over the marker that ended the previous one, so with full reports the
 * k-th continuation starts at byte 60 + 58 * (k - 1).
 *
 * Result: 2 + L of the first report + the payload count of every
 * continuation. The markers count in it, so with continuations the result
 * is larger, by the number of continuations, than the bytes the record
 * occupies in the buffer.
 *
 * Failure: no record (a Listener code) when the first read fails, its
 * report id is not 1, the continuation did not come within the reads
 * allowed, or buffer is null. Nothing is acknowledged then; the buffer
 * holds what was read.
 *
 * Acknowledgement: one data report 02 04 a0 a1 a2 a3 then 55 zero bytes;
 * a0, a1 are buffer bytes 2 and 3, a2, a3 the two bytes each listener names.
 * Reads block for as long as the device takes to deliver a report (at most
 * 1000 ms each); there is no pause between retries.
 */

/* Buffer sizes the caller must provide. */
#define RETAILLINK_LISTENER_BUFFER_SIZE 119
#define RETAILLINK_LISTENER_POS_BUFFER_SIZE 1801

/* Reads one record with at most one continuation, which may take up to 10
 * reads to arrive. Sends nothing.
 * buffer: at least RETAILLINK_LISTENER_BUFFER_SIZE (119) bytes.
 * Result: a Listener code. */
RETAILLINK_API int RETAILLINK_CALL ListenerUSBCMD(unsigned char* buffer);

/* As ListenerUSBCMD, then sleeps 1 ms and acknowledges with buffer bytes
 * 2, 3, 11 and 12 (for transaction records: the byte before the kind byte,
 * the kind byte and the record number).
 * buffer: at least RETAILLINK_LISTENER_BUFFER_SIZE (119) bytes.
 * Result: a Listener code. */
RETAILLINK_API int RETAILLINK_CALL Listener2(unsigned char* buffer);

/* As ListenerUSBCMD, then acknowledges with buffer bytes 2, 3, 30 and 31.
 * buffer: at least RETAILLINK_LISTENER_BUFFER_SIZE (119) bytes.
 * Result: a Listener code. */
RETAILLINK_API int RETAILLINK_CALL Listener3t(unsigned char* buffer);

/* Reads one record with any number of continuations, within 30
 * continuation reads in all (failed reads count; a failed read does not
 * move where the next continuation lands), then acknowledges with buffer
 * bytes 2, 3, position and position + 1.
 * buffer: at least RETAILLINK_LISTENER_POS_BUFFER_SIZE (1801) bytes.
 * position: an index into buffer chosen by the caller; it is not checked,
 * so position and position + 1 must lie inside the buffer.
 * Result: a Listener code. */
RETAILLINK_API int RETAILLINK_CALL ListenerPOS(unsigned char* buffer, int position);

/* ---- Frame checks and control codes --------------------------------------
 *
 * Frames the host has received, recognised by their first bytes:
 *   03 frame       01 xx 03 ...
 *   93 frame       xx xx 93 ...
 *   control frame  FD FC v, v one of FF, 00, 01, 02, 03, 04
 *   data frame     FD FA b2 c k ... s1 s2, at least 8 bytes; c is the index
 *                  of the sum (the frame is c + 2 bytes), k the data kind
 *                  (01 to 04 or 11 to 14), s1 s2 the sum of bytes 2 to c - 1
 *                  modulo 65536, high byte first.
 * CheckData tries, in this order: fewer than 3 bytes, an 03 frame, a 93
 * frame (also when byte 0 is FD), a control frame, a data frame. It answers
 * with the CheckData code of the first that matches, "not a recognised
 * frame" when none does. A control frame's code is its value v; a data
 * frame with a good sum has its kind with bit 6 inverted (k ^ 0x40); a data
 * frame's sum is wrong also when its sum bytes c and c + 1 do not both lie
 * within length.
 */

/* The open and close codes are 3 bytes. */
#define RETAILLINK_CODE_SIZE 3

/* The kind of the frame of length bytes at frame; nothing beyond length is
 * read. A null frame or a length below 3 is not a recognised frame. */
RETAILLINK_API int RETAILLINK_CALL CheckData(const unsigned char* frame, int length);

/* Writes the open code FD FC FF into code[0..2] and returns code.
 * code: at least 3 bytes; a null code is returned untouched. */
RETAILLINK_API unsigned char* RETAILLINK_CALL GetOpenCode(unsigned char* code);

/* Writes the close code FD FC 00 into code[0..2] and returns code.
 * code: at least 3 bytes; a null code is returned untouched. */
RETAILLINK_API unsigned char* RETAILLINK_CALL GetCloseCode(unsigned char* code);
/* ---- Record decoders -----------------------------------------------------
 *
 * Each decoder turns one record, as a listener left it in the host's buffer
 * (byte 0 the report id, byte 1 the first report's length byte, record
 * bytes from byte 2 on), into one host text: fields each followed by the
 * separator byte 0x01, nothing after the last separator and no terminating
 * zero. Bytes of the text buffer after the text are not touched. Nothing is
 * sent to the device and nothing is kept between calls.
 *
 * Where the text ends: a decoder returns 0 (AnalyseQueryData 4 or -2), not
 * the text's length, and writes no terminating zero. Each writes a fixed
 * number of fields, so a host reads the fields by counting separators:
 *   AnalyseData525     8 fields, all printable ASCII: the text ends after
 *                      its 8th separator.
 *   AnalyseQueryData   10 fields: the text ends after its 10th separator.
 *                      Texts 1 to 3 keep every byte, zero bytes included, so
 *                      the text does not end at a zero byte: a text 1 of 41
 *                      00 42 gives strlen 1, yet all ten fields follow.
 *   AnalyseData2       11 fields; AnalyseDataK8 and AnalyseDataT4 15. Their
 *                      texts hold no zero byte: in a zero-filled buffer one
 *                      byte longer than the text size the text ends at the
 *                      first zero byte. Field 3 holds a 0x01 for each tab of
 *                      text 3 (and is 0x01 0x01 when text 3 is empty), so
 *                      fields 1 and 2 are counted from the start, the other
 *                      8 (K8: 12) from the end of the text, and field 3 is
 *                      what lies between.
 * A byte 0x01 inside a text that a decoder passes on as it is (AnalyseData2
 * texts 1, 2 and 4; K8 texts 1, 2, 4 to 6, 8 and the part of text 7 after
 * its tab; query texts 1 to 4) cannot be told from a separator.
 *
 * Field forms:
 *   value  "%12.2f": right-aligned in 12 characters, two decimals, always a
 *          decimal point whatever locale the host set;
 *   date   "20yy-mm-dd hh:mm:ss" from six BCD bytes, each byte printed as
 *          two lower-case hexadecimal digits (0x1A shows as 1a);
 *   number decimal digits, no sign, no leading zeros.
 * A text is cut at its first zero byte; the record position still advances
 * by its whole length. A text longer than 63 bytes shows at most 63.
 *
 * Each decoder reads only what the record's own bytes say it needs, never
 * more than the record extent given with it, and writes at most the text
 * size given with it. A null pointer argument makes the call write nothing
 * (AnalyseQueryData then answers as for a kind it does not recognise).
 *
 * Transaction record (layout 0: kind byte at 2, body from byte 5; any other
 * layout: kind byte at 3, body from byte 4). Body bytes: 0 low 4 bits a
 * number; 1, 2, 3 low 6 bits and 4 low 5 bits the lengths of texts 1 to 4;
 * 5 the length of text 5; 7-8 the record number (big-endian); 9-14 the
 * date; 15-18 value 1 and 19-22 value 2 (signed big-endian hundredths);
 * texts 1 to 5 back to back from 23.
 */

/* Buffer sizes for the decoders: the most bytes each reads of a record
 * (RECORD) and writes of its text (TEXT); head buffers take 4 bytes. A
 * record buffer that a listener filled is decoded safely when it is at least
 * the decoder's RECORD size (bytes after the record may hold anything). */
#define RETAILLINK_HEAD_SIZE 4
#define RETAILLINK_TRANSACTION_RECORD_SIZE 288 /* AnalyseData2 */
#define RETAILLINK_TRANSACTION_TEXT_SIZE 324
#define RETAILLINK_K8_RECORD_SIZE 729 /* AnalyseDataK8, AnalyseDataT4 */
#define RETAILLINK_K8_TEXT_SIZE 581
#define RETAILLINK_525_RECORD_SIZE 324 /* AnalyseData525 */
#define RETAILLINK_525_TEXT_SIZE 220
#define RETAILLINK_QUERY_RECORD_SIZE 559 /* AnalyseQueryData */
#define RETAILLINK_QUERY_TEXT_SIZE 204

/* Transaction record -> eleven fields, each followed by 0x01:
 *   1 text 1 (two blanks when its length is 0)   2 text 2
 *   3 text 3, every tab written as 0x01 (0x01 0x01 when its length is 0)
 *   4 text 4    5 text 5, at most 40 bytes, every 0x01 written as a blank
 *   6 value 2   7 value 1   8 body byte 0 & 15   9 kind byte
 *  10 record number   11 date (body bytes 9-14).
 * head (4 bytes) receives 0xFD 0xFA kind 0x01.
 * record: reads at most 288 bytes (layout 0) or 287 (other layouts).
 * text: at least 324 bytes. length is not used. Returns 0. */
RETAILLINK_API int RETAILLINK_CALL AnalyseData2(const unsigned char* record, int length, int layout,
                                                unsigned char* head, char* text);

/* K8 transaction record, placed by layout as above. Body bytes: 0 low 4
 * bits a number; 1-6 low 6 bits the lengths of texts 1 to 6; 7 and 8 the
 * lengths of texts 7 and 8; 10-11 record number; 12-17 date; 20-23 value 1
 * and 24-27 value 2; texts 1 to 8 back to back from 28. Fifteen fields,
 * each followed by 0x01:
 *   1-3 texts 1 to 3 in the forms of AnalyseData2   4-6 texts 4 to 6
 *   7 text 7 before its first tab, at most 40 bytes, 0x01 written as blank
 *   8 text 8   9 value 2   10 value 1   11 body byte 0 & 15   12 kind byte
 *  13 record number   14 date   15 text 7 after its first tab, at most 32.
 * Text 7 is searched for its tab within its first 63 bytes.
 * head (4 bytes) receives 0xFD 0xFA kind 0x01.
 * record: reads at most 729 bytes (layout 0) or 728 (other layouts); at
 * most 537 (or 536) when texts 7 and 8 are 63 bytes or shorter.
 * text: at least 581 bytes. length is not used. Returns 0. */
RETAILLINK_API int RETAILLINK_CALL AnalyseDataK8(const unsigned char* record, int length,
                                                 int layout, unsigned char* head, char* text);
/* The same function under a second name. */
RETAILLINK_API int RETAILLINK_CALL AnalyseDataT4(const unsigned char* record, int length,
                                                 int layout, unsigned char* head, char* text);

/* 525 transaction record: byte 3 kind; 4 X; 5 flags; 6 L; 7-10 W, signed
 * big-endian thousandths; 11-12 record number; a text area of two
 * zero-ended texts from byte 13, scanned up to byte min(X, L + 9) + 4
 * (bytes 37, 69, ..., 229 are skipped, bytes that are not printable ASCII
 * dropped); a tail text from byte X + 6 up to the first byte that is not
 * printable ASCII, and before byte length - 2. Eight fields, each followed
 * by 0x01:
 *   1 area text 1   2 area text 2   3 tail text (each at most 63 bytes)
 *   4 value: W / 1000, negated when flags bit 7 is clear (W = 0 so negated
 *     shows as -0.00, as printf shows it)
 *   5 flags & 15   6 kind   7 record number
 *   8 "Y" when flags & 0x30 is 0x20, else "N".
 * length: the record's length as the listener returned it (bounds the tail
 * text only). spare is not used.
 * record: reads at most 324 bytes. text: at least 220 bytes. Returns 0.
 * Exported from the Windows DLL as _AnalyseData525@16. */
RETAILLINK_API int RETAILLINK_CALL AnalyseData525(const unsigned char* record, int length,
                                                  int spare, char* text);

/* Query record: byte 5 the kind, then by kind (a length byte marked * is
 * taken as 0 when above 64; a text longer than its field shows only its
 * first bytes, the widths being 40 bytes for texts 1 and 2, 32 for texts 3
 * and 4; every text consumes its whole length):
 *   kind    parameter  dates        texts (length byte, first text from)
 *   1, 24   byte 5     -            -
 *   2       byte 7     -            text 1 (8), from 9
 *   3       byte 19    7-12, 13-18  text 1 (20), from 21
 *   4       byte 13    7-12         texts 1, 2, 3 (14, 15, 16), from 17
 *   16      byte 7     -            texts 1, 2, 3 (8, 9, 10), from 11
 *   17, 18  byte 7     -            texts 1, 2 (8, 9*), from 10
 *   19, 20  byte 7     -            texts 4, 1, 2 (8, 9*, 10*), from 11
 * Texts lie back to back in the order listed. Ten fields, each followed by
 * 0x01:
 *   1-3 texts 1 to 3, every byte (zero bytes included)   4 kind
 *   5 parameter byte   6 record byte 2   7 record byte 6
 *   8 first date   9 second date   10 text 4 up to its first zero byte.
 * A text or date the kind does not carry is an empty field.
 * head (4 bytes) receives record bytes 0, 1, 2 and 4, for every kind.
 * record: reads at most 559 bytes. text: at least 204 bytes; it starts with
 * four zero bytes, which a recognised kind then overwrites.
 * length is not used. Result: an AnalyseQueryData code. */
RETAILLINK_API int RETAILLINK_CALL AnalyseQueryData(const unsigned char* record, int length,
                                                    unsigned char* head, char* text);

/* ---- Answer encoders -----------------------------------------------------
 *
 * Each encoder writes one answer block at buffer + offset and returns the
 * offset just past it, so that blocks can be chained; the host sends the
 * finished buffer itself (TransmitToDevice). The host makes room for the
 * block: each states its size. Texts are zero-terminated; a null text is
 * the empty text. A null buffer writes nothing and returns offset.
 *
 * Amounts are decimal texts converted exactly to hundredths, truncated
 * toward zero: leading white space, a sign, digits with at most one point,
 * an exponent ("19.99" 1999, "1.999" 199, "-1.15" -115, "1e2" 10000,
 * " 3.5xyz" 350); a text without such a prefix (empty, hexadecimal, inf,
 * nan) is 0. The count is clamped to the signed 64-bit range and its low 32
 * bits are written big-endian. Size bytes hold their value modulo 256.
 */

/* Goods answer, 14 + n1 + n3 bytes:
 *   0 n1 = len(text1) + len(text2) + 3, or 0 when both are empty
 *   1 n3 = len(text3) + 1, or 0 when it is empty
 *   2-5 value1   6-9 value2   10-13 value3
 *   then text1 0x20 0x07 text2 0x00 (when either text is not empty),
 *   then text3 0x00 (when text3 is not empty).
 * Note the argument order: value3 comes before value1 and value2.
 * Exported from the Windows DLL as _ReturnGoodsInfo@32. */
RETAILLINK_API int RETAILLINK_CALL ReturnGoodsInfo(unsigned char* buffer, int offset,
                                                   const char* text1, const char* text2,
                                                   const char* text3, const char* value3,
                                                   const char* value1, const char* value2);

/* Goods answer, third layout, 21 bytes plus the blocks:
 *   0 len(text1) + 1   1 len(text2) + 1   2 len(text3) + len(text4) + 3
 *   3 len(text5) + 1 (each 0 when its texts are empty)   4 low byte of extra
 *   5-8 value1   9-12 value2   13-16 value3   17-20 value4
 *   then, each only when its texts are not all empty: text1 0x00; text2 0x00;
 *   text3 0x20 0x07 text4 0x00; text5 0x00.
 * Note the argument order: value4 comes before value1 to value3. */
RETAILLINK_API int RETAILLINK_CALL ReturnGoodsInfo3(unsigned char* buffer, int offset,
                                                    const char* text1, const char* text2,
                                                    const char* text3, const char* text4,
                                                    const char* text5, const char* value4,
                                                    const char* value1, const char* value2,
                                                    const char* value3, int extra);

/* Lot answer, 7 + len(text1) + len(text2) + len(text3) bytes:
 *   0 len(text3)   1-4 value1   then text1 0x09 text2 0x09 text3, always
 *   all five parts, no terminating zero. */
RETAILLINK_API int RETAILLINK_CALL ReturnLotInfo2(unsigned char* buffer, int offset,
                                                  const char* text1, const char* text2,
                                                  const char* text3, const char* value1);
/* ---- Base data and bill imports --------------------------------------------
 *
 * Each import reads a host text file, writes one device file next to it
 * (the text file's path with one capital letter appended: D for base data,
 * B for bills), reopens the device and downloads the file: it is announced
 * with DownloadCMD and sent with Transferfile.
 *
 * Common arguments:
 *   path       the text file; null or empty is refused with -1.
 *   header     greater than 0: the first line is a header, not a record.
 *   separator  its first byte separates the columns; the rest is not read
 *              (null reads as the empty text, whose first byte is 0).
 *   code       the command code that announces the device file; its low
 *              byte is also stored in the file.
 *
 * Text file rules: a line ends at a carriage return (0x0D); the byte after
 * it is skipped when it is a line feed (0x0A), so CR LF and CR-only files
 * read alike. Bytes after the last carriage return form no line. Columns
 * are split at every separator byte, with no quoting; 12 columns are kept,
 * bytes after the 12th separator are dropped. A column carries at most 63
 * bytes (the bytes beyond are dropped); a zero byte ends a column's text;
 * trailing blanks (0x20) are removed. No character set conversion: column
 * text reaches the device byte for byte. Decimal columns are converted to
 * hundredths: the fraction is cut or padded to two digits, never rounded
 * (12.345 gives 1234, 7 gives 700, 1.2.3 gives 12300: the last dot sets
 * the scale); conversion stops at the first other byte; values beyond the
 * 32-bit range give 2147483647 or -2147483648.
 *
 * Sleeps: 500 ms before the file is announced, 600 ms in DownloadCMD, 500 ms
 * between announcing and sending, 100 ms per 4096-byte chunk sent. The host's
 * messages are pumped every 500 lines and before the announcement.
 *
 * Results: an ImportText code. The lines read are those ended by a carriage
 * return, less 1 when header is greater than 0, never below 0. A text file
 * that yields no record gives an empty device file, which is not announced;
 * that is no failure. The device file stays on disk.
 *
 * Device files are written under a partial name, the device file's name
 * followed by a tilde (goods.txtD~), and take their own names only once
 * every device file of the import is complete and flushed to the disk, just
 * before the download. An import that fails with -1, -2 or -3, or that is
 * killed, leaves no device file cut short under a device file's name; the
 * next import of the same text file removes a partial file that was left.
 * Device files are never written through a symbolic link: a link at the
 * partial name is removed, and the rename replaces a link at the device
 * file's name rather than what it leads to; a partial name that cannot be
 * created exclusively gives -3.
 *
 * Two imports of the same text file at once (two host processes, say):
 * each holds the device files it creates from their creation until it
 * returns, also while it downloads them (a lock on the file on POSIX
 * systems; on Windows a named mutex for the file's volume and id, which
 * takes nothing from other openers of the file). An import leaves alone
 * what another live import holds: a partial file it cannot remove gives
 * -3, a device file it cannot delete -2; a partial file left by an import
 * that was killed holds nothing and is removed. Before a file is renamed
 * into place the import checks that the partial name still leads to the
 * very file it wrote, and holds what sits at the device file's name across
 * the rename. So when two imports race, one fails (rarely both, when one
 * meets the other just then deleting the stale files) or both succeed, and
 * each that succeeds has put in place and downloaded only its own complete
 * files.
 *
 * Memory: an import that runs out of memory returns -3 too, and leaves no
 * device file. The goods imports keep tables that grow with the lines, and
 * the base data import its one block, in the host's address space. In the
 * 2 GB of a 32-bit Windows process (measured with this DLL, on lists of
 * the kind scripts/bench writes) ImportTextCMD takes about 15.3 million
 * goods lines (1.47 GB of text, 94 bytes a line), ImportTextCMDK8 about
 * the same, ImportTextBase about 17.5 million lines (0.62 GB);
 * ImportTextBill writes each block once its key ends and took 40 million
 * lines (3.2 GB). A host linked as large address aware (/LARGEADDRESSAWARE,
 * or that flag set in its exe's header) has 4 GB on 64-bit Windows and
 * takes about twice as many goods lines (34.5 million, 3.35 GB) and more
 * than 70 million base data lines.
 */

/* Base data: columns 1, 2 and 3 (at most 39, 39 and 19 bytes; longer ones
 * are cut) of every line become one record. The device file holds one
 * block: 99 99 99, code, the record count (32 bits big-endian), one 8-byte
 * index entry per record (offset from the file's start, code, lengths of
 * columns 3, 1 and 2), then the texts of columns 3, 1 and 2 of every
 * record. */
RETAILLINK_API int RETAILLINK_CALL ImportTextBase(const char* path, int header,
                                                  const char* separator, int code);

/* Bills: each run of consecutive lines with the same column 1 (at most 39
 * bytes, cut; letter case counts; an empty column 1 is a key too) becomes
 * one block, whose header stores code, the block size, the header size, the
 * record count, the low byte of tag and the key. Each line becomes a record:
 * columns 3, 2, the first 36 bytes of 6, and columns 7 and 8 joined by a
 * tab, with columns 5 and 4 in hundredths in its 20-byte index entry. */
RETAILLINK_API int RETAILLINK_CALL ImportTextBill(const char* path, int header,
                                                  const char* separator, int code, int tag);

/* ---- Goods imports ---------------------------------------------------------
 *
 * Arguments, text file rules and results as for the imports above, except
 * where said. The device files are written next to the text file (its name
 * followed by G, I or L) in the paged layout: variable-length records packed
 * into 4096-byte pages, a record that does not fit the rest of a page
 * beginning the next one after zero fill, no fill after the last record.
 * Integers are big-endian. Each device file is downloaded in the order
 * given; an empty one is not announced and the next one still follows.
 *
 * Consecutive lines with the same columns 1 and 2 (byte for byte, after the
 * limits below) describe one goods: only the first makes a goods record.
 *
 * Index file (I): for each run of goods records with byte-identical goods
 * keys, one record C0 + (key length + 1), m, the key, 0, then m offsets of
 * goods records in the goods file (32 bits each, ascending). Keys are
 * ordered by length, then byte by byte with A to Z taken as a to z; keys
 * equal that way but not byte for byte form separate, adjacent records,
 * upper-case letters first. A key on more goods records than one record
 * can count (255, or 250 for the K8/T4 import) continues in further records
 * of the same key.
 */

/* The goods list: 12 columns, each carrying at most 71 bytes.
 *   1 goods key (at most 31 bytes, longer keys are cut)   2 group (at most 39)
 *   3 text (its first 54 bytes are stored)   4, 5 texts, joined by a tab
 *   6 amount (also the amount of the line's lot)   7, 8 amounts
 *   9 lot code (at most 31; when not empty the line names a lot)
 *   10, 11 lot texts   12 amount (column 8's when empty)
 * Amounts are stored in hundredths.
 *
 * Goods file (G), one record per line that does not repeat the last goods:
 * key mark 0x80 + (length of column 1 + 1) (0x80 when empty), the length +
 * 1 of column 2 and of the stored column 3 (0 when empty), length of column
 * 4 + length of column 5 + 2, the goods record number (1, 2, ...), the group
 * offset (where the first record of the current run of equal columns 2
 * begins, or where the fill before it begins), columns 7, 8, 12 and 6, then
 * the non-empty texts of columns 2, 1 and 3, each followed by a zero byte,
 * then column 4, a tab, column 5 and a zero byte.
 *
 * Lot file (L), one record per goods record number and lot code: D0, the
 * length of its text part, the goods record number, the group offset of the
 * number's first lot record, the summed amount of its lots (saturated at
 * the 32-bit bounds), then the lot code, a tab, lot text 1, a tab, lot text
 * 2 and a zero byte. Ordered by goods record number, then code length, then
 * code as the keys above; the texts are those of the first of the lots.
 *
 * Downloads: goods file with code, index file with indexCode, lot file with
 * lotCode. Sleeps: 500 ms before the goods file, 2000 ms and then a further
 * (line count / 2) ms before the index file (the further sleep only when it
 * is above 0), 2000 ms before the lot file, each on top of the announcement
 * and transfer sleeps above. The host's messages are also pumped every 500
 * entries while the lot and index files are written.
 *
 * Results as above (the lot and index files are device files too). */
RETAILLINK_API int RETAILLINK_CALL ImportTextCMD(const char* path, int header,
                                                 const char* separator, int code, int indexCode,
                                                 int lotCode);
/* The same function under a second name. */
RETAILLINK_API int RETAILLINK_CALL ImportTextCMDi(const char* path, int header,
                                                  const char* separator, int code, int indexCode,
                                                  int lotCode);
/* ImportTextCMD with the codes 1, 4 and 5. */
RETAILLINK_API int RETAILLINK_CALL ImportText2(const char* path, int header, const char* separator);

/* The goods list of the K8 and T4 models: 15 columns, each carrying at most
 * 63 bytes. Columns 1 (goods key, at most 19 bytes, cut) to 8 and 12 as for
 * ImportTextCMD, column 4 and 5 as texts of their own, 13 and 14 texts;
 * 9, 10, 11 and 15 are not used. There are no lots and no lot file.
 *
 * Goods file (G): key mark (0 when column 1 is empty, else 0x80 + its
 * length + 1), the length + 1 (0 when empty) of columns 2, 3 (stored part),
 * 4, 5, 13 and 14, a zero byte, the group offset, columns 7, 8, 12 and 6,
 * then the non-empty texts of columns 2, 1, 3, 4, 5, 13 and 14, each
 * followed by a zero byte. A line repeating the last goods gives nothing.
 *
 * Downloads: goods file with code (after 500 ms), index file with indexCode
 * (after 2000 ms). */
RETAILLINK_API int RETAILLINK_CALL ImportTextCMDK8(const char* path, int header,
                                                   const char* separator, int code, int indexCode);
/* The same function under a second name. */
RETAILLINK_API int RETAILLINK_CALL ImportTextCMDT4(const char* path, int header,
                                                   const char* separator, int code, int indexCode);

#ifdef __cplusplus
}
#endif

#endif /* RETAILLINK_H */
