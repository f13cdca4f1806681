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
 * Results:
 *   0 or more  the number of lines read (ended by a carriage return),
 *              less 1 when header is greater than 0, never below 0
 *   -1  the path is empty, the text file cannot be opened, or reading it
 *       failed (nothing is downloaded)
 *   -2  a device file of that name exists and cannot be deleted (a
 *       directory is never removed); the text file is not opened
 *   -3  the device file cannot be created or written (nothing is downloaded)
 *   -4  the device cannot be opened (not exactly one device attached, or
 *       the open failed); the device file has been written
 *   -5  the device file could not be announced
 *   -6  sending the device file failed
 * A text file that yields no record gives an empty device file, which is
 * not announced; that is no failure. The device file stays on disk.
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
 * Results as above; -3 also when the lot or index file cannot be written. */
RETAILLINK_API int RETAILLINK_CALL ImportTextCMD(const char* path, int header,
                                                 const char* separator, int code, int indexCode,
                                                 int lotCode);
/* The same function under a second name. */
RETAILLINK_API int RETAILLINK_CALL ImportTextCMDi(const char* path, int header,
                                                  const char* separator, int code, int indexCode,
                                                  int lotCode);
/* ImportTextCMD with the codes 1, 4 and 5. */
RETAILLINK_API int RETAILLINK_CALL ImportText2(const char* path, int header,
                                               const char* separator);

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
                                                   const char* separator, int code,
                                                   int indexCode);
/* The same function under a second name. */
RETAILLINK_API int RETAILLINK_CALL ImportTextCMDT4(const char* path, int header,
                                                   const char* separator, int code,
                                                   int indexCode);

#ifdef __cplusplus
}
#endif

#endif /* RETAILLINK_H */
