// The reference session of tests/examples/session_reference.c through the
// SDK's C# declarations (RetailLink.cs): the same steps, the same
// transcript on standard output. Then checks of what the transcript does
// not show (the texts in code page 936, the byte-array answers), reported
// on standard error as "N passed, M failed".
//
//     RETAILLINK_DEVICE=virtual:DIR mono Session.exe EXAMPLES
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text;
using RetailLink.Interop;

static class Session
{
    static string folder;
    static readonly HashSet<string> seen = new HashSet<string>();
    static readonly StringBuilder output = new StringBuilder();

    static void Line(string text) { output.Append(text).Append('\n'); }

    static string Hex(byte[] data, int count)
    {
        var s = new StringBuilder();
        for (int i = 0; i < count; ++i) s.Append(data[i].ToString("x2"));
        return s.ToString();
    }

    static string Hex(byte[] data) { return Hex(data, data.Length); }

    static void HexLine(string label, byte[] data) { Line("  " + label + " " + Hex(data)); }

    static uint Fnv1a(byte[] data)
    {
        uint h = 2166136261;
        foreach (byte b in data) h = unchecked((h ^ b) * 16777619);
        return h;
    }

    static string PathOf(string name) { return folder + "/" + name; }

    static void EndStep()
    {
        string trace = PathOf("trace");
        if (File.Exists(trace))
        {
            foreach (string line in File.ReadAllLines(trace)) Line("  trace " + line);
            File.WriteAllText(trace, "");
        }
        string received = PathOf("received");
        if (!Directory.Exists(received)) return;
        string[] names = Directory.GetFiles(received).Select(Path.GetFileName).ToArray();
        Array.Sort(names, StringComparer.Ordinal);
        foreach (string name in names)
        {
            if (!seen.Add(name)) continue;
            byte[] data = File.ReadAllBytes(Path.Combine(received, name));
            Line("  received " + name + " " + data.Length + " " + Fnv1a(data).ToString("x8"));
        }
    }

    static void Step(string text) { Line(text); EndStep(); }

    static void Push(params byte[][] reports)
    {
        using (var input = new StreamWriter(PathOf("input"), true, Encoding.ASCII))
        {
            foreach (byte[] report in reports) input.Write(Hex(report) + "\n");
        }
    }

    static void SetFile(string name, string content)
    {
        if (content == null) File.Delete(PathOf(name));
        else File.WriteAllText(PathOf(name), content);
    }

    static byte[] Bytes(params int[] values) { return values.Select(v => (byte)v).ToArray(); }

    static byte[] Concat(params byte[][] parts) { return parts.SelectMany(p => p).ToArray(); }

    static byte[] Ascii(string s) { return Encoding.ASCII.GetBytes(s); }

    static readonly byte[] Sample = Concat(
        Bytes(0x01, 0x35, 0x00, 0x31, 0x01, 0x04, 0x0a, 0x02, 0x05, 0x07, 0x00, 0x00, 0x07, 0x26,
              0x12, 0x05, 0x10, 0x30, 0x00, 0x00, 0x00, 0x01, 0x5d, 0x00, 0x00, 0x01, 0xb4),
        Ascii("1001Apple GalakgL2301scale 1"));

    static byte[] TrimZeros(byte[] buffer)
    {
        int n = buffer.Length;
        while (n > 0 && buffer[n - 1] == 0) --n;
        return buffer.Take(n).ToArray();
    }

    static void Listened(string label, int rc, byte[] buffer)
    {
        Line(label + " = " + rc);
        if (rc >= 0) HexLine("buffer", TrimZeros(buffer));
        EndStep();
    }

    delegate byte[][] TransactionDecoder(byte[] record, int layout, out byte[] head);

    static void Transaction(string name, TransactionDecoder decode, byte[] record, int layout)
    {
        byte[] head;
        byte[][] fields = decode(record, layout, out head);
        Line(name + " layout " + layout + " = 0");
        HexLine("head", head);
        HexLine("text", RetailLinkText.Join(fields));
        EndStep();
    }

    static void Query(byte[] record)
    {
        byte[] head;
        int result;
        byte[][] fields = RetailLinkText.AnalyseQueryData(record, out head, out result);
        Line("AnalyseQueryData kind " + record[5] + " = " + result);
        HexLine("head", head);
        if (fields != null) HexLine("text", RetailLinkText.Join(fields));
        EndStep();
    }

    static void Answer(string name, int offset, int end, byte[] buffer)
    {
        Line(name + " " + offset + " = " + end);
        HexLine("block", buffer.Skip(offset).Take(end - offset).ToArray());
        EndStep();
    }

    static void Run(string examples)
    {
        foreach (string name in new[] { "goods.txt", "goods-k8.txt", "base.txt", "bill.txt" })
        {
            File.Copy(Path.Combine(examples, name), PathOf(name), true);
        }
        File.WriteAllBytes(PathOf("file.bin"), Enumerable.Range(0, 130).Select(i => (byte)i).ToArray());
        File.WriteAllBytes(PathOf("empty.bin"), new byte[0]);
        string path = PathOf("file.bin"), missing = PathOf("missing.bin"), empty = PathOf("empty.bin");
        string goods = PathOf("goods.txt"), goodsK8 = PathOf("goods-k8.txt");
        EndStep();

        // Connection and command reports.
        Step("test = " + Hex(RetailLinkText.ZeroEnded(RetailLinkDll.Test())));
        Step("AttemptConnection = " + RetailLinkDll.AttemptConnection());
        Step("DownloadDATA 1000 6 = " + RetailLinkDll.DownloadDATA(1000, 6));
        Step("DownloadDATA2 0 7 = " + RetailLinkDll.DownloadDATA2(0, 7));
        Step("DownloadDATABILL 5 = " + RetailLinkDll.DownloadDATABILL(5));
        Step("DownloadDATAMACHINE 6 = " + RetailLinkDll.DownloadDATAMACHINE(6));
        Step("DownloadDATACOMPANY 7 = " + RetailLinkDll.DownloadDATACOMPANY(7));
        Step("DownloadCMD file.bin 9 = " + RetailLinkDll.DownloadCMD(path, 9));
        Step("ItemDownloadCMD file.bin = " + RetailLinkDll.ItemDownloadCMD(path));
        Step("FIREDownloadCMD missing.bin = " + RetailLinkDll.FIREDownloadCMD(missing));
        Step("IndexDownloadCMD empty.bin = " + RetailLinkDll.IndexDownloadCMD(empty));
        Step("LotDownloadCMD file.bin = " + RetailLinkDll.LotDownloadCMD(path));
        Step("BillDataDownloadCMD file.bin = " + RetailLinkDll.BillDataDownloadCMD(path));
        Step("UploadCMD 3 = " + RetailLinkDll.UploadCMD(3));
        Step("ItemUploadCMD = " + RetailLinkDll.ItemUploadCMD());

        // Transfer.
        Step("DownloadCMD file.bin 9 = " + RetailLinkDll.DownloadCMD(path, 9));
        Step("Transferfile file.bin = " + RetailLinkDll.Transferfile(path));
        Step("Transferfile (empty path) = " + RetailLinkDll.Transferfile(""));
        Step("Transferfile missing.bin = " + RetailLinkDll.Transferfile(missing));
        byte[] block = Enumerable.Range(0, 70).Select(i => (byte)(i * 3)).ToArray();
        Step("TransmitToDevice 70 = " + RetailLinkDll.TransmitToDevice(block, (uint)block.Length));
        Step("TransmitToDevice2 3 = " + RetailLinkDll.TransmitToDevice2(block.Skip(1).Take(3).ToArray(), 3));

        // Listeners.
        var buffer = new byte[RetailLinkDll.ListenerBufferSize];
        Push(Sample);
        Listened("ListenerUSBCMD", RetailLinkDll.ListenerUSBCMD(buffer), buffer);
        buffer = new byte[RetailLinkDll.ListenerBufferSize];
        Push(Sample);
        Listened("Listener3t", RetailLinkDll.Listener3t(buffer), buffer);
        var pos = new byte[RetailLinkDll.ListenerPosBufferSize];
        Push(Concat(Bytes(0x01, 59), Enumerable.Range(0x10, 58).Select(i => (byte)i).ToArray(), Bytes(0xF0)),
             Concat(Bytes(0x01, 59), Enumerable.Range(0x60, 58).Select(i => (byte)i).ToArray(), Bytes(0xF0)),
             Concat(Bytes(0x01, 10), Enumerable.Range(0xA0, 10).Select(i => (byte)i).ToArray()));
        Listened("ListenerPOS 40", RetailLinkDll.ListenerPOS(pos, 40), pos);
        buffer = new byte[RetailLinkDll.ListenerBufferSize];
        Listened("Listener2", RetailLinkDll.Listener2(buffer), buffer);
        Push(Sample);
        buffer = new byte[RetailLinkDll.ListenerBufferSize];
        Listened("Listener2", RetailLinkDll.Listener2(buffer), buffer);

        // Decoders: first the record Listener2 read.
        Transaction("AnalyseData2", RetailLinkText.AnalyseData2, buffer, 1);
        Transaction("AnalyseData2", RetailLinkText.AnalyseData2, Concat(
            Bytes(0x01, 0x2A, 0x00, 0x35, 0xA7, 0x05, 0x04, 0x03, 0x02, 0x04, 0x00, 0x12, 0x34, 0x17,
                  0x07, 0x13, 0x09, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0x9C, 0x00, 0x00, 0x30, 0x39),
            Ascii("GOODS4711a\tbKGno\u0001e")), 1);
        Transaction("AnalyseData2", RetailLinkText.AnalyseData2, Concat(
            Bytes(0x01, 0x2A, 0x22, 0x00, 0x00, 0x03, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05,
                  0x21, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00, 0x00, 0x64, 0xFF, 0xFF, 0xFF, 0xFF),
            Ascii("ABZ")), 0);
        byte[] k8 = Concat(
            Bytes(0x01, 0x2A, 0x00, 0x42, 0x03, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x09, 0x01, 0x00,
                  0x00, 0x07, 0x21, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x96,
                  0xFF, 0xFF, 0xFF, 0x38),
            Ascii("T1T2HEAD\tTAILE"));
        Transaction("AnalyseDataK8", RetailLinkText.AnalyseDataK8, k8, 1);
        Transaction("AnalyseDataT4", RetailLinkText.AnalyseDataT4, k8, 1);
        byte[] r525 = Concat(Bytes(0x01, 0x20, 0x00, 0x10, 20, 0xA3, 20, 0x00, 0x00, 0x05, 0xDC, 0x01, 0x02),
                             Ascii("AB\0CD\0E"), new byte[6], Ascii("TAIL"), Bytes(0x55, 0x66));
        Line("AnalyseData525 32 = 0");
        HexLine("text", RetailLinkText.Join(RetailLinkText.AnalyseData525(r525, 32)));
        EndStep();
        byte[] query = Bytes(0x01, 0x07, 0x05, 0x00, 0x09);
        Query(Concat(query, Bytes(0x01, 0x03)));
        Query(Concat(query, Bytes(16, 0x03, 0x2A, 50, 2, 1),
                     Enumerable.Range(0, 50).Select(i => (byte)('A' + i % 26)).ToArray(), Ascii("BCD")));
        Query(Concat(query, Bytes(0x02, 0x06, 0x21, 3, 0x41, 0x00, 0x42)));
        Query(Concat(query, Bytes(0x07)));

        // Answers, then one sent.
        var answers = new byte[128];
        Answer("ReturnGoodsInfo", 4, RetailLinkDll.ReturnGoodsInfo(answers, 4, "ABC", "", "XY", "", "19.99", ""), answers);
        Answer("ReturnGoodsInfo3", 0, RetailLinkDll.ReturnGoodsInfo3(answers, 0, "N", "", "A", "B", "Q", "4", "1.15", "-2.5", "1e2", 300), answers);
        int end = RetailLinkDll.ReturnLotInfo2(answers, 0, "L1", "", "X", "1.5");
        Answer("ReturnLotInfo2", 0, end, answers);
        Step("TransmitToDevice " + end + " = " + RetailLinkDll.TransmitToDevice(answers, (uint)end));

        // Frames and codes.
        byte[][] frames = {
            Bytes(0x01, 0x00, 0x03), Bytes(0x00, 0x00, 0x93), Bytes(0xFD, 0xFC, 0xFF), Bytes(0xFD, 0xFC, 0x02),
            Bytes(0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00, 0x07), Bytes(0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00, 0x08),
            Bytes(0xFD, 0xFA) };
        for (int i = 0; i < frames.Length; ++i) Line("CheckData " + i + " = " + RetailLinkDll.CheckData(frames[i], frames[i].Length));
        var code = new byte[RetailLinkDll.CodeSize];
        RetailLinkDll.GetOpenCode(code);
        HexLine("GetOpenCode", code);
        RetailLinkDll.GetCloseCode(code);
        HexLine("GetCloseCode", code);
        EndStep();

        // Imports.
        Step("ImportText2 goods.txt = " + RetailLinkDll.ImportText2(goods, 1, "\t"));
        Step("ImportTextCMD goods.txt 1 4 5 = " + RetailLinkDll.ImportTextCMD(goods, 1, "\t", 1, 4, 5));
        Step("ImportTextCMDi goods.txt 1 4 5 = " + RetailLinkDll.ImportTextCMDi(goods, 0, "\t", 1, 4, 5));
        Step("ImportTextCMDK8 goods-k8.txt 1 4 = " + RetailLinkDll.ImportTextCMDK8(goodsK8, 1, "\t", 1, 4));
        Step("ImportTextCMDT4 goods-k8.txt 1 4 = " + RetailLinkDll.ImportTextCMDT4(goodsK8, 1, "\t", 1, 4));
        Step("ImportTextBase base.txt 7 = " + RetailLinkDll.ImportTextBase(PathOf("base.txt"), 1, ",", 7));
        Step("ImportTextBill bill.txt 6 3 = " + RetailLinkDll.ImportTextBill(PathOf("bill.txt"), 1, ",", 6, 3));
        Step("ImportText2 missing.bin = " + RetailLinkDll.ImportText2(missing, 1, "\t"));

        // No device attached, then one that does not open.
        SetFile("attached", "0");
        Step("ImportText2 goods.txt (no device) = " + RetailLinkDll.ImportText2(goods, 1, "\t"));
        Step("AttemptConnection (no device) = " + RetailLinkDll.AttemptConnection());
        SetFile("attached", null);
        SetFile("open-status", "1");
        Step("AttemptConnection (open fails) = " + RetailLinkDll.AttemptConnection());
        SetFile("open-status", null);
        Step("AttemptConnection = " + RetailLinkDll.AttemptConnection());
        Step("USB_Close = " + RetailLinkDll.USB_Close());
        Step("USB_Close = " + RetailLinkDll.USB_Close());
    }

    static int passed, failed;

    static void Check(string what, bool good)
    {
        if (good) ++passed;
        else
        {
            ++failed;
            Console.Error.WriteLine("FAILED: " + what);
        }
    }

    // What the transcript does not show.
    static void Checks()
    {
        Check("Test() decoded from code page 936", RetailLinkText.Test() == "\u6d4b\u8bd5\u6210\u529f");

        string name = "\u82f9\u679c";  // two characters, four bytes in code page 936
        byte[] cp936 = RetailLinkText.Cp936.GetBytes(name);
        Check("code page 936 gives two bytes a character", cp936.Length == 4);
        var fromBytes = new byte[64];
        int end = RetailLinkDll.ReturnLotInfo2(fromBytes, 0, RetailLinkText.Bytes(name), null, RetailLinkText.Bytes("X"), RetailLinkText.Bytes("1.5"));
        Check("ReturnLotInfo2 with byte arrays", end == 12 && Hex(fromBytes, end) == "0100000096" + Hex(cp936) + "090958");
        var fromStrings = new byte[64];
        int stringEnd = RetailLinkDll.ReturnGoodsInfo(fromStrings, 0, "ABC", "", "XY", "", "19.99", "");
        var fromArrays = new byte[64];
        int arrayEnd = RetailLinkDll.ReturnGoodsInfo(fromArrays, 0, RetailLinkText.Bytes("ABC"), RetailLinkText.Bytes(""),
                                                  RetailLinkText.Bytes("XY"), null, RetailLinkText.Bytes("19.99"), null);
        Check("ReturnGoodsInfo with byte arrays as with strings", stringEnd == 23 && arrayEnd == 23 && Hex(fromStrings, 23) == Hex(fromArrays, 23));
        var three = new byte[64];
        int threeEnd = RetailLinkDll.ReturnGoodsInfo3(three, 0, null, null, null, RetailLinkText.Bytes("B"), null, null, null, null, null, 0);
        Check("ReturnGoodsInfo3 with byte arrays", threeEnd == 25 && Hex(three, 25) == "0000040000" + new string('0', 32) + "20074200");
        bool refused = false;
        try { RetailLinkText.Bytes("A\0B"); } catch (ArgumentException) { refused = true; }
        Check("a text with a zero byte is refused", refused);

        // Decoded fields as text, and the query's zero bytes.
        byte[] record = Concat(Bytes(0x01, 0x2A, 0x00, 0x35, 0x01, cp936.Length, 0, 0, 0, 0, 0, 0, 0x07),
                               new byte[14], cp936);
        byte[] head;
        string[] fields = RetailLinkText.Strings(RetailLinkText.AnalyseData2(record, 1, out head));
        Check("AnalyseData2 text 1 from code page 936", fields.Length == 11 && fields[0] == name && fields[2] == "\u0001\u0001");
        int result;
        byte[][] query = RetailLinkText.AnalyseQueryData(Bytes(0x01, 0x07, 0x05, 0x00, 0x09, 0x02, 0x06, 0x21, 3, 0x41, 0x00, 0x42), out head, out result);
        Check("AnalyseQueryData keeps the zero byte of text 1", result == 4 && query.Length == 10 && Hex(query[0]) == "410042" && Encoding.ASCII.GetString(query[3]) == "2" && Encoding.ASCII.GetString(query[4]) == "33");
        query = RetailLinkText.AnalyseQueryData(Bytes(0x01, 0x07, 0x05, 0x00, 0x09, 0x07), out head, out result);
        Check("AnalyseQueryData of an unknown kind", query == null && result == -2 && Hex(head) == "01070509");
    }

    static int Main(string[] args)
    {
        string device = Environment.GetEnvironmentVariable("RETAILLINK_DEVICE");
        if (args.Length != 1 || device == null || !device.StartsWith("virtual:"))
        {
            Console.Error.WriteLine("usage: RETAILLINK_DEVICE=virtual:DIR mono Session.exe EXAMPLES");
            return 2;
        }
        folder = device.Substring("virtual:".Length);
        Run(args[0]);
        var stdout = Console.OpenStandardOutput();
        byte[] transcript = Encoding.ASCII.GetBytes(output.ToString());
        stdout.Write(transcript, 0, transcript.Length);
        stdout.Flush();
        Checks();
        Console.Error.WriteLine("csharp: " + passed + " passed, " + failed + " failed");
        return failed == 0 ? 0 : 1;
    }
}
