// Declarations of every function of retaillink.dll for .NET hosts.
//
// The DLL is 32-bit: the host process must be 32-bit too (PlatformTarget
// x86). Every function is stdcall. Paths and texts are marshalled as ANSI
// strings (the system's ANSI code page, which is also the code page the
// library converts paths with); record, head, text and answer buffers are
// byte arrays that the caller allocates with at least the sizes below, as
// the library never learns a buffer's size. Decoded texts are bytes: fields
// each ended by 0x01, no terminating zero, so pass a zero-filled array one
// byte longer than the text size and read up to the first zero byte.
//
// Entry points are the DLL's export names: plain names, except the three
// functions exported under their stdcall-decorated names.
using System;
using System.Runtime.InteropServices;

namespace Retaillink.Interop
{
    public static class RetailLink
    {
        // ---- Buffer sizes (retaillink.h) ----
        /// <summary>Buffer of ListenerUSBCMD, Listener2, Listener3t.</summary>
        public const int ListenerBufferSize = 119;
        /// <summary>Buffer of ListenerPOS.</summary>
        public const int ListenerPosBufferSize = 1801;
        /// <summary>Head buffer of the decoders.</summary>
        public const int HeadSize = 4;
        /// <summary>Most record bytes AnalyseData2 reads; its text buffer.</summary>
        public const int TransactionRecordSize = 288;
        public const int TransactionTextSize = 324;
        /// <summary>Most record bytes AnalyseDataK8/T4 read; their text buffer.</summary>
        public const int K8RecordSize = 729;
        public const int K8TextSize = 581;
        /// <summary>Most record bytes AnalyseData525 reads; its text buffer.</summary>
        public const int Model525RecordSize = 324;
        public const int Model525TextSize = 220;
        /// <summary>Most record bytes AnalyseQueryData reads; its text buffer.</summary>
        public const int QueryRecordSize = 559;
        public const int QueryTextSize = 204;
        /// <summary>Buffer of GetOpenCode and GetCloseCode.</summary>
        public const int CodeSize = 3;

        // ---- Connection and command reports ----

        /// <summary>A constant zero-terminated text in code page 936.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "test")]
        public static extern IntPtr Test();

        /// <summary>0 open; -2 not exactly one device attached; -1 the open failed.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "AttemptConnection")]
        public static extern int AttemptConnection();

        /// <summary>The close status byte (0 when the device was open).</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "USB_Close")]
        public static extern int USB_Close();

        /// <summary>0 sent; -2 length is 0.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "DownloadDATA")]
        public static extern int DownloadDATA(int length, int code);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "DownloadDATA2")]
        public static extern int DownloadDATA2(int length, int code);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "DownloadDATABILL")]
        public static extern int DownloadDATABILL(int length);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "DownloadDATAMACHINE")]
        public static extern int DownloadDATAMACHINE(int length);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "DownloadDATACOMPANY")]
        public static extern int DownloadDATACOMPANY(int length);

        /// <summary>0 sent; -1 the file cannot be opened; -2 it is empty.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "DownloadCMD")]
        public static extern int DownloadCMD(string path, int code);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ItemDownloadCMD")]
        public static extern int ItemDownloadCMD(string path);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "FIREDownloadCMD")]
        public static extern int FIREDownloadCMD(string path);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "IndexDownloadCMD")]
        public static extern int IndexDownloadCMD(string path);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "LotDownloadCMD")]
        public static extern int LotDownloadCMD(string path);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "BillDataDownloadCMD")]
        public static extern int BillDataDownloadCMD(string path);

        /// <summary>Always 0.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "UploadCMD")]
        public static extern int UploadCMD(int code);

        /// <summary>UploadCMD(3); exported under its decorated name only.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "_ItemUploadCMD@0")]
        public static extern int ItemUploadCMD();

        // ---- Transfer ----

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "TransmitToDevice")]
        public static extern void TransmitToDevice([In] byte[] data, uint length);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "TransmitToDevice2")]
        public static extern void TransmitToDevice2([In] byte[] data, uint length);

        /// <summary>0 sent; -1 read error; -2 empty path; -3 the file cannot be opened.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "Transferfile")]
        public static extern int Transferfile(string path);

        // ---- Listeners: the record's length, or -1 ----

        /// <summary>buffer: at least ListenerBufferSize bytes.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ListenerUSBCMD")]
        public static extern int ListenerUSBCMD([Out] byte[] buffer);

        /// <summary>buffer: at least ListenerBufferSize bytes.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "Listener2")]
        public static extern int Listener2([Out] byte[] buffer);

        /// <summary>buffer: at least ListenerBufferSize bytes.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "Listener3t")]
        public static extern int Listener3t([Out] byte[] buffer);

        /// <summary>buffer: at least ListenerPosBufferSize bytes; position and position + 1 inside it.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ListenerPOS")]
        public static extern int ListenerPOS([Out] byte[] buffer, int position);

        // ---- Frame checks and control codes ----

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "CheckData")]
        public static extern int CheckData([In] byte[] frame, int length);

        /// <summary>code: at least CodeSize bytes; returns the address of code.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "GetOpenCode")]
        public static extern IntPtr GetOpenCode([Out] byte[] code);

        /// <summary>code: at least CodeSize bytes; returns the address of code.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "GetCloseCode")]
        public static extern IntPtr GetCloseCode([Out] byte[] code);

        // ---- Record decoders ----

        /// <summary>record: TransactionRecordSize bytes or more; head: HeadSize; text: TransactionTextSize.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "AnalyseData2")]
        public static extern int AnalyseData2([In] byte[] record, int length, int layout, [Out] byte[] head, [Out] byte[] text);

        /// <summary>record: K8RecordSize bytes or more; head: HeadSize; text: K8TextSize.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "AnalyseDataK8")]
        public static extern int AnalyseDataK8([In] byte[] record, int length, int layout, [Out] byte[] head, [Out] byte[] text);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "AnalyseDataT4")]
        public static extern int AnalyseDataT4([In] byte[] record, int length, int layout, [Out] byte[] head, [Out] byte[] text);

        /// <summary>record: Model525RecordSize bytes or more; text: Model525TextSize. Decorated export.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "_AnalyseData525@16")]
        public static extern int AnalyseData525([In] byte[] record, int length, int spare, [Out] byte[] text);

        /// <summary>record: QueryRecordSize bytes or more; head: HeadSize; text: QueryTextSize. 4, or -2 for an unknown kind.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "AnalyseQueryData")]
        public static extern int AnalyseQueryData([In] byte[] record, int length, [Out] byte[] head, [Out] byte[] text);

        // ---- Answer encoders: write at buffer + offset, return the offset past the block ----

        /// <summary>14 + n1 + n3 bytes. Note the order: value3 before value1 and value2. Decorated export.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "_ReturnGoodsInfo@32")]
        public static extern int ReturnGoodsInfo([In, Out] byte[] buffer, int offset, string text1, string text2, string text3, string value3, string value1, string value2);

        /// <summary>21 bytes plus the texts. Note the order: value4 before value1 to value3.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ReturnGoodsInfo3")]
        public static extern int ReturnGoodsInfo3([In, Out] byte[] buffer, int offset, string text1, string text2, string text3, string text4, string text5, string value4, string value1, string value2, string value3, int extra);

        /// <summary>7 + the lengths of the three texts.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ReturnLotInfo2")]
        public static extern int ReturnLotInfo2([In, Out] byte[] buffer, int offset, string text1, string text2, string text3, string value1);

        // ---- Imports: lines read, or -1 to -6 ----

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ImportTextBase")]
        public static extern int ImportTextBase(string path, int header, string separator, int code);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ImportTextBill")]
        public static extern int ImportTextBill(string path, int header, string separator, int code, int tag);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ImportTextCMD")]
        public static extern int ImportTextCMD(string path, int header, string separator, int code, int indexCode, int lotCode);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ImportTextCMDi")]
        public static extern int ImportTextCMDi(string path, int header, string separator, int code, int indexCode, int lotCode);

        /// <summary>ImportTextCMD with the codes 1, 4 and 5.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ImportText2")]
        public static extern int ImportText2(string path, int header, string separator);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ImportTextCMDK8")]
        public static extern int ImportTextCMDK8(string path, int header, string separator, int code, int indexCode);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ImportTextCMDT4")]
        public static extern int ImportTextCMDT4(string path, int header, string separator, int code, int indexCode);
    }
}
