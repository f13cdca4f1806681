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
 * Names: the Windows DLL exports each function under its plain name
 * (GetProcAddress(dll, "AttemptConnection")), except ItemUploadCMD, which
 * it exports as _ItemUploadCMD@0 only. The import library
 * libretaillink.dll.a lets a C or C++ host call the functions as declared
 * here. The Linux library exports every function under its plain name.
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

#ifdef __cplusplus
}
#endif

#endif /* RETAILLINK_H */
