// Records the device pushes, decoded by the library's own decoders into
// types with string, decimal and DateTime fields, the bytes each decoder
// wrote beside them; the answers to the device's queries; the frame check
// and the control codes. None needs a device; any thread may call them.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Reflection;
using System.Text;

namespace RetailLink
{
    /// <summary>A transaction record (AnalyseData2).</summary>
    public sealed class Transaction
    {
        public string Text1 { get; internal set; }
        public string Text2 { get; internal set; }
        public string Text3 { get; internal set; }
        public string Text4 { get; internal set; }
        public string Text5 { get; internal set; }
        public decimal Value2 { get; internal set; }
        public decimal Value1 { get; internal set; }
        public int Number { get; internal set; }
        public int Kind { get; internal set; }
        public int RecordNumber { get; internal set; }
        /// <summary>null when the device's date bytes are no date; DateText is what the decoder wrote.</summary>
        public DateTime? Date { get; internal set; }
        public string DateText { get; internal set; }
        public byte[] Head { get; internal set; }
        /// <summary>Each field's bytes as the decoder wrote them.</summary>
        public byte[][] Fields { get; internal set; }
        public byte[] Record { get; internal set; }
    }

    /// <summary>A K8 or T4 transaction record (AnalyseDataK8): text 7 is split at its first tab
    /// into Text7 and Text7Tail.</summary>
    public sealed class K8Transaction
    {
        public string Text1 { get; internal set; }
        public string Text2 { get; internal set; }
        public string Text3 { get; internal set; }
        public string Text4 { get; internal set; }
        public string Text5 { get; internal set; }
        public string Text6 { get; internal set; }
        public string Text7 { get; internal set; }
        public string Text8 { get; internal set; }
        public decimal Value2 { get; internal set; }
        public decimal Value1 { get; internal set; }
        public int Number { get; internal set; }
        public int Kind { get; internal set; }
        public int RecordNumber { get; internal set; }
        public DateTime? Date { get; internal set; }
        public string DateText { get; internal set; }
        public string Text7Tail { get; internal set; }
        public byte[] Head { get; internal set; }
        public byte[][] Fields { get; internal set; }
        public byte[] Record { get; internal set; }
    }

    /// <summary>A 525 transaction record (AnalyseData525).</summary>
    public sealed class Transaction525
    {
        public string AreaText1 { get; internal set; }
        public string AreaText2 { get; internal set; }
        public string TailText { get; internal set; }
        public decimal Value { get; internal set; }
        public int Number { get; internal set; }
        public int Kind { get; internal set; }
        public int RecordNumber { get; internal set; }
        public bool Flag { get; internal set; }
        public byte[][] Fields { get; internal set; }
        public byte[] Record { get; internal set; }
    }

    /// <summary>A query record (AnalyseQueryData). Head is record bytes 0, 1, 2 and 4.</summary>
    public sealed class Query
    {
        public string Text1 { get; internal set; }
        public string Text2 { get; internal set; }
        public string Text3 { get; internal set; }
        public int Kind { get; internal set; }
        public int Parameter { get; internal set; }
        public int Byte2 { get; internal set; }
        public int Byte6 { get; internal set; }
        public DateTime? Date1 { get; internal set; }
        public DateTime? Date2 { get; internal set; }
        public string Date1Text { get; internal set; }
        public string Date2Text { get; internal set; }
        public string Text4 { get; internal set; }
        public byte[] Head { get; internal set; }
        public byte[][] Fields { get; internal set; }
        public byte[] Record { get; internal set; }
    }

    /// <summary>What the frame check found: the kind (CheckData's code) and its meaning.</summary>
    public sealed class FrameKind
    {
        public int Kind { get; internal set; }
        public string Text { get; internal set; }
        /// <summary>A data frame whose sum is right (65 to 68, 81 to 84).</summary>
        public bool IsData { get { return (Kind >= 65 && Kind <= 68) || (Kind >= 81 && Kind <= 84); } }
    }

    /// <summary>The library's decoders, answers and frame check.</summary>
    public static class Codec
    {
        static Encoding cp936;

        /// <summary>The device's character set, code page 936 (Mono: I18N.CJK; .NET Core and .NET 5
        /// or later register CodePagesEncodingProvider, which this does when it is there).</summary>
        public static Encoding Cp936
        {
            get
            {
                if (cp936 != null) return cp936;
                try
                {
                    cp936 = Encoding.GetEncoding(936);
                }
                catch (Exception)
                {
                    Type provider = Type.GetType("System.Text.CodePagesEncodingProvider, System.Text.Encoding.CodePages");
                    PropertyInfo instance = provider == null ? null : provider.GetProperty("Instance");
                    if (instance == null) throw;
                    Encoding.RegisterProvider((EncodingProvider)instance.GetValue(null));
                    cp936 = Encoding.GetEncoding(936);
                }
                return cp936;
            }
        }

        const byte Separator = 0x01;

        static byte[] Slice(byte[] text, int start, int end)
        {
            var part = new byte[end - start];
            Array.Copy(text, start, part, 0, end - start);
            return part;
        }

        /// <summary>The first count fields, each ended by the separator.</summary>
        static byte[][] SplitCounted(byte[] text, int length, int count)
        {
            var fields = new byte[count][];
            int start = 0;
            for (int i = 0; i < count; ++i)
            {
                int end = Array.IndexOf(text, Separator, start, length - start);
                if (end < 0) throw new FormatException("the decoder's text holds fewer than " + count + " fields");
                fields[i] = Slice(text, start, end);
                start = end + 1;
            }
            return fields;
        }

        /// <summary>A transaction text: fields 1 and 2 from the start, the last count - 3 from the
        /// end, field 3 (whose tabs the decoder wrote as separators) what lies between.</summary>
        static byte[][] SplitWithTabs(byte[] text, int length, int count)
        {
            var ends = new List<int>();
            for (int i = 0; i < length; ++i) if (text[i] == Separator) ends.Add(i);
            if (ends.Count < count || length == 0 || text[length - 1] != Separator)
                throw new FormatException("the decoder's text holds fewer than " + count + " fields");
            var fields = new byte[count][];
            fields[0] = Slice(text, 0, ends[0]);
            fields[1] = Slice(text, ends[0] + 1, ends[1]);
            int tail = count - 3;
            int third = ends[ends.Count - 1 - tail];
            fields[2] = Slice(text, ends[1] + 1, third);
            for (int k = 0; k < tail; ++k)
            {
                int from = ends[ends.Count - 1 - tail + k] + 1;
                fields[3 + k] = Slice(text, from, ends[ends.Count - tail + k]);
            }
            return fields;
        }

        static string Text(byte[] field) { return Cp936.GetString(field); }

        static string Text1(byte[] field)
        {
            // The decoder writes two blanks for a text 1 of length 0.
            return field.Length == 2 && field[0] == 0x20 && field[1] == 0x20 ? "" : Text(field);
        }

        static string Text3(byte[] field)
        {
            // Tabs are written as 0x01; an empty text 3 as 01 01.
            if (field.Length == 2 && field[0] == Separator && field[1] == Separator) return "";
            var copy = (byte[])field.Clone();
            for (int i = 0; i < copy.Length; ++i) if (copy[i] == Separator) copy[i] = 0x09;
            return Text(copy);
        }

        static string Ascii(byte[] field) { return Encoding.ASCII.GetString(field); }

        static decimal Amount(byte[] field)
        {
            return decimal.Parse(Ascii(field).Trim(), NumberStyles.AllowLeadingSign | NumberStyles.AllowDecimalPoint, CultureInfo.InvariantCulture);
        }

        static int Number(byte[] field) { return int.Parse(Ascii(field), CultureInfo.InvariantCulture); }

        static DateTime? Date(byte[] field)
        {
            DateTime date;
            if (DateTime.TryParseExact(Ascii(field), "yyyy-MM-dd HH:mm:ss", CultureInfo.InvariantCulture, DateTimeStyles.None, out date))
                return date;
            return null;
        }

        static byte[] Bytes(Record record) { return record.Buffer; }

        static void Check(int status)
        {
            if (status != 0) throw Failures.Of(status, IntPtr.Zero);
        }

        /// <summary>A transaction record (a listener's buffer) to its fields; layout 1 (the kind at
        /// buffer byte 3) is what Listener2 reads, 0 puts the kind at byte 2 and the body at 5.</summary>
        public static Transaction DecodeTransaction(byte[] record, int layout = 1)
        {
            if (record == null) throw new ArgumentNullException("record");
            var head = new byte[Native.HeadSize];
            var text = new byte[Native.TransactionTextSize];
            UIntPtr length;
            Check(Native.rl_decode_transaction(Padded(record), (UIntPtr)record.Length, layout, head, text, (UIntPtr)text.Length, out length));
            byte[][] f = SplitWithTabs(text, (int)(ulong)length, 11);
            return new Transaction
            {
                Text1 = Text1(f[0]), Text2 = Text(f[1]), Text3 = Text3(f[2]), Text4 = Text(f[3]), Text5 = Text(f[4]),
                Value2 = Amount(f[5]), Value1 = Amount(f[6]), Number = Number(f[7]), Kind = Number(f[8]),
                RecordNumber = Number(f[9]), Date = Date(f[10]), DateText = Ascii(f[10]), Head = head, Fields = f,
                Record = record,
            };
        }

        public static Transaction DecodeTransaction(Record record) { return DecodeTransaction(Bytes(record), 1); }

        /// <summary>A K8 or T4 transaction record to its fields; layout as for DecodeTransaction.</summary>
        public static K8Transaction DecodeK8(byte[] record, int layout = 1)
        {
            if (record == null) throw new ArgumentNullException("record");
            var head = new byte[Native.HeadSize];
            var text = new byte[Native.K8TextSize];
            UIntPtr length;
            Check(Native.rl_decode_k8(Padded(record), (UIntPtr)record.Length, layout, head, text, (UIntPtr)text.Length, out length));
            byte[][] f = SplitWithTabs(text, (int)(ulong)length, 15);
            return new K8Transaction
            {
                Text1 = Text1(f[0]), Text2 = Text(f[1]), Text3 = Text3(f[2]), Text4 = Text(f[3]), Text5 = Text(f[4]),
                Text6 = Text(f[5]), Text7 = Text(f[6]), Text8 = Text(f[7]), Value2 = Amount(f[8]), Value1 = Amount(f[9]),
                Number = Number(f[10]), Kind = Number(f[11]), RecordNumber = Number(f[12]), Date = Date(f[13]),
                DateText = Ascii(f[13]), Text7Tail = Text(f[14]), Head = head, Fields = f, Record = record,
            };
        }

        /// <summary>A 525 transaction record to its fields; length bounds the tail text (a Record's
        /// own length by default).</summary>
        public static Transaction525 Decode525(byte[] record, int length)
        {
            if (record == null) throw new ArgumentNullException("record");
            var text = new byte[Native.Text525Size];
            UIntPtr n;
            Check(Native.rl_decode_525(Padded(record), (UIntPtr)record.Length, length, text, (UIntPtr)text.Length, out n));
            byte[][] f = SplitCounted(text, (int)(ulong)n, 8);
            return new Transaction525
            {
                AreaText1 = Text(f[0]), AreaText2 = Text(f[1]), TailText = Text(f[2]), Value = Amount(f[3]),
                Number = Number(f[4]), Kind = Number(f[5]), RecordNumber = Number(f[6]),
                Flag = f[7].Length == 1 && f[7][0] == (byte)'Y', Fields = f, Record = record,
            };
        }

        public static Transaction525 Decode525(Record record) { return Decode525(Bytes(record), record.Length); }

        /// <summary>A query record to its fields; BadInputException for a kind the library does not know.</summary>
        public static Query DecodeQuery(byte[] record)
        {
            if (record == null) throw new ArgumentNullException("record");
            var head = new byte[Native.HeadSize];
            var text = new byte[Native.QueryTextSize];
            UIntPtr length;
            Check(Native.rl_decode_query(Padded(record), (UIntPtr)record.Length, head, text, (UIntPtr)text.Length, out length));
            byte[][] f = SplitCounted(text, (int)(ulong)length, 10);
            return new Query
            {
                Text1 = Text(f[0]), Text2 = Text(f[1]), Text3 = Text(f[2]), Kind = Number(f[3]), Parameter = Number(f[4]),
                Byte2 = Number(f[5]), Byte6 = Number(f[6]), Date1 = f[7].Length == 0 ? null : Date(f[7]),
                Date2 = f[8].Length == 0 ? null : Date(f[8]), Date1Text = Ascii(f[7]), Date2Text = Ascii(f[8]),
                Text4 = Text(f[9]), Head = head, Fields = f, Record = record,
            };
        }

        public static Query DecodeQuery(Record record) { return DecodeQuery(Bytes(record)); }

        // An empty record still needs an address for the library.
        static byte[] Padded(byte[] record) { return record.Length == 0 ? new byte[1] : record; }

        // ---- Answers -------------------------------------------------------------------

        sealed class Texts : IDisposable
        {
            readonly List<IntPtr> owned = new List<IntPtr>();

            /// <summary>A text for the library: code page 936, zero-terminated; IntPtr.Zero for null.</summary>
            public IntPtr Of(string text, string what)
            {
                if (text == null) return IntPtr.Zero;
                if (text.IndexOf('\0') >= 0) throw new ArgumentException(what + " holds a zero character, which would end it", what);
                var strict = (Encoding)Cp936.Clone();
                strict.EncoderFallback = EncoderFallback.ExceptionFallback;
                byte[] bytes;
                try
                {
                    bytes = strict.GetBytes(text);
                }
                catch (EncoderFallbackException e)
                {
                    throw new ArgumentException(what + ": a character has no form in code page 936: " + e.Message, what, e);
                }
                IntPtr p = System.Runtime.InteropServices.Marshal.AllocHGlobal(bytes.Length + 1);
                owned.Add(p);
                System.Runtime.InteropServices.Marshal.Copy(bytes, 0, p, bytes.Length);
                System.Runtime.InteropServices.Marshal.WriteByte(p, bytes.Length, 0);
                return p;
            }

            public IntPtr Of(decimal? amount, string what)
            {
                return amount == null ? IntPtr.Zero : Of(amount.Value.ToString(CultureInfo.InvariantCulture), what);
            }

            public void Dispose()
            {
                foreach (IntPtr p in owned) System.Runtime.InteropServices.Marshal.FreeHGlobal(p);
            }
        }

        delegate int Encoding_(byte[] buffer, UIntPtr capacity, out UIntPtr end);

        static byte[] Encode(Encoding_ encode)
        {
            UIntPtr end;
            int status = encode(new byte[1], UIntPtr.Zero, out end);
            if (status != (int)Status.BufferTooSmall) Check(status);
            var buffer = new byte[Math.Max((int)(ulong)end, 1)];
            Check(encode(buffer, end, out end));
            return Slice(buffer, 0, (int)(ulong)end);
        }

        /// <summary>The answer block to a goods query (ReturnGoodsInfo): texts in code page 936,
        /// amounts in hundredths (19.99 is 1999, truncated, never rounded).</summary>
        public static byte[] EncodeGoods(string text1 = null, string text2 = null, string text3 = null,
                                         decimal? value1 = null, decimal? value2 = null, decimal? value3 = null)
        {
            using (var t = new Texts())
            {
                var answer = new Native.GoodsAnswer
                {
                    Text1 = t.Of(text1, "text1"), Text2 = t.Of(text2, "text2"), Text3 = t.Of(text3, "text3"),
                    Value1 = t.Of(value1, "value1"), Value2 = t.Of(value2, "value2"), Value3 = t.Of(value3, "value3"),
                };
                return Encode((byte[] b, UIntPtr c, out UIntPtr e) => Native.rl_encode_goods(b, c, UIntPtr.Zero, ref answer, out e));
            }
        }

        /// <summary>The goods answer block of the third layout (ReturnGoodsInfo3).</summary>
        public static byte[] EncodeGoods3(string text1 = null, string text2 = null, string text3 = null, string text4 = null,
                                          string text5 = null, decimal? value1 = null, decimal? value2 = null,
                                          decimal? value3 = null, decimal? value4 = null, int extra = 0)
        {
            using (var t = new Texts())
            {
                var answer = new Native.GoodsAnswer3
                {
                    Text1 = t.Of(text1, "text1"), Text2 = t.Of(text2, "text2"), Text3 = t.Of(text3, "text3"),
                    Text4 = t.Of(text4, "text4"), Text5 = t.Of(text5, "text5"), Value1 = t.Of(value1, "value1"),
                    Value2 = t.Of(value2, "value2"), Value3 = t.Of(value3, "value3"), Value4 = t.Of(value4, "value4"),
                    Extra = extra,
                };
                return Encode((byte[] b, UIntPtr c, out UIntPtr e) => Native.rl_encode_goods3(b, c, UIntPtr.Zero, ref answer, out e));
            }
        }

        /// <summary>The answer block to a lot query (ReturnLotInfo2).</summary>
        public static byte[] EncodeLot(string text1 = null, string text2 = null, string text3 = null, decimal? value1 = null)
        {
            using (var t = new Texts())
            {
                var answer = new Native.LotAnswer
                {
                    Text1 = t.Of(text1, "text1"), Text2 = t.Of(text2, "text2"), Text3 = t.Of(text3, "text3"),
                    Value1 = t.Of(value1, "value1"),
                };
                return Encode((byte[] b, UIntPtr c, out UIntPtr e) => Native.rl_encode_lot(b, c, UIntPtr.Zero, ref answer, out e));
            }
        }

        // ---- Frames and codes ------------------------------------------------------------

        /// <summary>The kind of a received frame, as CheckData gives it.</summary>
        public static FrameKind CheckFrame(byte[] frame)
        {
            if (frame == null) throw new ArgumentNullException("frame");
            int kind;
            Check(Native.rl_check_frame(Padded(frame), (UIntPtr)frame.Length, out kind));
            return new FrameKind { Kind = kind, Text = Native.Utf8(Native.rl_frame_text(kind)) };
        }

        /// <summary>The open code FD FC FF (GetOpenCode).</summary>
        public static byte[] OpenCode()
        {
            var code = new byte[Native.CodeSize];
            Check(Native.rl_open_code(code, (UIntPtr)code.Length));
            return code;
        }

        /// <summary>The close code FD FC 00 (GetCloseCode).</summary>
        public static byte[] CloseCode()
        {
            var code = new byte[Native.CodeSize];
            Check(Native.rl_close_code(code, (UIntPtr)code.Length));
            return code;
        }
    }
}
