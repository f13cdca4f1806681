// Declarations of every function of retaillink.dll for .NET hosts that
// port code written for the DLL (RetailLinkDll), and RetailLinkText, which
// turns the decoders' texts into their fields. New hosts take the RetailLink
// library (the host API: devices by name, progress, cancel, exceptions).
//
// Windows: a process loads only a DLL of its own width: a 32-bit host
// (PlatformTarget x86) the 32-bit retaillink.dll, a 64-bit one (x64, or
// AnyCPU on 64-bit Windows) the 64-bit DLL; put the one of the host's width
// beside it. Every function is stdcall (CallingConvention.StdCall, the one
// convention x64 has). Paths are strings marshalled as ANSI (CharSet.Ansi:
// the system's ANSI code page, which is also the code page the DLL converts
// paths with). Record, head, text and answer buffers are byte arrays that
// the caller allocates with at least the sizes below, as the library never
// learns a buffer's size.
//
// Texts are bytes in code page 936. Answer texts may be given as strings
// (converted with the ANSI code page on Windows, with UTF-8 by Mono) or, to
// send exactly code page 936 anywhere, as byte arrays from
// RetailLinkText.Bytes. Decoded texts are bytes: fields each followed by
// 0x01, no terminating zero and no length; RetailLinkText's decoders return
// the fields. Test() returns a pointer to code page 936 bytes: read it with
// RetailLinkText.Test() (Marshal.PtrToStringAnsi reads it in the system code
// page, and Mono fails on it).
//
// Entry points are the DLL's export names: plain names, except that the
// 32-bit DLL exports three functions under their stdcall-decorated names
// only (_ItemUploadCMD@0, _AnalyseData525@16, _ReturnGoodsInfo@32), which the
// 64-bit DLL, like the Linux library, exports plain: those three are
// declared both ways, and a method of their own name calls the one of the
// process's width. With Mono on Linux, RetailLink.Interop.dll.config
// (beside the assembly these declarations are compiled into,
// RetailLink.Interop.dll) maps retaillink.dll to libretaillink.so.0 and the
// decorated names to the plain names that the Linux library exports.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;

// The library's version, which the build holds this to (package_versions).
[assembly: AssemblyVersion("0.1.0")]

namespace RetailLink.Interop
{
    public static class RetailLinkDll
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

        // ---- Made from src/exports/retaillink.exports: edit the table, not what follows ----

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

        /// <summary>0 sent; -2 length is 0; -3 the device did not take the report.</summary>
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

        /// <summary>0 sent; -1 the file cannot be opened; -2 it is empty; -3 the device did not take a report.</summary>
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

        /// <summary>0 sent; -1 the device did not take a report.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "UploadCMD")]
        public static extern int UploadCMD(int code);

        /// <summary>UploadCMD(3); exported under its decorated name only.</summary>
        public static int ItemUploadCMD()
        { return IntPtr.Size == 4 ? ItemUploadCMDX86() : ItemUploadCMDX64(); }
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "_ItemUploadCMD@0")]
        static extern int ItemUploadCMDX86();
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ItemUploadCMD")]
        static extern int ItemUploadCMDX64();

        // ---- Transfer ----

        /// <summary>0 sent; -1 the device did not take a report.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "TransmitToDevice")]
        public static extern int TransmitToDevice([In] byte[] data, uint length);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "TransmitToDevice2")]
        public static extern int TransmitToDevice2([In] byte[] data, uint length);

        /// <summary>0 sent; -1 read error; -2 empty path; -3 the file cannot be opened; -4 the device did not take a report.</summary>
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
        public static int AnalyseData525(byte[] record, int length, int spare, byte[] text)
        { return IntPtr.Size == 4 ? AnalyseData525X86(record, length, spare, text) : AnalyseData525X64(record, length, spare, text); }
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "_AnalyseData525@16")]
        static extern int AnalyseData525X86([In] byte[] record, int length, int spare, [Out] byte[] text);
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "AnalyseData525")]
        static extern int AnalyseData525X64([In] byte[] record, int length, int spare, [Out] byte[] text);

        /// <summary>record: QueryRecordSize bytes or more; head: HeadSize; text: QueryTextSize. 4, or -2 for an unknown kind.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "AnalyseQueryData")]
        public static extern int AnalyseQueryData([In] byte[] record, int length, [Out] byte[] head, [Out] byte[] text);

        // ---- Answer encoders: write at buffer + offset, return the offset past the block ----

        /// <summary>14 + n1 + n3 bytes. Note the order: value3 before value1 and value2. Decorated export.</summary>
        public static int ReturnGoodsInfo(byte[] buffer, int offset, string text1, string text2, string text3, string value3, string value1, string value2)
        { return IntPtr.Size == 4 ? ReturnGoodsInfoX86(buffer, offset, text1, text2, text3, value3, value1, value2) : ReturnGoodsInfoX64(buffer, offset, text1, text2, text3, value3, value1, value2); }
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "_ReturnGoodsInfo@32")]
        static extern int ReturnGoodsInfoX86([In, Out] byte[] buffer, int offset, string text1, string text2, string text3, string value3, string value1, string value2);
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ReturnGoodsInfo")]
        static extern int ReturnGoodsInfoX64([In, Out] byte[] buffer, int offset, string text1, string text2, string text3, string value3, string value1, string value2);

        /// <summary>21 bytes plus the texts. Note the order: value4 before value1 to value3.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ReturnGoodsInfo3")]
        public static extern int ReturnGoodsInfo3([In, Out] byte[] buffer, int offset, string text1, string text2, string text3, string text4, string text5, string value4, string value1, string value2, string value3, int extra);

        /// <summary>7 + the lengths of the three texts.</summary>
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ReturnLotInfo2")]
        public static extern int ReturnLotInfo2([In, Out] byte[] buffer, int offset, string text1, string text2, string text3, string value1);

        // The same functions with texts and amounts as zero-terminated byte
        // arrays (RetailLinkText.Bytes), which reach the device as they are.

        public static int ReturnGoodsInfo(byte[] buffer, int offset, byte[] text1, byte[] text2, byte[] text3, byte[] value3, byte[] value1, byte[] value2)
        { return IntPtr.Size == 4 ? ReturnGoodsInfoX86(buffer, offset, text1, text2, text3, value3, value1, value2) : ReturnGoodsInfoX64(buffer, offset, text1, text2, text3, value3, value1, value2); }
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "_ReturnGoodsInfo@32")]
        static extern int ReturnGoodsInfoX86([In, Out] byte[] buffer, int offset, byte[] text1, byte[] text2, byte[] text3, byte[] value3, byte[] value1, byte[] value2);
        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ReturnGoodsInfo")]
        static extern int ReturnGoodsInfoX64([In, Out] byte[] buffer, int offset, byte[] text1, byte[] text2, byte[] text3, byte[] value3, byte[] value1, byte[] value2);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ReturnGoodsInfo3")]
        public static extern int ReturnGoodsInfo3([In, Out] byte[] buffer, int offset, byte[] text1, byte[] text2, byte[] text3, byte[] text4, byte[] text5, byte[] value4, byte[] value1, byte[] value2, byte[] value3, int extra);

        [DllImport("retaillink.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "ReturnLotInfo2")]
        public static extern int ReturnLotInfo2([In, Out] byte[] buffer, int offset, byte[] text1, byte[] text2, byte[] text3, byte[] value1);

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

        // ---- End of what is made from src/exports/retaillink.exports ----
    }
    /// <summary>
    /// Texts in code page 936, and the decoders' texts split into their
    /// fields. Each decoder writes a fixed number of fields, each followed
    /// by 0x01: AnalyseData2 11, AnalyseDataK8 and AnalyseDataT4 15,
    /// AnalyseData525 8, AnalyseQueryData 10. The query's texts 1 to 3 keep
    /// every byte, zero bytes included, so its text is the first ten
    /// separator-ended fields, not the bytes up to a zero. The transaction
    /// texts hold no zero byte, but their field 3 holds a 0x01 for every tab
    /// of text 3 (and is 0x01 0x01 when text 3 is empty): fields 1 and 2 are
    /// counted from the start, the rest from the end of the text, and field
    /// 3 is what lies between.
    /// </summary>
    public static class RetailLinkText
    {
        public const byte Separator = 0x01;
        public const int TransactionFields = 11;
        public const int K8Fields = 15;
        public const int Model525Fields = 8;
        public const int QueryFields = 10;

        static Encoding cp936;

        /// <summary>
        /// Code page 936. .NET Core and .NET 5 and later know it only once
        /// CodePagesEncodingProvider is registered, which this does when the
        /// provider is there (System.Text.Encoding.CodePages); .NET Framework
        /// has it, Mono with its I18N.CJK assembly.
        /// </summary>
        public static Encoding Cp936
        {
            get
            {
                if (cp936 == null)
                {
                    try
                    {
                        cp936 = Encoding.GetEncoding(936);
                    }
                    catch (Exception e) when (e is NotSupportedException || e is ArgumentException)
                    {
                        Type provider = Type.GetType("System.Text.CodePagesEncodingProvider, System.Text.Encoding.CodePages");
                        MethodInfo register = typeof(Encoding).GetMethod("RegisterProvider");
                        if (provider == null || register == null) throw;
                        register.Invoke(null, new[] { provider.GetProperty("Instance").GetValue(null, null) });
                        cp936 = Encoding.GetEncoding(936);
                    }
                }
                return cp936;
            }
        }

        /// <summary>text in code page 936 with its terminating zero; null stays null (the empty text).</summary>
        public static byte[] Bytes(string text)
        {
            if (text == null) return null;
            byte[] bytes = Cp936.GetBytes(text);
            if (Array.IndexOf(bytes, (byte)0) >= 0) throw new ArgumentException("a text holds a zero byte, which would end it for the library");
            byte[] terminated = new byte[bytes.Length + 1];
            Array.Copy(bytes, terminated, bytes.Length);
            return terminated;
        }

        /// <summary>The bytes at p up to its zero byte.</summary>
        public static byte[] ZeroEnded(IntPtr p)
        {
            var bytes = new List<byte>();
            for (int i = 0; ; ++i)
            {
                byte b = Marshal.ReadByte(p, i);
                if (b == 0) return bytes.ToArray();
                bytes.Add(b);
            }
        }

        /// <summary>The library's text from Test(), decoded from code page 936.</summary>
        public static string Test()
        {
            return Cp936.GetString(ZeroEnded(RetailLinkDll.Test()));
        }

        /// <summary>Each field decoded from code page 936.</summary>
        public static string[] Strings(byte[][] fields)
        {
            var strings = new string[fields.Length];
            for (int i = 0; i < fields.Length; ++i) strings[i] = Cp936.GetString(fields[i]);
            return strings;
        }

        /// <summary>The text as the decoder wrote it: every field and its separator.</summary>
        public static byte[] Join(byte[][] fields)
        {
            var text = new List<byte>();
            foreach (byte[] field in fields)
            {
                text.AddRange(field);
                text.Add(Separator);
            }
            return text.ToArray();
        }

        static byte[] Slice(byte[] bytes, int start, int end)
        {
            var part = new byte[end - start];
            Array.Copy(bytes, start, part, 0, end - start);
            return part;
        }

        /// <summary>The first count separator-ended fields of text (AnalyseData525, AnalyseQueryData).</summary>
        public static byte[][] SplitCounted(byte[] text, int count)
        {
            var fields = new byte[count][];
            int start = 0;
            for (int i = 0; i < count; ++i)
            {
                int end = Array.IndexOf(text, Separator, start);
                if (end < 0) throw new FormatException("the text holds fewer than " + count + " fields");
                fields[i] = Slice(text, start, end);
                start = end + 1;
            }
            return fields;
        }

        /// <summary>The count fields of a transaction text in a zero-filled buffer (AnalyseData2: 11, K8: 15).</summary>
        public static byte[][] SplitWithTabs(byte[] text, int count)
        {
            int length = Array.IndexOf(text, (byte)0);
            if (length < 0) length = text.Length;
            var ends = new List<int>();
            for (int i = 0; i < length; ++i)
            {
                if (text[i] == Separator) ends.Add(i);
            }
            if (ends.Count < count || ends[ends.Count - 1] != length - 1) throw new FormatException("the text holds fewer than " + count + " fields");
            var fields = new byte[count][];
            fields[0] = Slice(text, 0, ends[0]);
            fields[1] = Slice(text, ends[0] + 1, ends[1]);
            int tail = count - 3;
            int field3End = ends[ends.Count - 1 - tail];
            fields[2] = Slice(text, ends[1] + 1, field3End);
            for (int k = 0; k < tail; ++k)
            {
                int end = ends[ends.Count - tail + k];
                int start = ends[ends.Count - tail + k - 1] + 1;
                fields[3 + k] = Slice(text, start, end);
            }
            return fields;
        }

        static byte[] Padded(byte[] record, int size)
        {
            var buffer = new byte[Math.Max(record.Length, size)];
            Array.Copy(record, buffer, record.Length);
            return buffer;
        }

        /// <summary>AnalyseData2's eleven fields; head receives its four bytes.</summary>
        public static byte[][] AnalyseData2(byte[] record, int layout, out byte[] head)
        {
            head = new byte[RetailLinkDll.HeadSize];
            var text = new byte[RetailLinkDll.TransactionTextSize + 1];
            RetailLinkDll.AnalyseData2(Padded(record, RetailLinkDll.TransactionRecordSize), 0, layout, head, text);
            return SplitWithTabs(text, TransactionFields);
        }

        /// <summary>AnalyseDataK8's fifteen fields (AnalyseDataT4 is the same decoder).</summary>
        public static byte[][] AnalyseDataK8(byte[] record, int layout, out byte[] head)
        {
            head = new byte[RetailLinkDll.HeadSize];
            var text = new byte[RetailLinkDll.K8TextSize + 1];
            RetailLinkDll.AnalyseDataK8(Padded(record, RetailLinkDll.K8RecordSize), 0, layout, head, text);
            return SplitWithTabs(text, K8Fields);
        }

        public static byte[][] AnalyseDataT4(byte[] record, int layout, out byte[] head)
        {
            head = new byte[RetailLinkDll.HeadSize];
            var text = new byte[RetailLinkDll.K8TextSize + 1];
            RetailLinkDll.AnalyseDataT4(Padded(record, RetailLinkDll.K8RecordSize), 0, layout, head, text);
            return SplitWithTabs(text, K8Fields);
        }

        /// <summary>AnalyseData525's eight fields; length is the listener's result.</summary>
        public static byte[][] AnalyseData525(byte[] record, int length)
        {
            var text = new byte[RetailLinkDll.Model525TextSize + 1];
            RetailLinkDll.AnalyseData525(Padded(record, RetailLinkDll.Model525RecordSize), length, 0, text);
            return SplitCounted(text, Model525Fields);
        }

        /// <summary>AnalyseQueryData's ten fields, or null for a kind it does not know (result -2); head is filled either way.</summary>
        public static byte[][] AnalyseQueryData(byte[] record, out byte[] head, out int result)
        {
            head = new byte[RetailLinkDll.HeadSize];
            var text = new byte[RetailLinkDll.QueryTextSize];
            result = RetailLinkDll.AnalyseQueryData(Padded(record, RetailLinkDll.QueryRecordSize), 0, head, text);
            return result < 0 ? null : SplitCounted(text, QueryFields);
        }
    }
}
