// The RetailLink library's tests, run by a small runner of its own (no
// test framework is at hand offline): every public method that is marked
// [Test] below runs on a virtual device folder of its own, and the runner
// prints "ok: NAME" or "FAILED: NAME: why" for each and, last,
// "csharp library: N passed, M failed".
//
//     mono RetailLink.Tests.exe EXAMPLES     (libretaillink_host.so where Mono finds it)
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Text;
using System.Threading;
using RetailLink;

[AttributeUsage(AttributeTargets.Method)]
sealed class TestAttribute : Attribute { }

sealed class Failure : Exception
{
    public Failure(string what) : base(what) { }
}

/// <summary>An IProgress that hears every step at once, on the calling thread.</summary>
sealed class Steps : IProgress<OperationProgress>
{
    public readonly List<OperationProgress> All = new List<OperationProgress>();
    public Action<OperationProgress> Also;

    public void Report(OperationProgress value)
    {
        All.Add(value);
        if (Also != null) Also(value);
    }
}

static class Check
{
    public static void That(bool condition, string what)
    {
        if (!condition) throw new Failure(what);
    }

    public static void Equal<T>(T expected, T got, string what)
    {
        if (!EqualityComparer<T>.Default.Equals(expected, got))
            throw new Failure(what + ": expected " + expected + ", got " + got);
    }

    public static void Bytes(byte[] expected, byte[] got, string what)
    {
        if (!expected.SequenceEqual(got))
            throw new Failure(what + ": expected " + Hex(expected) + ", got " + Hex(got));
    }

    public static string Hex(byte[] data)
    {
        return string.Concat(data.Select(b => b.ToString("x2")));
    }

    public static byte[] FromHex(string hex)
    {
        hex = hex.Replace(" ", "");
        var data = new byte[hex.Length / 2];
        for (int i = 0; i < data.Length; ++i) data[i] = Convert.ToByte(hex.Substring(2 * i, 2), 16);
        return data;
    }

    public static TException Throws<TException>(Action action, string what) where TException : Exception
    {
        try
        {
            action();
        }
        catch (TException e)
        {
            return e;
        }
        catch (Exception e)
        {
            throw new Failure(what + ": expected " + typeof(TException).Name + ", got " + e.GetType().Name + ": " + e.Message);
        }
        throw new Failure(what + ": expected " + typeof(TException).Name + ", nothing was thrown");
    }
}

static class Tests
{
    public static string Examples;
    public static string Work;

    static readonly byte[] Sale = Check.FromHex("003101040a0205070000072612051030000000015d000001b4313030314170706c652047"
                                                + "616c616b674c323330317363616c652031");

    static VirtualDevice Fresh(string name = "till")
    {
        return new VirtualDevice(Path.Combine(Work, name));
    }

    static string Report(params int[] head)
    {
        var bytes = new byte[61];
        for (int i = 0; i < head.Length; ++i) bytes[i] = (byte)head[i];
        return "out " + Check.Hex(bytes);
    }

    static List<string> Sent(VirtualDevice v)
    {
        return v.Trace().Skip(2).ToList();
    }

    static string Example(string name, string folder = "lists")
    {
        string dir = Path.Combine(Work, folder);
        Directory.CreateDirectory(dir);
        string path = Path.Combine(dir, name);
        File.Copy(Path.Combine(Examples, name), path, true);
        return path;
    }

    [Test]
    public static void ADeviceOpensAndIsDisposedOnce()
    {
        VirtualDevice v = Fresh();
        var till = new Device(v.Name);
        Check.Equal(v.Name, till.Name, "its name");
        Check.That(till.IsConnected, "open");
        till.Dispose();
        till.Dispose();
        Check.That(!till.IsConnected, "closed");
        Check.That(v.Trace().SequenceEqual(new[] { "count 1", "open 0", "close 0" }), "the trace: " + string.Join(",", v.Trace()));
        Check.Throws<ObjectDisposedException>(() => till.Connect(), "a closed device");
    }

    [Test]
    public static void ADeviceMadeWithoutConnectingOpensWhenAsked()
    {
        VirtualDevice v = Fresh();
        v.SetAttached(0);
        using (var till = new Device(v.Name, null, false))
        {
            Check.That(!till.IsConnected && v.Trace().Count == 0, "not opened");
            Check.Throws<NoDeviceException>(() => till.Connect(), "not plugged in yet");
            v.SetAttached(1);
            till.Connect();
            Check.That(till.IsConnected, "opened");
        }
    }

    [Test]
    public static void TheTraceIsTheOneNamedOrNone()
    {
        VirtualDevice v = Fresh();
        string elsewhere = Path.Combine(Work, "link.trace");
        using (new Device(v.Name, elsewhere)) { }
        Check.Equal(3, File.ReadAllLines(elsewhere).Length, "lines in the named trace");
        using (new Device(v.Name, "")) { }
        Check.Equal(0, v.Trace().Count, "no trace");
    }

    [Test]
    public static void ADeviceThatCannotBeOpenedSaysWhy()
    {
        VirtualDevice v = Fresh();
        v.SetAttached(0);
        var none = Check.Throws<NoDeviceException>(() => new Device(v.Name), "none attached");
        Check.Equal(Status.NoDevice, none.Status, "its status");
        Check.That(none.StatusText.Length > 0 && none.Reason.Contains(v.Folder), "its words: " + none.Reason);
        Check.Equal(none.Reason, none.Message, "the message is the reason");
        v.SetAttached(2);
        Check.Throws<SeveralDevicesException>(() => new Device(v.Name), "two attached");
        v.SetAttached(1);
        v.SetOpenStatus(5);
        var failed = Check.Throws<OpenFailedException>(() => new Device(v.Name), "status 5");
        Check.That(failed.Reason.Contains("status 5"), failed.Reason);
        Check.Throws<BadInputException>(() => new Device("serial:42"), "a name the library does not know");
    }

    [Test]
    public static void AVirtualBusListsItsDevicesAndOpensOneBySerial()
    {
        string bus = Path.Combine(Work, "bus");
        var one = new VirtualDevice(Path.Combine(bus, "till-1"));
        one.SetSerial("A-100");
        var two = new VirtualDevice(Path.Combine(bus, "till-2"));
        two.SetSerial("A-200");
        two.SetOpenStatus(1);
        IReadOnlyList<DeviceInfo> listed = Device.List("virtual:" + bus);
        Check.Equal(2, listed.Count, "devices");
        Check.Equal("A-100", listed[0].Serial, "the first's serial");
        Check.That(listed[0].CanOpen && !listed[1].CanOpen, "which can open");
        Check.Equal(0x10C4, listed[0].VendorId, "vendor");
        using (var till = new Device("virtual:serial=A-100@" + bus))
            Check.Equal(one.Name, till.Name, "opened by serial");
        Check.Throws<BadInputException>(() => Device.List("usb"), "a bus the library does not know");
    }

    [Test]
    public static void ResetGivesBackADeviceThatDoesWhatAFreshOneDoes()
    {
        VirtualDevice v = Fresh("bus-of-one/till");
        v.SetSerial("A-100");
        string data = Path.Combine(Work, "data.bin");
        File.WriteAllBytes(data, new byte[70]);
        using (var till = new Device(v.Name)) till.SendFile(data, 9);
        v.SetAttached(0);
        v.SetOpenStatus(5);
        v.SetInputLength(70);
        v.SetTakes(0);
        v.Feed(Sale);
        v.PushFailure();
        Check.That(v.Received().Count == 1 && v.PendingInput().Count > 0, "set up");
        v.Reset();
        Check.That(v.Trace().Count == 0 && v.Received().Count == 0 && v.PendingInput().Count == 0, "emptied");
        Check.Equal(61, v.InputLength, "the input length");
        Check.That(!new[] { "attached", "open-status", "input-length", "input", "takes", "errors" }.Any(f => File.Exists(v.PathOf(f))),
                   "no setting is left");
        using (var till = new Device("virtual:serial=A-100@" + Path.Combine(Work, "bus-of-one")))
        {
            Check.That(till.SendBlock(new byte[70]).Complete, "every report taken");
            Check.Throws<RecordTimeoutException>(() => till.Listen(Listener.Two, TimeSpan.Zero), "no input");
        }
    }

    [Test]
    public static void CommandReportsAndTransfers()
    {
        VirtualDevice v = Fresh();
        string blob = Path.Combine(Work, "blob.bin");
        File.WriteAllBytes(blob, Enumerable.Range(0, 5000).Select(i => (byte)(i * 7 % 251)).ToArray());
        using (var till = new Device(v.Name))
        {
            Transfer t = till.DownloadData(1000, 6);
            Check.That(t.Reports == 1 && t.Complete, "one report");
            Check.That(Sent(v).SequenceEqual(new[] { Report(4, 6, 0, 0, 3, 0xE8), "sleep 200" }), "DownloadDATA's report");
            v.ClearTrace();
            Check.Equal(3UL, till.AnnounceFile(blob, 9).Reports, "three announcements");
            Check.Equal(3UL, till.Upload(3).Reports, "three upload commands");
            Transfer block = till.SendBlock(Encoding.ASCII.GetBytes("an answer block"));
            Check.Equal(15UL, block.Bytes, "the block's bytes");
            Transfer file = till.TransferFile(blob);
            Check.That(file.Bytes == 5000 && file.Complete, "the file sent");
            Transfer sent = till.SendFile(blob, 9);
            Check.Equal(3UL + 70 + 16, sent.Reports, "announced and sent");
            List<ReceivedFile> received = v.Received();
            Check.Equal(9, received[received.Count - 1].Code, "its code");
            Check.Bytes(File.ReadAllBytes(blob), received[received.Count - 1].Data, "what the device got");
        }
    }

    [Test]
    public static void FailuresOfTransfersAreTheirKinds()
    {
        VirtualDevice v = Fresh();
        string empty = Path.Combine(Work, "empty.bin");
        File.WriteAllBytes(empty, new byte[0]);
        string missing = Path.Combine(Work, "none.bin");
        using (var till = new Device(v.Name))
        {
            Check.Throws<BadInputException>(() => till.DownloadData(0, 6), "length 0");
            var e = Check.Throws<RetailLinkFileException>(() => till.SendFile(missing, 9), "a file that is not there");
            Check.That(e.Reason.StartsWith(missing) && e.Reason.EndsWith("no such file"), e.Reason);
            Check.Equal(missing, e.FileName, "the file named");
            Check.Throws<BadInputException>(() => till.AnnounceFile(empty, 9), "an empty file");
            Check.Throws<RetailLinkFileException>(() => till.TransferFile(Work), "a folder");
            Check.Equal(0, Sent(v).Count, "nothing sent");
        }
    }

    static string Taken(Transfer t)
    {
        return t.Reports + "/" + t.ReportsTotal + " reports, " + t.Bytes + "/" + t.BytesTotal + " bytes" + (t.Partial ? ", partial" : "");
    }

    [Test]
    public static void AReportTheDeviceDoesNotTakeEndsTheCallThere()
    {
        string blob = Path.Combine(Work, "blob.bin");
        File.WriteAllBytes(blob, Enumerable.Range(0, 5000).Select(i => (byte)(i * 7 % 251)).ToArray());
        var cases = new[]
        {
            // A block of 200 bytes is four data reports; the third is not taken.
            new { Takes = 2, Call = (Action<Device>)(d => d.SendBlock(new byte[200])), Taken = "2/4 reports, 118/200 bytes, partial", Refused = "data report 3 of" },
            new { Takes = 1, Call = (Action<Device>)(d => d.Upload(3)), Taken = "1/3 reports, 0/0 bytes", Refused = "command report 2 of" },
            new { Takes = 0, Call = (Action<Device>)(d => d.DownloadData(10, 6)), Taken = "0/1 reports, 0/0 bytes", Refused = "command report 1 of" },
            // Three command reports, then the eleventh of the file's 86 data reports.
            new { Takes = 13, Call = (Action<Device>)(d => d.SendFile(blob, 9)), Taken = "13/89 reports, 590/5000 bytes, partial", Refused = "data report 11 of" },
            new { Takes = 40, Call = (Action<Device>)(d => d.TransferFile(blob)), Taken = "40/86 reports, 2360/5000 bytes, partial", Refused = "data report 41 of" },
        };
        foreach (var c in cases)
        {
            VirtualDevice v = Fresh("takes-" + c.Takes);
            using (var till = new Device(v.Name))
            {
                v.SetTakes(c.Takes);
                var e = Check.Throws<NotTakenException>(() => c.Call(till), "takes " + c.Takes);
                Check.Equal(Status.NotTaken, e.Status, "its status");
                Check.Equal(c.Taken, Taken(e.Transfer), "what the device took of takes " + c.Takes);
                Check.That(e.Reason.Contains("did not take " + c.Refused), e.Reason);
                List<string> trace = v.Trace();
                Check.That(trace[trace.Count - 1].StartsWith("out fail "), "the refused report is the last thing: " + trace[trace.Count - 1]);
                Check.Equal(c.Takes + 1, trace.Count(l => l.StartsWith("out ")), "reports sent, the refused one too");
            }
        }
    }

    [Test]
    public static void ACancelWhileSendingStopsBeforeTheNextReport()
    {
        VirtualDevice v = Fresh();
        string blob = Path.Combine(Work, "blob.bin");
        File.WriteAllBytes(blob, Enumerable.Range(0, 5000).Select(i => (byte)(i * 7 % 251)).ToArray());
        using (var stop = new CancellationTokenSource())
        using (var till = new Device(v.Name))
        {
            int sending = 0;
            var steps = new Steps { Also = s => { if (s.Phase == Phase.Sending && ++sending == 5) stop.Cancel(); } };
            var e = Check.Throws<CancelledException>(() => till.SendFile(blob, 9, steps, stop.Token), "cancelled");
            // The three command reports and five data reports, and not the pause ahead.
            Check.Equal("8/89 reports, 295/5000 bytes, partial", Taken(e.Transfer), "what the device took");
            Check.That(e.Message.Contains("cancelled while sending"), e.Message);
            List<string> trace = v.Trace();
            Check.Equal("sleep 500", trace[trace.Count - 6], "the pause before the data");
            Check.That(trace.Skip(trace.Count - 5).All(l => l.StartsWith("out 023b")), "five data reports last");
        }
    }

    [Test]
    public static void ProgressFollowsEveryStepWithThePacingAhead()
    {
        VirtualDevice v = Fresh();
        string blob = Path.Combine(Work, "blob.bin");
        File.WriteAllBytes(blob, new byte[5000]);
        var steps = new Steps();
        using (var till = new Device(v.Name))
            till.SendFile(blob, 9, steps);
        Check.Equal(Phase.Announcing, steps.All[0].Phase, "the first step");
        Check.Equal(TimeSpan.FromMilliseconds(1300), steps.All[0].PacingAhead, "the pauses ahead at the start");
        Check.Equal(TimeSpan.Zero, steps.All.Last().PacingAhead, "and at the end");
        OperationProgress lastSent = steps.All.Last(s => s.Phase == Phase.Sending);
        Check.That(lastSent.Done == 5000 && lastSent.Total == 5000 && lastSent.File == blob, "the bytes sent");
        Check.Equal(1.0, lastSent.Fraction, "its fraction");
    }

    [Test]
    public static void ACancelledTokenStopsTheCallBeforeAnythingIsSent()
    {
        VirtualDevice v = Fresh();
        using (var stop = new CancellationTokenSource())
        using (var till = new Device(v.Name))
        {
            stop.Cancel();
            Check.Throws<OperationCanceledException>(() => till.Upload(3, null, stop.Token), "cancelled before");
            Check.Equal(0, Sent(v).Count, "nothing sent");
        }
    }

    [Test]
    public static void AnExceptionOfProgressIsThrownOnceTheCallReturns()
    {
        VirtualDevice v = Fresh();
        int calls = 0;
        var steps = new Steps { Also = s => { ++calls; throw new InvalidOperationException("the window is gone"); } };
        using (var till = new Device(v.Name))
        {
            var e = Check.Throws<InvalidOperationException>(() => till.Upload(3, steps), "progress threw");
            Check.Equal("the window is gone", e.Message, "its message");
        }
        Check.Equal(1, calls, "progress is not called again");
        // The call stopped at the stop point after the first report, not at its end.
        Check.Equal(1, v.Trace().Count(l => l.StartsWith("out ")), "one upload command of three");
    }

    [Test]
    public static void ACallBackIntoTheDeviceFromItsProgressFindsItBusy()
    {
        VirtualDevice v = Fresh();
        using (var till = new Device(v.Name))
        {
            Exception inner = null;
            var steps = new Steps();
            steps.Also = s =>
            {
                if (inner != null) return;
                try { till.Upload(3); } catch (Exception e) { inner = e; }
                try { till.Dispose(); } catch (BusyException) { }
            };
            till.Upload(3, steps);
            Check.That(inner is BusyException && ((BusyException)inner).Status == Status.Busy, "busy: " + inner);
            Check.That(till.IsConnected, "not closed under its call");
        }
    }

    [Test]
    public static void EachListenerReadsARecordAndAcknowledgesIt()
    {
        var cases = new[]
        {
            new { Listener = Listener.UsbCmd, Bytes = (int[])null },
            new { Listener = Listener.Two, Bytes = new[] { 2, 3, 11, 12 } },
            new { Listener = Listener.ThreeT, Bytes = new[] { 2, 3, 30, 31 } },
            new { Listener = Listener.Pos, Bytes = new[] { 2, 3, 40, 41 } },
        };
        foreach (var c in cases)
        {
            VirtualDevice v = Fresh(c.Listener.ToString());
            v.Feed(Sale);
            using (var till = new Device(v.Name))
            {
                Record r = till.Listen(c.Listener, null, 40);
                Check.Equal(2 + Sale.Length, r.Length, c.Listener + ": its length");
                List<string> acks = v.Trace().Where(l => l.StartsWith("out ")).ToList();
                if (c.Bytes == null)
                    Check.Equal(0, acks.Count, "no acknowledgement");
                else
                    Check.Equal(Report(2, 4, r.Buffer[c.Bytes[0]], r.Buffer[c.Bytes[1]], r.Buffer[c.Bytes[2]], r.Buffer[c.Bytes[3]]),
                                acks.Single(), c.Listener + ": its acknowledgement");
            }
        }
    }

    [Test]
    public static void NoRecordWithinTheTimeIsATimeout()
    {
        VirtualDevice v = Fresh();
        using (var till = new Device(v.Name))
        {
            var e = Check.Throws<RecordTimeoutException>(() => till.Listen(Listener.Two, TimeSpan.FromSeconds(3)), "nothing came");
            Check.Equal(Status.NoRecord, e.Status, "its status");
            Check.That(Sent(v).SequenceEqual(new[] { "in fail", "in fail", "in fail" }), "three reads: " + string.Join(",", Sent(v)));
            Check.Throws<ArgumentOutOfRangeException>(() => till.Listen(Listener.Pos, null, 1800), "a position outside the buffer");
        }
    }

    [Test]
    public static void ACancelEndsTheWaitBetweenTwoReads()
    {
        // Cancelled at the announcement of a read: that one and none after it is made.
        foreach (int[] c in new[] { new[] { 1, 0 }, new[] { 2, 1 }, new[] { 4, 3 } })
        {
            VirtualDevice v = Fresh("cancel-" + c[0]);
            using (var stop = new CancellationTokenSource())
            using (var till = new Device(v.Name))
            {
                v.ClearTrace();
                var steps = new Steps();
                steps.Also = s => { if (steps.All.Count == c[0]) stop.Cancel(); };
                var e = Check.Throws<CancelledException>(() => till.Listen(Listener.Two, TimeSpan.FromSeconds(5), 0, steps, stop.Token), "cancelled");
                Check.That(e is OperationCanceledException && e.Status == Status.Cancelled, "a cancellation");
                Check.Equal(c[1], v.Trace().Count(l => l == "in fail"), "reads when cancelled at announcement " + c[0]);
                Check.Equal(c[1], v.Trace().Count, "nothing but the reads");
            }
        }
    }

    [Test]
    public static void RecordsComeUntilNoneComes()
    {
        VirtualDevice v = Fresh();
        byte[] second = (byte[])Sale.Clone();
        second[10] = 8;
        v.Feed(Sale, second, Sale);
        using (var till = new Device(v.Name))
        {
            List<Transaction> sales = till.Records(Listener.Two, null, 2).Select(Codec.DecodeTransaction).ToList();
            Check.That(sales.Select(s => s.RecordNumber).SequenceEqual(new[] { 7, 8 }), "two records");
            Check.Equal(1, till.Records().Count(), "the rest");
            Check.Equal(0, till.Records().Count(), "none more");
        }
    }

    [Test]
    public static void ATransactionIsDecodedIntoItsTypes()
    {
        byte[] buffer = new byte[] { 1, (byte)Sale.Length }.Concat(Sale).ToArray();
        Transaction t = Codec.DecodeTransaction(buffer);
        Check.Equal("1001", t.Text1, "text 1");
        Check.Equal("Apple Gala", t.Text2, "text 2");
        Check.Equal(3.49m, t.Value1, "value 1");
        Check.Equal(4.36m, t.Value2, "value 2");
        Check.Equal(new DateTime(2026, 12, 5, 10, 30, 0), t.Date, "the date");
        Check.Equal(7, t.RecordNumber, "the record number");
        Check.Equal(0x31, t.Kind, "the kind");
        Check.Bytes(new byte[] { 0xFD, 0xFA, 0x31, 1 }, t.Head, "the head");
        Check.Equal(11, t.Fields.Length, "fields");
        Check.Equal("        3.49", Encoding.ASCII.GetString(t.Fields[6]), "value 1 as the decoder wrote it");
        buffer[13] = 0x1A;  // the year is no BCD: no date
        Transaction bad = Codec.DecodeTransaction(buffer);
        Check.That(bad.Date == null && bad.DateText.StartsWith("201a"), "no date: " + bad.DateText);
    }

    [Test]
    public static void K8And525RecordsAndQueries()
    {
        byte[][] texts = { Encoding.ASCII.GetBytes("1001"), Encoding.ASCII.GetBytes("Apple"), Encoding.ASCII.GetBytes("a\tb"),
                           new byte[0], new byte[0], new byte[0], Encoding.ASCII.GetBytes("head\ttail"), Encoding.ASCII.GetBytes("t8") };
        var k8 = new List<byte> { 1, 0, 0, 0x41, 3 };
        k8.AddRange(texts.Select(x => (byte)x.Length));
        k8.AddRange(new byte[] { 0, 0, 9, 0x26, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 150, 0xFF, 0xFF, 0xFF, 6 });
        foreach (byte[] x in texts) k8.AddRange(x);
        K8Transaction s = Codec.DecodeK8(k8.ToArray());
        Check.That(s.Text3 == "a\tb" && s.Text7 == "head" && s.Text7Tail == "tail" && s.Text8 == "t8", "texts");
        Check.That(s.Value1 == 1.50m && s.Value2 == -2.50m && s.RecordNumber == 9, "values");
        Check.Equal(new DateTime(2026, 1, 2, 3, 4, 5), s.Date, "the date");

        var r525 = new List<byte> { 1, 0, 0, 0x22, 30, 0xA3, 6, 0, 0, 5, 0xDC, 0, 12 };
        r525.AddRange(Encoding.ASCII.GetBytes("AB\0CD\0"));
        r525.AddRange(new byte[30 + 6 - r525.Count]);
        r525.AddRange(Encoding.ASCII.GetBytes("TAIL"));
        Transaction525 m = Codec.Decode525(r525.ToArray(), r525.Count + 2);
        Check.That(m.AreaText1 == "AB" && m.AreaText2 == "CD" && m.TailText == "TAIL", "525 texts");
        Check.That(m.Value == 1.50m && m.Number == 3 && m.Flag && m.RecordNumber == 12, "525 values");

        Query q = Codec.DecodeQuery(new byte[] { 0, 0, 5, 0, 9, 2, 6, 0x21, 4, 0x31, 0x30, 0x30, 0x31 });
        Check.That(q.Kind == 2 && q.Parameter == 0x21 && q.Text1 == "1001" && q.Date1 == null, "a goods query");
        Check.Bytes(new byte[] { 0, 0, 5, 9 }, q.Head, "its head");
        Check.Throws<BadInputException>(() => Codec.DecodeQuery(new byte[] { 1, 7, 5, 0, 9, 7, 3 }), "kind 7");
    }

    [Test]
    public static void AnswersAreTheDevicesBlocks()
    {
        Check.Bytes(Check.FromHex("0603 000007cf 00000000 00000000 41424320 0700 585900"),
                    Codec.EncodeGoods("ABC", null, "XY", 19.99m), "a goods answer");
        Check.Bytes(new byte[14], Codec.EncodeGoods(), "an empty one");
        Check.Bytes(Check.FromHex("01000000964c31090958"), Codec.EncodeLot("L1", "", "X", 1.5m), "a lot answer");
        Check.Bytes(Check.FromHex("020005022c 00000073 ffffff06 00002710 00000190 4e00 41200742 00 5100"),
                    Codec.EncodeGoods3("N", "", "A", "B", "Q", 1.15m, -2.5m, 100m, 4m, 300), "the third layout");
        Check.Bytes(Codec.Cp936.GetBytes("苹果"), Codec.EncodeLot("苹果").Skip(5).Take(4).ToArray(), "code page 936");
        Check.Throws<ArgumentException>(() => Codec.EncodeLot("\U0001F34E"), "a character code page 936 has not");
        Check.Throws<ArgumentException>(() => Codec.EncodeLot("a\0b"), "a zero character");
    }

    [Test]
    public static void FramesAndCodes()
    {
        FrameKind data = Codec.CheckFrame(Check.FromHex("FDFA000601000007"));
        Check.That(data.Kind == 65 && data.IsData && data.Text.Length > 0, "a data frame");
        Check.Equal(254, Codec.CheckFrame(Check.FromHex("FDFA000601000008")).Kind, "a bad sum");
        Check.Equal(245, Codec.CheckFrame(new byte[0]).Kind, "no frame");
        Check.Bytes(Check.FromHex("fdfcff"), Codec.OpenCode(), "the open code");
        Check.Bytes(Check.FromHex("fdfc00"), Codec.CloseCode(), "the close code");
    }

    [Test]
    public static void AnImportGivesItsFilesAndTheDeviceGetsThem()
    {
        var cases = new[]
        {
            new { Text = "goods.txt", Lines = 11UL, Letters = "GIL", Codes = new[] { 1, 4, 5 } },
            new { Text = "goods-k8.txt", Lines = 5UL, Letters = "GI", Codes = new[] { 1, 4 } },
            new { Text = "base.txt", Lines = 3UL, Letters = "D", Codes = new[] { 7 } },
            new { Text = "bill.txt", Lines = 5UL, Letters = "B", Codes = new[] { 6 } },
        };
        foreach (var c in cases)
        {
            VirtualDevice v = Fresh(c.Text);
            string path = Example(c.Text, c.Text + ".lists");
            var comma = new ImportOptions { Tag = 3 };
            var steps = new Steps();
            ImportResult result;
            using (var till = new Device(v.Name))
            {
                if (c.Text == "goods.txt") result = till.ImportGoods(path, null, steps);
                else if (c.Text == "goods-k8.txt") result = till.ImportGoodsK8(path);
                else if (c.Text == "base.txt") result = till.ImportBase(path, 7, comma);
                else result = till.ImportBill(path, 6, comma);
            }
            Check.Equal(c.Lines, result.Lines, c.Text + ": lines");
            Check.That(result.Sent, c.Text + ": sent");
            Check.Equal(c.Letters, new string(result.Files.Select(f => f.Letter).ToArray()), c.Text + ": its files");
            List<ReceivedFile> received = v.Received();
            for (int i = 0; i < result.Files.Count; ++i)
            {
                Check.Equal(path + c.Letters[i], result.Files[i].Name, "its name");
                Check.Equal(c.Codes[i], received[i].Code, "its code");
                Check.Bytes(File.ReadAllBytes(result.Files[i].Name), received[i].Data, c.Text + ": what the device got");
                Check.Equal((ulong)received[i].Data.Length, result.Files[i].Size, "its size");
            }
            if (c.Text == "goods.txt")
            {
                Check.Equal(Phase.Reading, steps.All[0].Phase, "the reading first");
                Check.Equal(null, steps.All[0].PacingAhead, "pacing not known while reading");
                Check.That(steps.All.Any(s => s.Phase == Phase.Building), "building");
                Check.Equal(TimeSpan.Zero, steps.All.Last().PacingAhead, "no pause left at the end");
            }
        }
    }

    [Test]
    public static void BuildingOnlyAndADeviceThatCannotBeOpenedForTheDownload()
    {
        VirtualDevice v = Fresh();
        string path = Example("goods.txt");
        using (var till = new Device(v.Name))
        {
            ImportResult built = till.ImportGoods(path, new ImportOptions { BuildOnly = true });
            Check.That(!built.Sent && built.Files.All(f => f.Size == (ulong)new FileInfo(f.Name).Length && f.Size > 0), "built, sized, not sent");
            v.SetAttached(0);
            var e = Check.Throws<NoDeviceException>(() => till.ImportGoods(path), "no device for the download");
            Check.That(e.Result != null && e.Result.Lines == 11 && !e.Result.Sent, "what it built");
            Check.Throws<RetailLinkFileException>(() => till.ImportGoods(Path.Combine(Work, "none.txt")), "no text file");
            Check.Throws<BadInputException>(() => till.ImportGoods(path, new ImportOptions { Codes = new[] { 1, 4 } }), "two codes for three files");
        }
    }

    [Test]
    public static void AReportTheDeviceDoesNotTakeStopsTheDownloadThere()
    {
        VirtualDevice v = Fresh();
        string path = Example("goods.txt");
        using (var till = new Device(v.Name))
        {
            // The goods file's three command reports and two of its ten data reports.
            v.SetTakes(5);
            var e = Check.Throws<NotTakenException>(() => till.ImportGoods(path), "the third data report not taken");
            Check.That(e.Reason.Contains("the files after it are not sent"), e.Reason);
            List<ImportFile> files = e.Result.Files.ToList();
            Check.That(!files[0].Sent, "the goods file not sent whole");
            Check.Equal("5/13 reports, 118/575 bytes, partial", Taken(files[0].Transfer), "what the device took of it");
            Check.That(files.Skip(1).All(f => !f.Sent && f.Transfer.Reports == 0 && !f.Transfer.Partial), "nothing of the others");
            Check.That(files.All(f => f.Size == (ulong)new FileInfo(f.Name).Length), "each built whole");
        }
    }

    // ---- The device's side of a whole exchange: its scenario --------------------

    static byte[] DaySale(int n)
    {
        byte[] head = { 0x00, 0x35, 0xA7, 5, 4, 3, 2, 4, 0, 0x00, (byte)n, 0x26, 0x12, 0x31, 0x18, 0x30, (byte)n,
                        0, 0, 4, 0xD2, 0, 0, 0, (byte)n };
        return head.Concat(Encoding.ASCII.GetBytes("GOODS4711a\tbKGno e")).ToArray();
    }

    static void UploadTheDay(VirtualDevice v)
    {
        using (var till = new Device(v.Name))
        {
            till.Upload(3);
            List<Transaction> sales = till.Records().Select(Codec.DecodeTransaction).ToList();
            Check.That(sales.Select(s => s.RecordNumber).SequenceEqual(new[] { 1, 2, 3, 4, 5 }), "five sales");
            Check.That(sales.All(s => s.Text1 == "GOODS" && s.Text2 == "4711" && s.Value1 == 12.34m), "the day's sales");
        }
        List<string> acks = v.Trace().Where(l => l.StartsWith("out 0204")).Select(l => l.Substring(4, 12)).ToList();
        Check.That(acks.SequenceEqual(Enumerable.Range(1, 5).Select(n => "0204003500" + n.ToString("x2"))),
                   "each sale acknowledged: " + string.Join(" ", acks));
        Check.Equal(0, v.PendingInput().Count, "nothing left to read");
        Check.Equal(0, v.Errors().Count, "no errors");
    }

    [Test]
    public static void AWholeEndOfDayUploadPlaysAgainstTheScenario()
    {
        VirtualDevice v = Fresh();
        var rules = new List<string> { Scenario.When("command 3").Queue(DaySale(1)) };
        for (int n = 1; n < 5; ++n) rules.Add(Scenario.When("ack " + n).Queue(DaySale(n + 1)));
        rules.Add(Scenario.When("ack 5").End());
        v.SetScenario(rules.ToArray());
        UploadTheDay(v);
        // The ready scenario plays the same day.
        v.Reset();
        v.Play(Path.Combine(Examples, "scenarios", "end-of-day-upload.scenario"));
        UploadTheDay(v);
        Check.Throws<ArgumentException>(() => v.SetScenario("when open then end\nwhen ack then end"), "two lines");
    }

    [Test]
    public static void AGoodsDownloadTheDeviceIsUnpluggedIn()
    {
        VirtualDevice v = Fresh();
        v.Play(Path.Combine(Examples, "scenarios", "goods-download-unplugged.scenario"));
        string path = Example("goods.txt");
        using (var till = new Device(v.Name))
        {
            Check.Throws<NotTakenException>(() => till.ImportGoods(path), "unplugged after the third data report");
            // Counted 0 until reads have waited out its 3 s.
            Check.Throws<NoDeviceException>(() => till.Connect(), "unplugged");
        }
        List<ReceivedFile> received = v.Received();
        Check.Equal(1, received.Count, "one file received");
        Check.Equal(1, received[0].Code, "the goods file's code");
        Check.Bytes(File.ReadAllBytes(path + "G").Take(177).ToArray(), received[0].Data, "its first 177 bytes");
    }

    [Test]
    public static void TheReadyGoodsQueryIsAnsweredAndTheSaleFollows()
    {
        VirtualDevice v = Fresh();
        v.Play(Path.Combine(Examples, "scenarios", "goods-query.scenario"));
        using (var till = new Device(v.Name))
        {
            Query query = Codec.DecodeQuery(till.Listen());
            Check.Equal("4711", query.Text1, "the goods asked for");
            Check.Equal(2, query.Kind, "a goods query");
            // Until the answer block has come, the device pushes nothing more.
            Check.Equal(0, till.Records(count: 1).Count(), "nothing before the answer");
            till.SendBlock(Codec.EncodeGoods(text1: query.Text1, text3: "GOODS", value1: 12.34m));
            Transaction sold = Codec.DecodeTransaction(till.Listen());
            Check.That(sold.Text1 == "GOODS" && sold.Text2 == "4711" && sold.Value1 == 12.34m, "the sale of the goods answered");
        }
        Check.Equal(0, v.Errors().Count, "no errors");
    }

    [Test]
    public static void TheReadyListenerStallIsWaitedOutByThePosListenerOnly()
    {
        string scenario = Path.Combine(Examples, "scenarios", "listener-stall.scenario");
        VirtualDevice v = Fresh();
        v.Play(scenario);
        using (var till = new Device(v.Name))
        {
            Record record = till.Listen(Listener.Pos, position: 10);
            Check.Equal(154, record.Length, "the whole record");
            Check.Bytes(new byte[] { 0x01, 0x3b, 0x00, 0x35, 0xa7, 0x10, 0x11, 0x12 }, record.Buffer.Take(8).ToArray(), "its first report");
        }
        Check.Equal(12, v.Trace().Count(l => l == "in fail"), "twelve reads waited out the stall");
        // Listener 2 gives up on the continuations after its ten reads.
        v = Fresh("other");
        v.Play(scenario);
        using (var till = new Device(v.Name))
            Check.Throws<RecordTimeoutException>(() => till.Listen(), "listener 2 gives up");
        Check.Equal(10, v.Trace().Count(l => l == "in fail"), "ten reads");
    }

    const string Head = "key;group;name;origin;unit;price;member;cost\n";

    static string Write(string name, string text, Encoding encoding = null)
    {
        string path = Path.Combine(Work, name);
        Directory.CreateDirectory(Path.GetDirectoryName(path));
        File.WriteAllBytes(path, (encoding ?? new UTF8Encoding(false)).GetBytes(text));
        return path;
    }

    [Test]
    public static void AListTheCheckRefusesNamesLineAndColumnAndNothingIsSent()
    {
        var cases = new[]
        {
            new { Rows = "4711;Fruit;Apples;DE;kg;12,80;3,49;2,10\n", Kind = "decimal-comma", Line = 2UL, Column = 6 },
            new { Rows = "4711;Fruit;Apples;DE;kg;12.345;3.49;2.10\n", Kind = "too-many-decimals", Line = 2UL, Column = 6 },
            new { Rows = new string('K', 40) + ";Fruit;Apples;DE;kg;1;1;1\n", Kind = "too-long", Line = 2UL, Column = 1 },
            new { Rows = "", Kind = "no-record", Line = 0UL, Column = 0 },
        };
        VirtualDevice v = Fresh();
        using (var till = new Device(v.Name))
        {
            foreach (var c in cases)
            {
                string path = Write(c.Kind + "/list.csv", Head + c.Rows);
                v.ClearTrace();
                var e = Check.Throws<RefusedException>(() => till.ImportGoods(path), c.Kind);
                Check.Equal(c.Kind, e.Finding.Kind, "the refusal");
                Check.That(e.Line == c.Line && e.Column == c.Column, c.Kind + ": at line " + e.Line + ", column " + e.Column);
                Check.That(e.Status == Status.Refused && (c.Line == 0 || e.Reason.Contains("line " + c.Line)), c.Kind + ": " + e.Reason);
                Check.That((c.Kind == "decimal-comma") == (e is DecimalCommaException), c.Kind + ": its class");
                Check.That(!File.Exists(path + "G") && v.Trace().All(l => l == "pump"), c.Kind + ": nothing built or sent");
                if (c.Kind == "decimal-comma")
                    Check.That(e.Finding.Hint.Contains("DecimalComma = true") && !e.Finding.Hint.Contains("--"), "the hint: " + e.Finding.Hint);
            }
        }
    }

    [Test]
    public static void AEuropeanSpreadsheetListReachesTheDeviceAsMeant()
    {
        string european = Write("eu/list.csv", Head + "4711;Fruit;Pommes Gala;NZ;kg;1.234,80;3,49;2,10\n"
                                                 + "4712;Fruit;苹果;CN;kg;0,99;0,89;0,50\n");
        string own = Write("own/list.txt", Head.Replace(";", "\t").Replace("\n", "\r\n")
                                           + "4711\tFruit\tPommes Gala\tNZ\tkg\t1234.80\t3.49\t2.10\r\n"
                                           + "4712\tFruit\t苹果\tCN\tkg\t0.99\t0.89\t0.50\r\n", Codec.Cp936);
        var steps = new Steps();
        using (var stop = new CancellationTokenSource())
        using (var till = new Device(Fresh().Name))
        {
            ImportResult result = till.ImportGoods(european, new ImportOptions { DecimalComma = true }, steps, stop.Token);
            Check.That(result.Lines == 2 && result.Records == 2 && result.Sent, "imported and sent");
            Check.That(result.Detection.Separator == ';' && result.Detection.SeparatorFound, "the separator found");
            Check.Equal(TextEncoding.Utf8, result.Detection.Encoding, "the encoding found");
            Check.That(result.Notes.Any(n => n.Contains("semicolon")), "a note says so");
            Check.That(steps.All.Any(p => p.Phase == Phase.Checking), "it was checked first");
        }
        using (var other = new Device(Fresh("other").Name))
            other.ImportGoods(own, new ImportOptions { Separator = '\t' });
        foreach (char letter in "GIL")
            Check.Bytes(File.ReadAllBytes(own + letter), File.ReadAllBytes(european + letter), "the " + letter + " file");
    }

    [Test]
    public static void CheckOnlyFindsAndBuildsNothing()
    {
        string path = Write("list.csv", Head + "4711;Fruit;" + new string('N', 80) + ";DE;kg;1;1;1\n");
        VirtualDevice v = Fresh();
        using (var till = new Device(v.Name))
        {
            v.ClearTrace();
            Check.Throws<RefusedException>(() => till.ImportGoods(path, new ImportOptions { CheckOnly = true }), "too long");
            ImportResult checkedOnly = till.ImportGoods(path, new ImportOptions { CheckOnly = true, Cut = true });
            Check.That(checkedOnly.Files.Count == 0 && checkedOnly.Records == 1 && checkedOnly.Refusals == 0, "checked");
            Check.That(checkedOnly.Findings.Single().Kind == "cut" && !checkedOnly.Findings[0].IsRefusal, "a warning: cut");
            Check.That(!File.Exists(path + "G") && v.Trace().All(l => l == "pump"), "nothing built or sent");
        }
    }

    [Test]
    public static void ACancelWhileTheListIsCheckedStopsTheImport()
    {
        var rows = new StringBuilder(Head);
        for (int i = 0; i < 3000; ++i) rows.Append("4711;Fruit;Apples;DE;kg;12,80;3,49;2,10\n");
        string path = Write("list.csv", rows.ToString());
        VirtualDevice v = Fresh();
        using (var stop = new CancellationTokenSource())
        using (var till = new Device(v.Name))
        {
            var phases = new List<Phase>();
            var steps = new Steps { Also = p => { phases.Add(p.Phase); if (p.Phase == Phase.Checking) stop.Cancel(); } };
            v.ClearTrace();
            var e = Check.Throws<CancelledException>(() => till.ImportGoods(path, new ImportOptions { DecimalComma = true }, steps, stop.Token), "cancelled");
            Check.That(e is OperationCanceledException && e.Status == Status.Cancelled && e.Reason.Contains("checked"), e.Reason);
            Check.That(phases.SequenceEqual(new[] { Phase.Checking }), "stopped at once: " + string.Join(",", phases));
            Check.That(!File.Exists(path + "G") && v.Trace().All(l => l == "pump"), "nothing built or sent");
        }
    }

    [Test]
    public static void InputReportsCutARecordAsTheDeviceSendsIt()
    {
        var cases = new[] { new { Length = 58, Counts = new[] { 58 } }, new { Length = 59, Counts = new[] { 59 } },
                            new { Length = 117, Counts = new[] { 59, 59 } }, new { Length = 1799, Counts = Enumerable.Repeat(59, 31).ToArray() } };
        foreach (var c in cases)
        {
            byte[] record = Enumerable.Repeat((byte)1, c.Length).ToArray();
            List<byte[]> reports = VirtualDevice.InputReports(record);
            Check.That(reports.Select(r => (int)r[1]).SequenceEqual(c.Counts), c.Length + " bytes: the counts");
            Check.That(reports.Take(reports.Count - 1).All(r => r[60] == 0xF0), "the markers");
        }
        byte[] marked = Enumerable.Repeat((byte)1, 58).Concat(new byte[] { 0xF0 }).ToArray();
        Check.Equal(2, VirtualDevice.InputReports(marked).Count, "a last byte 0xF0 goes on in one more report");
        Check.Throws<ArgumentException>(() => VirtualDevice.InputReports(new byte[1800]), "longer than any listener reads");
    }

    [Test]
    public static void TheVersionIsTheAssemblys()
    {
        Version assembly = typeof(Device).Assembly.GetName().Version;
        Check.Equal(assembly.ToString(3), Device.LibraryVersion, "the library's version");
    }
}

static class Program
{
    static int Main(string[] args)
    {
        if (args.Length != 1)
        {
            Console.Error.WriteLine("usage: RetailLink.Tests.exe EXAMPLES");
            return 2;
        }
        Tests.Examples = Path.GetFullPath(args[0]);
        foreach (string name in new[] { "RETAILLINK_DEVICE", "RETAILLINK_TRACE", "RETAILLINK_SLEEP" })
            Environment.SetEnvironmentVariable(name, null);
        int passed = 0, failed = 0;
        string root = Path.Combine(Path.GetTempPath(), "retaillink-csharp-" + Guid.NewGuid().ToString("N"));
        foreach (MethodInfo test in typeof(Tests).GetMethods(BindingFlags.Public | BindingFlags.Static)
                                                 .Where(m => m.GetCustomAttributes(typeof(TestAttribute), false).Length > 0))
        {
            Tests.Work = Path.Combine(root, test.Name);
            Directory.CreateDirectory(Tests.Work);
            try
            {
                test.Invoke(null, null);
                ++passed;
                Console.WriteLine("ok: " + test.Name);
            }
            catch (TargetInvocationException e)
            {
                ++failed;
                Console.WriteLine("FAILED: " + test.Name + ": " + (e.InnerException is Failure ? e.InnerException.Message : e.InnerException.ToString()));
            }
        }
        try { Directory.Delete(root, true); } catch (IOException) { }
        Console.WriteLine("csharp library: " + passed + " passed, " + failed + " failed");
        return failed == 0 && passed > 0 ? 0 : 1;
    }
}
