// The host API's functions and structures (retaillink_host.h), declared
// for P/Invoke. The library is retaillink_host.dll on Windows (the C
// convention in the 32-bit DLL as in the 64-bit one) and
// libretaillink_host.so on Linux: DllImport's name "retaillink_host" finds
// both. Mono on Linux finds libretaillink_host.so beside the program or
// where the loader looks; a system that has only libretaillink_host.so.0
// needs RetailLink.dll.config beside RetailLink.dll (its DLL map).
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace RetailLink
{
    internal static class Native
    {
        const string Library = "retaillink_host";
        const CallingConvention C = CallingConvention.Cdecl;

        public const int ListenerBufferSize = 119;
        public const int ListenerPosBufferSize = 1801;
        public const int HeadSize = 4;
        public const int TransactionTextSize = 324;
        public const int K8TextSize = 581;
        public const int Text525Size = 220;
        public const int QueryTextSize = 204;
        public const int CodeSize = 3;
        public const ulong PacingUnknown = ulong.MaxValue;

        [StructLayout(LayoutKind.Sequential)]
        public struct DeviceInfo
        {
            public IntPtr Device, Path, Serial, Manufacturer, Product;
            public uint VendorId, ProductId;
            public int InterfaceNumber, CanOpen, ErrorCode;
            public IntPtr Reason;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct Progress
        {
            public int Phase, Unit;
            public IntPtr File;
            public ulong Done, Total, Lines, PacingMs;
        }

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int ProgressFn(IntPtr progress, IntPtr context);

        [StructLayout(LayoutKind.Sequential)]
        public struct Events
        {
            public IntPtr Progress;
            public IntPtr Context;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct Transfer
        {
            public ulong Reports, ReportsTotal, Bytes, BytesTotal;
            public int Partial;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct ImportRequest
        {
            public int Kind;
            public IntPtr Path;
            public int Header, Separator;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = 3)] public int[] Codes;
            public UIntPtr CodeCount;
            public int Tag, BuildOnly;
            public int LineEnds, Encoding, Quoting, DecimalComma, Thousands, Decimals, Cut, SkipBlank,
                       AllowEmpty, CheckOnly, CodesOnly;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct Finding
        {
            public int Kind;
            public IntPtr Name;
            public int Severity;
            public ulong Line;
            public uint Column;
            public ulong Character;
            public IntPtr ColumnName, What, Hint, DeviceGets;
            public ulong OtherLine;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct Detection
        {
            public int Encoding, EncodingFound;
            public uint ByteOrderMark;
            public int LineEnds, LineEndsFound, Separator, SeparatorFound, Quoting, QuotesFound;
            public ulong FirstQuotedLine, SampleLines;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct ImportFile
        {
            public IntPtr Name;
            public byte Letter;
            public int Code;
            public ulong Size;
            public int Sent;
            public Transfer Transfer;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct GoodsAnswer
        {
            public IntPtr Text1, Text2, Text3, Value1, Value2, Value3;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct GoodsAnswer3
        {
            public IntPtr Text1, Text2, Text3, Text4, Text5, Value1, Value2, Value3, Value4;
            public int Extra;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct LotAnswer
        {
            public IntPtr Text1, Text2, Text3, Value1;
        }

        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern IntPtr rl_version();
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern IntPtr rl_status_text(int status);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern IntPtr rl_error(IntPtr device);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_list(byte[] bus, out IntPtr list);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern UIntPtr rl_list_count(IntPtr list);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern IntPtr rl_list_item(IntPtr list, UIntPtr index);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern void rl_list_free(IntPtr list);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_open(byte[] device, byte[] trace, out IntPtr handle);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_create(byte[] device, byte[] trace, out IntPtr handle);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_close(IntPtr handle);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern IntPtr rl_device_name(IntPtr handle);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_connect(IntPtr handle);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_disconnect(IntPtr handle);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_is_connected(IntPtr handle);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_download_data(IntPtr handle, uint length, int code, ref Events events, out Transfer sent);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_announce_file(IntPtr handle, byte[] path, int code, ref Events events, out Transfer sent);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_upload(IntPtr handle, int code, ref Events events, out Transfer sent);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_send_block(IntPtr handle, byte[] data, UIntPtr length, ref Events events, out Transfer sent);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_transfer_file(IntPtr handle, byte[] path, ref Events events, out Transfer sent);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_send_file(IntPtr handle, byte[] path, int code, ref Events events, out Transfer sent);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_listen(IntPtr handle, int listener, [Out] byte[] buffer, UIntPtr capacity, int position, uint tries, ref Events events, out UIntPtr length);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern void rl_import_request_init(ref ImportRequest request, int kind, IntPtr path);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_import(IntPtr handle, ref ImportRequest request, ref Events events, out IntPtr result);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern ulong rl_import_lines(IntPtr result);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern UIntPtr rl_import_file_count(IntPtr result);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern IntPtr rl_import_file_at(IntPtr result, UIntPtr index);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern ulong rl_import_records(IntPtr result);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern ulong rl_import_skipped(IntPtr result);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern UIntPtr rl_import_finding_count(IntPtr result);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern IntPtr rl_import_finding_at(IntPtr result, UIntPtr index);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern ulong rl_import_count_of(IntPtr result, int kind);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern ulong rl_import_refusals(IntPtr result);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern ulong rl_import_warnings(IntPtr result);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern IntPtr rl_import_first_refusal(IntPtr result);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern IntPtr rl_import_detection(IntPtr result);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern UIntPtr rl_import_note_count(IntPtr result);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern IntPtr rl_import_note_at(IntPtr result, UIntPtr index);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern void rl_import_free(IntPtr result);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_decode_transaction(byte[] record, UIntPtr size, int layout, [Out] byte[] head, [Out] byte[] text, UIntPtr capacity, out UIntPtr length);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_decode_k8(byte[] record, UIntPtr size, int layout, [Out] byte[] head, [Out] byte[] text, UIntPtr capacity, out UIntPtr length);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_decode_525(byte[] record, UIntPtr size, int length, [Out] byte[] text, UIntPtr capacity, out UIntPtr textLength);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_decode_query(byte[] record, UIntPtr size, [Out] byte[] head, [Out] byte[] text, UIntPtr capacity, out UIntPtr length);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_encode_goods([Out] byte[] buffer, UIntPtr capacity, UIntPtr offset, ref GoodsAnswer answer, out UIntPtr end);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_encode_goods3([Out] byte[] buffer, UIntPtr capacity, UIntPtr offset, ref GoodsAnswer3 answer, out UIntPtr end);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_encode_lot([Out] byte[] buffer, UIntPtr capacity, UIntPtr offset, ref LotAnswer answer, out UIntPtr end);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_check_frame(byte[] frame, UIntPtr length, out int kind);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern IntPtr rl_frame_text(int kind);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_open_code([Out] byte[] code, UIntPtr capacity);
        [DllImport(Library, CallingConvention = C, ExactSpelling = true)] public static extern int rl_close_code([Out] byte[] code, UIntPtr capacity);

        /// <summary>A UTF-8 text of the library (null for a null pointer).</summary>
        public static string Utf8(IntPtr text)
        {
            if (text == IntPtr.Zero) return null;
            int n = 0;
            while (Marshal.ReadByte(text, n) != 0) ++n;
            var bytes = new byte[n];
            Marshal.Copy(text, bytes, 0, n);
            return Encoding.UTF8.GetString(bytes);
        }

        /// <summary>A zero-terminated UTF-8 text for the library.</summary>
        public static byte[] Utf8(string text)
        {
            if (text == null) return null;
            if (text.IndexOf('\0') >= 0) throw new ArgumentException("a text holds a zero character, which would end it", "text");
            byte[] bytes = Encoding.UTF8.GetBytes(text);
            Array.Resize(ref bytes, bytes.Length + 1);
            return bytes;
        }

        static bool IsWindows
        {
            get { return Environment.OSVersion.Platform == PlatformID.Win32NT; }
        }

        /// <summary>A path as the library takes it: the system's ANSI code page
        /// on Windows, UTF-8 (the file system's bytes) elsewhere; zero-terminated.</summary>
        public static byte[] PathBytes(string path)
        {
            if (path == null) throw new ArgumentNullException("path");
            if (path.IndexOf('\0') >= 0) throw new ArgumentException("the path holds a zero character", "path");
            if (!IsWindows) return Utf8(path);
            // The ANSI code page as the system converts it (Encoding.Default
            // is UTF-8 on .NET 5 and later).
            IntPtr ansi = Marshal.StringToHGlobalAnsi(path);
            try
            {
                int n = 0;
                while (Marshal.ReadByte(ansi, n) != 0) ++n;
                var bytes = new byte[n + 1];
                Marshal.Copy(ansi, bytes, 0, n);
                return bytes;
            }
            finally
            {
                Marshal.FreeHGlobal(ansi);
            }
        }

        /// <summary>A path the library gives back.</summary>
        public static string PathText(IntPtr text)
        {
            if (text == IntPtr.Zero) return null;
            return IsWindows ? Marshal.PtrToStringAnsi(text) : Utf8(text);
        }
    }
}
