// What the library reports: the devices attached, each step of a long
// operation, what the device took, and what an import did.
using System;
using System.Collections.Generic;

namespace RetailLink
{
    /// <summary>An attached device, as Device.List gives it. Name opens exactly this one.</summary>
    public sealed class DeviceInfo
    {
        public string Name { get; internal set; }
        public string Path { get; internal set; }
        public string Serial { get; internal set; }
        public string Manufacturer { get; internal set; }
        public string Product { get; internal set; }
        public int VendorId { get; internal set; }
        public int ProductId { get; internal set; }
        /// <summary>The USB interface, or null when the system does not say.</summary>
        public int? InterfaceNumber { get; internal set; }
        /// <summary>Whether this process can open it now; Reason says why not.</summary>
        public bool CanOpen { get; internal set; }
        public int ErrorCode { get; internal set; }
        public string Reason { get; internal set; }

        public override string ToString()
        {
            return Name + (Serial.Length > 0 ? " (" + Serial + ")" : "") + (CanOpen ? "" : ": " + Reason);
        }
    }

    /// <summary>The phase of a long operation.</summary>
    public enum Phase
    {
        /// <summary>An import reads its text file (bytes).</summary>
        Reading = 1,
        /// <summary>An import writes a device file after the reading (bytes, total 0).</summary>
        Building = 2,
        /// <summary>Command reports (reports).</summary>
        Announcing = 3,
        /// <summary>A pacing pause (milliseconds).</summary>
        Pausing = 4,
        /// <summary>The data reports of a file or block (bytes).</summary>
        Sending = 5,
        /// <summary>Listener calls (tries).</summary>
        Listening = 6,
    }

    public enum Unit
    {
        Bytes = 1,
        Reports = 2,
        Milliseconds = 3,
        Tries = 4,
    }

    /// <summary>One step of a long operation, as IProgress&lt;Progress&gt; receives it.</summary>
    public sealed class OperationProgress
    {
        public Phase Phase { get; internal set; }
        public Unit Unit { get; internal set; }
        /// <summary>The file the phase works on, or null (a block, a pause before any file, listening).</summary>
        public string File { get; internal set; }
        /// <summary>How far the phase is, in its unit, of Total (0 when not known).</summary>
        public ulong Done { get; internal set; }
        public ulong Total { get; internal set; }
        /// <summary>The line ends of the text file read so far (imports).</summary>
        public ulong Lines { get; internal set; }
        /// <summary>The pacing pauses still ahead: the least time the rest takes; null while not known
        /// (an import knows it once its device files are built).</summary>
        public TimeSpan? PacingAhead { get; internal set; }

        /// <summary>Done of Total, 0 to 1; null when the total is not known.</summary>
        public double? Fraction
        {
            get { return Total == 0 ? (double?)null : (double)Done / Total; }
        }

        public override string ToString()
        {
            return Phase + " " + (File ?? "") + " " + Done + "/" + Total + " " + Unit;
        }
    }

    /// <summary>What the device took of what an operation was to send.</summary>
    public sealed class Transfer
    {
        /// <summary>The output reports the device took, of ReportsTotal.</summary>
        public ulong Reports { get; internal set; }
        public ulong ReportsTotal { get; internal set; }
        /// <summary>The payload bytes of the data reports it took, of BytesTotal.</summary>
        public ulong Bytes { get; internal set; }
        public ulong BytesTotal { get; internal set; }
        /// <summary>The device holds part of a file: announced or partly sent, then stopped.</summary>
        public bool Partial { get; internal set; }

        public bool Complete
        {
            get { return Reports == ReportsTotal && Bytes == BytesTotal; }
        }

        internal static Transfer Of(Native.Transfer t)
        {
            return new Transfer
            {
                Reports = t.Reports, ReportsTotal = t.ReportsTotal, Bytes = t.Bytes,
                BytesTotal = t.BytesTotal, Partial = t.Partial != 0,
            };
        }
    }

    /// <summary>A device file of an import.</summary>
    public sealed class ImportFile
    {
        /// <summary>Its path: the text file's and its letter.</summary>
        public string Name { get; internal set; }
        public char Letter { get; internal set; }
        /// <summary>The command code that announces it.</summary>
        public int Code { get; internal set; }
        public ulong Size { get; internal set; }
        /// <summary>The device took all of it.</summary>
        public bool Sent { get; internal set; }
        public Transfer Transfer { get; internal set; }
    }

    /// <summary>What an import did: the lines it read (the header excluded) and its device files.</summary>
    public sealed class ImportResult
    {
        public ulong Lines { get; internal set; }
        public IReadOnlyList<ImportFile> Files { get; internal set; }

        /// <summary>Every device file reached the device.</summary>
        public bool Sent
        {
            get
            {
                if (Files.Count == 0) return false;
                foreach (ImportFile f in Files) if (!f.Sent) return false;
                return true;
            }
        }
    }

    /// <summary>The listeners of the device's records.</summary>
    public enum Listener
    {
        /// <summary>One continuation, no acknowledgement.</summary>
        UsbCmd = 0,
        /// <summary>Acknowledges with buffer bytes 2, 3, 11 and 12 (transaction records).</summary>
        Two = 1,
        /// <summary>Acknowledges with buffer bytes 2, 3, 30 and 31.</summary>
        ThreeT = 2,
        /// <summary>Up to 30 continuations; acknowledges with bytes 2, 3, position and position + 1.</summary>
        Pos = 3,
    }

    /// <summary>A record as a listener read it: Buffer is the listener's whole buffer (report id at
    /// byte 0, the first report's length byte at 1, the record from 2, continuations from 60);
    /// Length the record's length as the listener gives it (the markers of continuations counted).</summary>
    public sealed class Record
    {
        public Record(int length, byte[] buffer, Listener listener)
        {
            if (buffer == null) throw new ArgumentNullException("buffer");
            Length = length;
            Buffer = buffer;
            Listener = listener;
        }

        public int Length { get; private set; }
        public byte[] Buffer { get; private set; }
        public Listener Listener { get; private set; }
    }

    /// <summary>What an import reads and where its files go.</summary>
    public sealed class ImportOptions
    {
        public ImportOptions()
        {
            Header = true;
            Separator = '\t';
        }

        /// <summary>The first line is a header, not a record (default true).</summary>
        public bool Header { get; set; }
        /// <summary>The byte between the columns (default tab).</summary>
        public char Separator { get; set; }
        /// <summary>The command code of each device file, in their order; null for the kind's own.</summary>
        public int[] Codes { get; set; }
        /// <summary>Bills: the tag byte stored in each block.</summary>
        public int Tag { get; set; }
        /// <summary>Write the device files and download nothing.</summary>
        public bool BuildOnly { get; set; }
    }
}
