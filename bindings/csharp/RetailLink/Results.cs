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
        /// <summary>An import checks its text file whole before it reads it (bytes).</summary>
        Checking = 7,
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

    /// <summary>What the check of a text file found: a refusal (nothing is built or sent) or a warning.</summary>
    public sealed class Finding
    {
        /// <summary>Its kind's name: "decimal-comma", "too-long", "blank-row", ...</summary>
        public string Kind { get; internal set; }
        public bool IsRefusal { get; internal set; }
        /// <summary>The line, from 1; 0 for the file as a whole.</summary>
        public ulong Line { get; internal set; }
        /// <summary>The field, from 1 (column 6 is the sixth); 0 when none.</summary>
        public int Column { get; internal set; }
        /// <summary>The character in the line, from 1, for what is wrong with the bytes; 0 when none.</summary>
        public ulong Character { get; internal set; }
        /// <summary>What the import makes of the column: "amount6".</summary>
        public string ColumnName { get; internal set; }
        /// <summary>What is wrong, with the text as written.</summary>
        public string What { get; internal set; }
        /// <summary>The way out: the ImportOptions property that changes it.</summary>
        public string Hint { get; internal set; }
        /// <summary>What the device would get.</summary>
        public string DeviceGets { get; internal set; }
        /// <summary>Two keys that become one: the other line.</summary>
        public ulong OtherLine { get; internal set; }

        public override string ToString()
        {
            string where = Line == 0 ? "the file" : "line " + Line;
            if (Column > 0) where += ", column " + Column;
            return where + ": " + What + (Hint.Length > 0 ? " (" + Hint + ")" : "");
        }
    }

    /// <summary>What was found of a text file, or given for it.</summary>
    public sealed class Detection
    {
        public TextEncoding Encoding { get; internal set; }
        public bool EncodingFound { get; internal set; }
        public int ByteOrderMark { get; internal set; }
        public LineEnds LineEnds { get; internal set; }
        public bool LineEndsFound { get; internal set; }
        public char Separator { get; internal set; }
        public bool SeparatorFound { get; internal set; }
        public bool Quotes { get; internal set; }
        public bool QuotesFound { get; internal set; }
        public ulong FirstQuotedLine { get; internal set; }
        public ulong SampleLines { get; internal set; }
    }

    /// <summary>What an import did: the lines it read (the header excluded), its device files, the
    /// records of the text file and the lines left out, what the check found (the first 20 findings
    /// of each kind; Refusals and Warnings count them all), what was found of the file and the
    /// notes that say so.</summary>
    public sealed class ImportResult
    {
        public ulong Lines { get; internal set; }
        public IReadOnlyList<ImportFile> Files { get; internal set; }
        public ulong Records { get; internal set; }
        public ulong Skipped { get; internal set; }
        public IReadOnlyList<Finding> Findings { get; internal set; }
        public ulong Refusals { get; internal set; }
        public ulong Warnings { get; internal set; }
        public Detection Detection { get; internal set; }
        public IReadOnlyList<string> Notes { get; internal set; }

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

    /// <summary>What ends a line of a text file.</summary>
    public enum LineEnds
    {
        /// <summary>As the device reads, or LF when the first lines hold line feeds and no CR.</summary>
        Found = 0,
        /// <summary>A CR, with the LF right after it; any other LF is a data byte.</summary>
        Device = 1,
        /// <summary>CR LF, LF and CR each.</summary>
        Any = 2,
        Lf = 3,
        CrLf = 4,
        Cr = 5,
    }

    /// <summary>The character set of a text file; the device keeps code page 936.</summary>
    public enum TextEncoding
    {
        /// <summary>By the byte order mark, UTF-8 when the first lines read as UTF-8, else code page 936.</summary>
        Found = 0,
        Cp936 = 1,
        Utf8 = 2,
        Utf16Le = 3,
        Utf16Be = 4,
    }

    /// <summary>Double quotes around fields.</summary>
    public enum Quoting
    {
        /// <summary>Read when the first lines hold a quoted field.</summary>
        Found = 0,
        /// <summary>"Apple, Gala" is one field, "" inside is a quote.</summary>
        Read = 1,
        /// <summary>A quote is an ordinary character.</summary>
        AsData = 2,
    }

    /// <summary>Amounts with decimals beyond the hundredths, which the device would cut.</summary>
    public enum ExtraDecimals
    {
        Refuse = 0,
        /// <summary>To the nearest hundredth, halves away from zero.</summary>
        Round = 1,
        /// <summary>Cut, as the device does.</summary>
        Cut = 2,
    }

    /// <summary>How an import reads its text file and what it does with it. A list is read as a
    /// spreadsheet or an editor saved it; whatever is not given is found from its first lines.</summary>
    public sealed class ImportOptions
    {
        public ImportOptions()
        {
            Header = true;
        }

        /// <summary>The first line is a header, not a record (default true).</summary>
        public bool Header { get; set; }
        /// <summary>The character between the columns; null (the default) finds it among tab,
        /// comma, semicolon and bar.</summary>
        public char? Separator { get; set; }
        public LineEnds LineEnds { get; set; }
        public TextEncoding Encoding { get; set; }
        public Quoting Quoting { get; set; }
        /// <summary>Reads 12,80 (and 1.234,50) as 12.80.</summary>
        public bool DecimalComma { get; set; }
        /// <summary>A mark between groups of three digits, dropped: ',', ' ' or '\''.</summary>
        public char? Thousands { get; set; }
        public ExtraDecimals Decimals { get; set; }
        /// <summary>Texts longer than the device keeps are cut (never inside a character), not refused.</summary>
        public bool Cut { get; set; }
        /// <summary>Blank rows are left out, not refused.</summary>
        public bool SkipBlank { get; set; }
        /// <summary>A list of no record is imported (which empties the device), not refused.</summary>
        public bool AllowEmpty { get; set; }
        /// <summary>Check the whole list and stop there: nothing is built or sent.</summary>
        public bool CheckOnly { get; set; }
        /// <summary>The command code of each device file, in their order; null for the kind's own.</summary>
        public int[] Codes { get; set; }
        /// <summary>Bills: the tag byte stored in each block.</summary>
        public int Tag { get; set; }
        /// <summary>Write the device files and download nothing.</summary>
        public bool BuildOnly { get; set; }

        internal ImportOptions Copy()
        {
            return (ImportOptions)MemberwiseClone();
        }
    }
}
