// The virtual device's folder, as a host's tests use it: how many devices
// are attached, how opening goes, what the device pushes and how many
// reports it takes, what it received, and the link trace. The library
// reads the folder at every event, so a setting may change between two
// calls.
//
//     var dev = new VirtualDevice(folder);      // made if it is not there
//     dev.Feed(record);                          // the device pushes a record
//     using (var till = new Device(dev.Name)) { ... }
//     dev.Received();                            // what the device got
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Text;
using System.Text.RegularExpressions;

namespace RetailLink
{
    /// <summary>A file the virtual device received: what followed one command report
    /// (DIR/received/NNNN-cCC.bin).</summary>
    public sealed class ReceivedFile
    {
        public string Name { get; internal set; }
        public int Number { get; internal set; }
        public int Code { get; internal set; }
        public byte[] Data { get; internal set; }
    }

    /// <summary>A virtual device's folder: what the device is to do, and what it got. A partial
    /// class, so that further settings of the folder live in files of their own.</summary>
    public sealed partial class VirtualDevice
    {
        public const int ReportSize = 61;
        const int FollowedPayload = 58;
        const int LastPayload = 59;
        const int MarkerIndex = 60;
        const byte Marker = 0xF0;
        /// <summary>The longest record any listener reads (ListenerPOS: 30 continuations).</summary>
        public const int LongestRecord = FollowedPayload * 30 + LastPayload;
        /// <summary>The folder's files that Reset removes: what the device is set to do, its
        /// pending input and its errors (not its serial number).</summary>
        static readonly string[] Settings = { "attached", "open-status", "input-length", "input", "takes", "errors",
                                              "scenario", "scenario-state" };
        static readonly Regex ReceivedName = new Regex(@"^(\d{4})-c([0-9a-f]{2})\.bin$");

        public VirtualDevice(string folder)
        {
            if (folder == null) throw new ArgumentNullException("folder");
            Folder = Path.GetFullPath(folder);
            Directory.CreateDirectory(Folder);
        }

        public string Folder { get; private set; }

        /// <summary>The device string that opens it (new Device(Name), RETAILLINK_DEVICE).</summary>
        public string Name { get { return "virtual:" + Folder; } }

        public string PathOf(string file) { return Path.Combine(Folder, file); }

        void Write(string file, string text) { File.WriteAllText(PathOf(file), text); }

        void Remove(string file)
        {
            if (File.Exists(PathOf(file))) File.Delete(PathOf(file));
        }

        static string Number(long n) { return n.ToString(CultureInfo.InvariantCulture) + "\n"; }

        /// <summary>How many devices the count says are attached (0: none, as if unplugged).</summary>
        public void SetAttached(long count) { Write("attached", Number(count)); }

        /// <summary>The status byte opening returns: 0 opens, anything else fails.</summary>
        public void SetOpenStatus(int status) { Write("open-status", Number(status)); }

        /// <summary>The length of an input report, 61 to 100.</summary>
        public void SetInputLength(int length) { Write("input-length", Number(length)); }

        /// <summary>How many more output reports the device takes (at 0 every report is refused, as
        /// by a device unplugged or no longer reading); null: no limit.</summary>
        public void SetTakes(long? count)
        {
            if (count == null) Remove("takes");
            else Write("takes", Number(count.Value));
        }

        /// <summary>Its serial number (null: none).</summary>
        public void SetSerial(string serial)
        {
            if (serial == null) { Remove("serial"); return; }
            if (serial.IndexOf('@') >= 0 || serial.IndexOf('\n') >= 0)
                throw new ArgumentException("a serial number is one line without '@'", "serial");
            Write("serial", serial + "\n");
        }

        public int InputLength
        {
            get
            {
                string file = PathOf("input-length");
                return File.Exists(file) ? int.Parse(File.ReadAllText(file).Trim(), CultureInfo.InvariantCulture) : ReportSize;
            }
        }

        /// <summary>The input reports that carry a record (its bytes from the listener's buffer
        /// byte 2 on), each length bytes, as the device sends them.</summary>
        public static List<byte[]> InputReports(byte[] record, int length = ReportSize)
        {
            if (record == null) throw new ArgumentNullException("record");
            if (record.Length == 0) throw new ArgumentException("an empty record is no record", "record");
            if (record.Length > LongestRecord)
                throw new ArgumentException("a record of " + record.Length + " bytes is longer than any listener reads (" + LongestRecord + ")", "record");
            if (length < ReportSize || length > 100) throw new ArgumentOutOfRangeException("length", "61 to 100");
            var reports = new List<byte[]>();
            int at = 0;
            while (at < record.Length)
            {
                int rest = record.Length - at;
                // A last report of 59 bytes ending in 0xF0 would read as a marker.
                bool last = rest < LastPayload || (rest == LastPayload && record[record.Length - 1] != Marker);
                int n = last ? rest : FollowedPayload;
                var report = new byte[length];
                report[0] = 1;
                Array.Copy(record, at, report, 2, n);
                if (last)
                {
                    report[1] = (byte)n;
                }
                else
                {
                    report[1] = FollowedPayload + 1;
                    report[MarkerIndex] = Marker;
                }
                reports.Add(report);
                at += n;
            }
            return reports;
        }

        void Append(IEnumerable<string> lines)
        {
            var text = new StringBuilder();
            foreach (string line in lines) text.Append(line).Append('\n');
            File.AppendAllText(PathOf("input"), text.ToString());
        }

        static string Hex(byte[] data)
        {
            var s = new StringBuilder(data.Length * 2);
            foreach (byte b in data) s.Append(b.ToString("x2"));
            return s.ToString();
        }

        /// <summary>Queues input reports as they are, one read each.</summary>
        public void Push(params byte[][] reports)
        {
            var lines = new List<string>();
            foreach (byte[] r in reports) lines.Add(Hex(r));
            Append(lines);
        }

        /// <summary>Makes the next count reads that reach this point fail.</summary>
        public void PushFailure(int count = 1)
        {
            var lines = new List<string>();
            for (int i = 0; i < count; ++i) lines.Add("fail");
            Append(lines);
        }

        /// <summary>Queues records as the device sends them, cut into input reports.</summary>
        public void Feed(params byte[][] records)
        {
            var reports = new List<byte[]>();
            int length = InputLength;
            foreach (byte[] record in records) reports.AddRange(InputReports(record, length));
            Push(reports.ToArray());
        }

        /// <summary>The lines of input not read yet.</summary>
        public List<string> PendingInput()
        {
            var lines = new List<string>();
            string file = PathOf("input");
            if (!File.Exists(file)) return lines;
            foreach (string line in File.ReadAllLines(file)) if (line.Trim().Length > 0) lines.Add(line.Trim());
            return lines;
        }

        /// <summary>What the device received after each command report, in order.</summary>
        public List<ReceivedFile> Received()
        {
            var files = new List<ReceivedFile>();
            string folder = PathOf("received");
            if (!Directory.Exists(folder)) return files;
            var names = new List<string>();
            foreach (string path in Directory.GetFiles(folder)) names.Add(Path.GetFileName(path));
            names.Sort(StringComparer.Ordinal);
            foreach (string name in names)
            {
                Match m = ReceivedName.Match(name);
                if (!m.Success) continue;
                files.Add(new ReceivedFile
                {
                    Name = name, Number = int.Parse(m.Groups[1].Value, CultureInfo.InvariantCulture),
                    Code = int.Parse(m.Groups[2].Value, NumberStyles.HexNumber, CultureInfo.InvariantCulture),
                    Data = File.ReadAllBytes(Path.Combine(folder, name)),
                });
            }
            return files;
        }

        /// <summary>The lines of the link trace (DIR/trace).</summary>
        public List<string> Trace()
        {
            string file = PathOf("trace");
            return File.Exists(file) ? new List<string>(File.ReadAllLines(file)) : new List<string>();
        }

        /// <summary>Empties the trace; the library keeps appending to the same file.</summary>
        public void ClearTrace()
        {
            if (File.Exists(PathOf("trace"))) File.WriteAllText(PathOf("trace"), "");
        }

        /// <summary>What the virtual device could not write, one line each with the reason.</summary>
        public List<string> Errors()
        {
            string file = PathOf("errors");
            return File.Exists(file) ? new List<string>(File.ReadAllLines(file)) : new List<string>();
        }

        /// <summary>Back to one attached device, opening with status 0, reports of 61 bytes taken
        /// without limit, no input, nothing received, an empty trace (the serial number stays).</summary>
        public void Reset()
        {
            foreach (string file in Settings) Remove(file);
            string received = PathOf("received");
            if (Directory.Exists(received)) foreach (string f in Directory.GetFiles(received)) File.Delete(f);
            ClearTrace();
        }
    }
}
