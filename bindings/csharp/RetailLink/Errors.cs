// The library's failures as exceptions: RetailLinkException carries the
// status, its text (what the status means) and the reason (what went wrong,
// why and where, in the library's words), and, for an operation that sent
// something, what the device took. Each status has a class of its own.
// Cancelling through a CancellationToken throws CancelledException, an
// OperationCanceledException as .NET's cancellation is, with the same
// properties.
using System;
using System.IO;

namespace RetailLink
{
    /// <summary>The statuses of the host API (retaillink_host.h's rl_status).</summary>
    public enum Status
    {
        Ok = 0,
        NoDevice = -1,
        SeveralDevices = -2,
        OpenFailed = -3,
        NotTaken = -4,
        Cancelled = -5,
        BadInput = -6,
        FileError = -7,
        OutOfMemory = -8,
        NoRecord = -9,
        BufferTooSmall = -10,
        Busy = -11,
        Refused = -12,
        InternalError = -13,
    }

    /// <summary>What every failure of the library carries.</summary>
    public interface IRetailLinkFailure
    {
        Status Status { get; }
        string StatusText { get; }
        string Reason { get; }
        Transfer Transfer { get; }
        ImportResult Result { get; }
    }

    /// <summary>A failure of the library: Status, its StatusText, and the Reason.</summary>
    public class RetailLinkException : Exception, IRetailLinkFailure
    {
        public RetailLinkException(Status status, string statusText, string reason)
            : base(string.IsNullOrEmpty(reason) ? statusText : reason)
        {
            Status = status;
            StatusText = statusText ?? "";
            Reason = reason ?? "";
        }

        public Status Status { get; private set; }
        public string StatusText { get; private set; }
        public string Reason { get; private set; }
        /// <summary>What the device took of what the operation was to send (null when it sends nothing).</summary>
        public Transfer Transfer { get; internal set; }
        /// <summary>What an import built and sent before it failed (null when it built nothing).</summary>
        public ImportResult Result { get; internal set; }
        /// <summary>The file the failure concerns, when it concerns one the caller named.</summary>
        public string FileName { get; internal set; }
    }

    /// <summary>No device: none attached with the library's ids, none at the path or with the serial named, or it went away.</summary>
    public class NoDeviceException : RetailLinkException
    {
        public NoDeviceException(Status s, string t, string r) : base(s, t, r) { }
    }

    /// <summary>Several devices match: name one by its path or serial number (Device.List).</summary>
    public class SeveralDevicesException : RetailLinkException
    {
        public SeveralDevicesException(Status s, string t, string r) : base(s, t, r) { }
    }

    /// <summary>The device is there but does not open; Reason says why (the system's words).</summary>
    public class OpenFailedException : RetailLinkException
    {
        public OpenFailedException(Status s, string t, string r) : base(s, t, r) { }
    }

    /// <summary>The device did not take a report: the operation stopped there (Transfer says how far it got).</summary>
    public class NotTakenException : RetailLinkException
    {
        public NotTakenException(Status s, string t, string r) : base(s, t, r) { }
    }

    /// <summary>An argument is wrong: out of its range, a name the library does not know, an empty file.</summary>
    public class BadInputException : RetailLinkException
    {
        public BadInputException(Status s, string t, string r) : base(s, t, r) { }
    }

    /// <summary>A file cannot be opened, read, written, created or removed.</summary>
    public class RetailLinkFileException : RetailLinkException
    {
        public RetailLinkFileException(Status s, string t, string r) : base(s, t, r) { }
    }

    /// <summary>Memory ran out inside the library.</summary>
    public class RetailLinkOutOfMemoryException : RetailLinkException
    {
        public RetailLinkOutOfMemoryException(Status s, string t, string r) : base(s, t, r) { }
    }

    /// <summary>No record came within the time allowed; nothing was acknowledged.</summary>
    public class RecordTimeoutException : RetailLinkException
    {
        public RecordTimeoutException(Status s, string t, string r) : base(s, t, r) { }
    }

    /// <summary>The device is in use by another call (another thread's, or this call's own progress).</summary>
    public class BusyException : RetailLinkException
    {
        public BusyException(Status s, string t, string r) : base(s, t, r) { }
    }

    /// <summary>A text file is refused by its check before anything is built or sent. Line and
    /// Column say where (Finding: the refusal named first; Findings: all; Result: the records and
    /// the detection, no device file).</summary>
    public class RefusedException : RetailLinkException
    {
        public RefusedException(Status s, string t, string r) : base(s, t, r) { }

        public ulong Line { get { return Finding == null ? 0 : Finding.Line; } }
        public int Column { get { return Finding == null ? 0 : Finding.Column; } }
        public Finding Finding { get; internal set; }
        public System.Collections.Generic.IReadOnlyList<Finding> Findings { get; internal set; }
    }

    /// <summary>An amount is written with a decimal comma (12,80), which the device would read as
    /// 12.00: ImportOptions.DecimalComma reads it as meant.</summary>
    public class DecimalCommaException : RefusedException
    {
        public DecimalCommaException(Status s, string t, string r) : base(s, t, r) { }
    }

    /// <summary>An unexpected failure inside the library.</summary>
    public class RetailLinkInternalException : RetailLinkException
    {
        public RetailLinkInternalException(Status s, string t, string r) : base(s, t, r) { }
    }

    /// <summary>The operation stopped because its CancellationToken was cancelled.</summary>
    public class CancelledException : OperationCanceledException, IRetailLinkFailure
    {
        public CancelledException(string reason, System.Threading.CancellationToken token)
            : base(reason, token)
        {
            Reason = reason;
        }

        public Status Status { get { return Status.Cancelled; } }
        public string StatusText { get { return Failures.Text(Status.Cancelled); } }
        public string Reason { get; private set; }
        public Transfer Transfer { get; internal set; }
        public ImportResult Result { get; internal set; }
    }

    internal static class Failures
    {
        public static string Text(Status status)
        {
            return Native.Utf8(Native.rl_status_text((int)status)) ?? "";
        }

        /// <summary>The exception of a failed status, with rl_error's words
        /// for the handle (or the calling thread's last call without one).</summary>
        public static RetailLinkException Of(int status, IntPtr handle, string fileName = null)
        {
            var s = (Status)status;
            string text = Text(s);
            string reason = Native.Utf8(Native.rl_error(handle)) ?? "";
            if (s == Status.FileError && fileName != null)
            {
                // Why the system does not let this process read the file.
                string why = WhyUnreadable(fileName);
                if (why != null && reason.IndexOf(why, StringComparison.Ordinal) < 0)
                    reason = reason.Length > 0 ? reason + ": " + why : why;
            }
            RetailLinkException e;
            switch (s)
            {
                case Status.NoDevice: e = new NoDeviceException(s, text, reason); break;
                case Status.SeveralDevices: e = new SeveralDevicesException(s, text, reason); break;
                case Status.OpenFailed: e = new OpenFailedException(s, text, reason); break;
                case Status.NotTaken: e = new NotTakenException(s, text, reason); break;
                case Status.BadInput: e = new BadInputException(s, text, reason); break;
                case Status.FileError: e = new RetailLinkFileException(s, text, reason); break;
                case Status.OutOfMemory: e = new RetailLinkOutOfMemoryException(s, text, reason); break;
                case Status.NoRecord: e = new RecordTimeoutException(s, text, reason); break;
                case Status.Busy: e = new BusyException(s, text, reason); break;
                case Status.Refused: e = new RefusedException(s, text, reason); break;
                default: e = new RetailLinkInternalException(s, text, reason); break;
            }
            e.FileName = fileName;
            return e;
        }

        static string WhyUnreadable(string path)
        {
            if (Directory.Exists(path)) return "it is a folder";
            if (!File.Exists(path)) return "no such file";
            try
            {
                using (File.OpenRead(path)) { }
                return null;
            }
            catch (UnauthorizedAccessException) { return "access is denied"; }
            catch (IOException e) { return e.Message; }
        }
    }
}
