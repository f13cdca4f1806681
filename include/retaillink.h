/*
 * retaillink: data exchange with the retail device over USB HID.
 *
 * One public header for every exported function. All functions run
 * synchronously on the caller's thread; the library starts no threads and
 * takes no locks, so calls must not overlap. The library keeps one device
 * object, built when it is loaded; no function takes a device handle.
 *
 * Calling convention: RETAILLINK_CALL, which is __stdcall in the 32-bit
 * Windows DLL and the platform's C convention elsewhere.
 *
 * Buffers: output goes into buffers that the caller provides; no function
 * learns a buffer's size, so each function states the size it needs.
 *
 * Result codes: most functions return 0 or a positive count on success and a
 * negative code for the failure that stopped the call; each function lists
 * its codes. No exception crosses the boundary.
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
 * the pacing sleeps as well.
 */
#ifndef RETAILLINK_H
#define RETAILLINK_H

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

/* Closes the device if open, then opens it.
 * 0 open; -2 not exactly one device with the library's ids is attached;
 * -1 the open failed. A failed attempt leaves the device closed. */
RETAILLINK_API int RETAILLINK_CALL AttemptConnection(void);

/* Closes the device; returns the close status byte (0 when it was open). */
RETAILLINK_API int RETAILLINK_CALL USB_Close(void);

/* Sends one command report with code and length, then sleeps 200 ms.
 * 0 sent; -2 length is 0 (nothing sent). */
RETAILLINK_API int RETAILLINK_CALL DownloadDATA(int length, int code);
/* The same function under a second name. */
RETAILLINK_API int RETAILLINK_CALL DownloadDATA2(int length, int code);
/* DownloadDATA with code 6, 7 and 8. */
RETAILLINK_API int RETAILLINK_CALL DownloadDATABILL(int length);
RETAILLINK_API int RETAILLINK_CALL DownloadDATAMACHINE(int length);
RETAILLINK_API int RETAILLINK_CALL DownloadDATACOMPANY(int length);

/* Announces the file at path by its length (low 32 bits): the command
 * report is sent three times, 200 ms after each. The file is not read.
 * 0 sent; -1 the file cannot be opened; -2 it is empty (nothing sent). */
RETAILLINK_API int RETAILLINK_CALL DownloadCMD(const char* path, int code);
/* DownloadCMD with code 1, 2, 4, 5 and 9. */
RETAILLINK_API int RETAILLINK_CALL ItemDownloadCMD(const char* path);
RETAILLINK_API int RETAILLINK_CALL FIREDownloadCMD(const char* path);
RETAILLINK_API int RETAILLINK_CALL IndexDownloadCMD(const char* path);
RETAILLINK_API int RETAILLINK_CALL LotDownloadCMD(const char* path);
RETAILLINK_API int RETAILLINK_CALL BillDataDownloadCMD(const char* path);

/* Sends the upload command (length 0) three times, 200 ms after each.
 * Always 0. */
RETAILLINK_API int RETAILLINK_CALL UploadCMD(int code);
/* UploadCMD(3). Exported from the Windows DLL as _ItemUploadCMD@0. */
RETAILLINK_API int RETAILLINK_CALL ItemUploadCMD(void);

/* ---- Transfer ------------------------------------------------------------
 *
 * A data report is 61 bytes: report id 2, n (1 to 59), n payload bytes,
 * then zeros. A block of L bytes goes out as ceil(L / 59) reports.
 */

/* Sends length bytes at data as data reports, back to back. No result. */
RETAILLINK_API void RETAILLINK_CALL TransmitToDevice(const unsigned char* data,
                                                     unsigned int length);
/* The same function under a second name. */
RETAILLINK_API void RETAILLINK_CALL TransmitToDevice2(const unsigned char* data,
                                                      unsigned int length);

/* Sends the whole file at path in 4096-byte chunks, each a block of its
 * own, sleeping 100 ms after each chunk.
 * 0 sent (an empty file sends nothing); -1 a read error stopped the transfer
 * (the reports already sent stay sent); -2 the path is empty; -3 the file
 * cannot be opened. */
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
 * Failure: -1 when the first read fails, its report id is not 1, the
 * continuation did not come within the reads allowed, or buffer is null.
 * Nothing is acknowledged then; the buffer holds what was read.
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
 * The record's length, or -1. */
RETAILLINK_API int RETAILLINK_CALL ListenerUSBCMD(unsigned char* buffer);

/* As ListenerUSBCMD, then sleeps 1 ms and acknowledges with buffer bytes
 * 2, 3, 11 and 12 (for transaction records: the byte before the kind byte,
 * the kind byte and the record number).
 * buffer: at least RETAILLINK_LISTENER_BUFFER_SIZE (119) bytes.
 * The record's length, or -1. */
RETAILLINK_API int RETAILLINK_CALL Listener2(unsigned char* buffer);

/* As ListenerUSBCMD, then acknowledges with buffer bytes 2, 3, 30 and 31.
 * buffer: at least RETAILLINK_LISTENER_BUFFER_SIZE (119) bytes.
 * The record's length, or -1. */
RETAILLINK_API int RETAILLINK_CALL Listener3t(unsigned char* buffer);

/* Reads one record with any number of continuations, within 30
 * continuation reads in all (failed reads count; a failed read does not
 * move where the next continuation lands), then acknowledges with buffer
 * bytes 2, 3, position and position + 1.
 * buffer: at least RETAILLINK_LISTENER_POS_BUFFER_SIZE (1801) bytes.
 * position: an index into buffer chosen by the caller; it is not checked,
 * so position and position + 1 must lie inside the buffer.
 * The record's length, or -1. */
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
 * CheckData results, tested in this order:
 *   245 (0xF5)       fewer than 3 bytes, or no recognised frame
 *   131 (0x83)       03 frame
 *    19 (0x13)       93 frame (also when byte 0 is FD)
 *   255, 0, 1 to 4   control frame: its value v
 *    65 to 68        data frame of kind 01 to 04 with a good sum (k ^ 0x40)
 *    81 to 84        data frame of kind 11 to 14 with a good sum (k ^ 0x40)
 *   254 (0xFE)       data frame with a wrong sum, or whose sum bytes c and
 *                    c + 1 do not both lie within length
 */

/* The kind of the frame of length bytes at frame; nothing beyond length is
 * read. A null frame or a length below 3 gives 245. */
RETAILLINK_API int RETAILLINK_CALL CheckData(const unsigned char* frame, int length);

/* Writes the open code FD FC FF into code[0..2] and returns code.
 * code: at least 3 bytes; a null code is returned untouched. */
RETAILLINK_API unsigned char* RETAILLINK_CALL GetOpenCode(unsigned char* code);

/* Writes the close code FD FC 00 into code[0..2] and returns code.
 * code: at least 3 bytes; a null code is returned untouched. */
RETAILLINK_API unsigned char* RETAILLINK_CALL GetCloseCode(unsigned char* code);

#ifdef __cplusplus
}
#endif

#endif /* RETAILLINK_H */
