// A device on the host API: opened by its name, every operation of a
// handle, progress through IProgress<OperationProgress>, cancel through a
// CancellationToken, failures as RetailLinkExceptions.
using System;
using System.Collections.Generic;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;
using System.Threading;

namespace RetailLink
{
    /// <summary>
    /// One device, opened by its name; Dispose closes it.
    /// <code>
    /// using (var till = new Device("hid:serial=A-100"))
    ///     till.ImportGoods("goods.txt", null, progress, token);
    /// </code>
    /// Names: "hid" (the one attached HID device), "hid:PATH" (as List gives it), "hid:serial=S",
    /// "virtual:DIR" (the virtual device in the folder DIR), "virtual:serial=S@BUS"; null reads
    /// RETAILLINK_DEVICE. Each Device owns its device, its trace and its settings: two devices work
    /// at the same time on two threads; one Device serves one call at a time (BusyException).
    /// </summary>
    public sealed class Device : IDisposable
    {
        IntPtr handle;

        /// <summary>Opens the device the name names. trace: the file every link event is appended
        /// to; "" for none; null for RETAILLINK_TRACE, or DIR/trace for a virtual device. With
        /// connect false the device is not opened yet (a HID device need not be attached): Connect
        /// opens it, and so does an import's download, each finding it by its name then.</summary>
        public Device(string name = null, string trace = null, bool connect = true)
        {
            IntPtr opened;
            byte[] traceBytes = trace == null ? null : trace.Length == 0 ? new byte[1] : Native.PathBytes(trace);
            int status = connect ? Native.rl_open(Native.Utf8(name), traceBytes, out opened)
                                 : Native.rl_create(Native.Utf8(name), traceBytes, out opened);
            if (status != 0) throw Failures.Of(status, IntPtr.Zero);
            handle = opened;
        }

        ~Device()
        {
            if (handle != IntPtr.Zero) Native.rl_close(handle);
        }

        /// <summary>The library's version, "MAJOR.MINOR.PATCH".</summary>
        public static string LibraryVersion
        {
            get { return Native.Utf8(Native.rl_version()); }
        }

        /// <summary>The attached devices of a bus: null or "hid" for the system's HID devices,
        /// "virtual:BUS" for the virtual devices in the subfolders of BUS. Each is opened and
        /// closed at once to learn whether it can be opened; nothing is sent to it.</summary>
        public static IReadOnlyList<DeviceInfo> List(string bus = null)
        {
            IntPtr list;
            int status = Native.rl_list(Native.Utf8(bus), out list);
            if (status != 0) throw Failures.Of(status, IntPtr.Zero);
            try
            {
                var found = new List<DeviceInfo>();
                ulong count = (ulong)Native.rl_list_count(list);
                for (ulong i = 0; i < count; ++i)
                {
                    var item = (Native.DeviceInfo)Marshal.PtrToStructure(Native.rl_list_item(list, (UIntPtr)i), typeof(Native.DeviceInfo));
                    found.Add(new DeviceInfo
                    {
                        Name = Native.Utf8(item.Device) ?? "", Path = Native.Utf8(item.Path) ?? "",
                        Serial = Native.Utf8(item.Serial) ?? "", Manufacturer = Native.Utf8(item.Manufacturer) ?? "",
                        Product = Native.Utf8(item.Product) ?? "", VendorId = (int)item.VendorId,
                        ProductId = (int)item.ProductId,
                        InterfaceNumber = item.InterfaceNumber < 0 ? (int?)null : item.InterfaceNumber,
                        CanOpen = item.CanOpen != 0, ErrorCode = item.ErrorCode, Reason = Native.Utf8(item.Reason) ?? "",
                    });
                }
                return found;
            }
            finally
            {
                Native.rl_list_free(list);
            }
        }

        IntPtr Live
        {
            get
            {
                if (handle == IntPtr.Zero) throw new ObjectDisposedException("Device", "the device is closed");
                return handle;
            }
        }

        /// <summary>The device string of the device this opened (hid:/dev/hidraw3, virtual:/tmp/dev).</summary>
        public string Name
        {
            get { return Native.Utf8(Native.rl_device_name(Live)); }
        }

        /// <summary>Whether the device is open.</summary>
        public bool IsConnected
        {
            get { return handle != IntPtr.Zero && Native.rl_is_connected(handle) != 0; }
        }

        /// <summary>Closes the device if it is open and opens it again (AttemptConnection).</summary>
        public void Connect()
        {
            Check(Native.rl_connect(Live));
        }

        /// <summary>Closes the device (USB_Close); Connect or an import opens it again.</summary>
        public void Disconnect()
        {
            Check(Native.rl_disconnect(Live));
        }

        /// <summary>Closes the device, writes the rest of the trace and frees the handle. A call
        /// still using the device (its own progress) makes it throw BusyException.</summary>
        public void Dispose()
        {
            if (handle == IntPtr.Zero) return;
            Check(Native.rl_close(handle));
            handle = IntPtr.Zero;
            GC.SuppressFinalize(this);
        }

        void Check(int status, string fileName = null)
        {
            if (status != 0) throw Failures.Of(status, handle, fileName);
        }

        // ---- The events of one call --------------------------------------------------

        sealed class Call
        {
            readonly IProgress<OperationProgress> progress;
            readonly CancellationToken cancel;
            readonly Native.ProgressFn callback;
            public Native.Events Events;
            public ExceptionDispatchInfo Raised;
            public bool Stopped;

            public Call(IProgress<OperationProgress> progress, CancellationToken cancel)
            {
                this.progress = progress;
                this.cancel = cancel;
                cancel.ThrowIfCancellationRequested();
                if (progress != null || cancel.CanBeCanceled)
                {
                    callback = OnProgress;
                    Events.Progress = Marshal.GetFunctionPointerForDelegate(callback);
                }
            }

            int OnProgress(IntPtr p, IntPtr context)
            {
                if (Raised != null || CancelAsked()) return 1;
                try
                {
                    if (progress != null)
                    {
                        var c = (Native.Progress)Marshal.PtrToStructure(p, typeof(Native.Progress));
                        progress.Report(new OperationProgress
                        {
                            Phase = (Phase)c.Phase, Unit = (Unit)c.Unit, File = Native.PathText(c.File),
                            Done = c.Done, Total = c.Total, Lines = c.Lines,
                            PacingAhead = c.PacingMs == Native.PacingUnknown ? (TimeSpan?)null : TimeSpan.FromMilliseconds(c.PacingMs),
                        });
                    }
                }
                catch (Exception e)
                {
                    // Raised again once the library has returned.
                    Raised = ExceptionDispatchInfo.Capture(e);
                    return 1;
                }
                return CancelAsked() ? 1 : 0;
            }

            public bool CancelAsked()
            {
                if (cancel.IsCancellationRequested) Stopped = true;
                return Stopped;
            }

            /// <summary>What the call ended in: the progress's own exception, a cancel, or the
            /// library's failure.</summary>
            public void After(int status, IntPtr handle, string fileName, Transfer transfer, ImportResult result)
            {
                GC.KeepAlive(callback);
                if (Raised != null) Raised.Throw();
                if (status == (int)Status.Cancelled)
                    throw new CancelledException(Native.Utf8(Native.rl_error(handle)), cancel) { Transfer = transfer, Result = result };
                if (status != 0)
                {
                    RetailLinkException e = Failures.Of(status, handle, fileName);
                    e.Transfer = transfer;
                    e.Result = result;
                    throw e;
                }
            }

            public CancellationToken Token { get { return cancel; } }
        }

        delegate int Sending(ref Native.Events events, out Native.Transfer sent);

        Transfer Send(Sending send, IProgress<OperationProgress> progress, CancellationToken cancel, string fileName = null)
        {
            IntPtr h = Live;
            var call = new Call(progress, cancel);
            Native.Transfer sent;
            int status = send(ref call.Events, out sent);
            Transfer result = Transfer.Of(sent);
            call.After(status, h, fileName, result, null);
            return result;
        }

        // ---- Command reports and transfer ---------------------------------------------

        /// <summary>Announces length bytes of data with code: one command report, then 200 ms
        /// (DownloadDATA). BadInputException for length 0.</summary>
        public Transfer DownloadData(uint length, int code, IProgress<OperationProgress> progress = null, CancellationToken cancel = default(CancellationToken))
        {
            return Send((ref Native.Events e, out Native.Transfer t) => Native.rl_download_data(Live, length, code, ref e, out t), progress, cancel);
        }

        /// <summary>Announces the file by its length: the command report three times, 200 ms after
        /// each (DownloadCMD); the file is not read.</summary>
        public Transfer AnnounceFile(string path, int code, IProgress<OperationProgress> progress = null, CancellationToken cancel = default(CancellationToken))
        {
            byte[] p = Native.PathBytes(path);
            return Send((ref Native.Events e, out Native.Transfer t) => Native.rl_announce_file(Live, p, code, ref e, out t), progress, cancel, path);
        }

        /// <summary>Asks the device to upload the data of code: three command reports (UploadCMD).</summary>
        public Transfer Upload(int code, IProgress<OperationProgress> progress = null, CancellationToken cancel = default(CancellationToken))
        {
            return Send((ref Native.Events e, out Native.Transfer t) => Native.rl_upload(Live, code, ref e, out t), progress, cancel);
        }

        /// <summary>Sends the bytes as data reports, back to back (TransmitToDevice): an answer block.</summary>
        public Transfer SendBlock(byte[] data, IProgress<OperationProgress> progress = null, CancellationToken cancel = default(CancellationToken))
        {
            if (data == null) throw new ArgumentNullException("data");
            byte[] block = data.Length == 0 ? new byte[1] : data;
            return Send((ref Native.Events e, out Native.Transfer t) => Native.rl_send_block(Live, block, (UIntPtr)data.Length, ref e, out t), progress, cancel);
        }

        /// <summary>Sends the whole file, 4096 bytes at a time with 100 ms after each (Transferfile).</summary>
        public Transfer TransferFile(string path, IProgress<OperationProgress> progress = null, CancellationToken cancel = default(CancellationToken))
        {
            byte[] p = Native.PathBytes(path);
            return Send((ref Native.Events e, out Native.Transfer t) => Native.rl_transfer_file(Live, p, ref e, out t), progress, cancel, path);
        }

        /// <summary>Announces the file with code, pauses 500 ms and sends it, as an import downloads
        /// each of its device files.</summary>
        public Transfer SendFile(string path, int code, IProgress<OperationProgress> progress = null, CancellationToken cancel = default(CancellationToken))
        {
            byte[] p = Native.PathBytes(path);
            return Send((ref Native.Events e, out Native.Transfer t) => Native.rl_send_file(Live, p, code, ref e, out t), progress, cancel, path);
        }

        // ---- Listening -----------------------------------------------------------------

        /// <summary>Reads one record the device pushes and acknowledges it (but for UsbCmd), waiting
        /// at most about timeout (default one second): each read of the device waits up to a
        /// second, so the timeout is a number of reads, at least one. RecordTimeoutException when
        /// none came; position: Pos only, the buffer bytes position and position + 1 acknowledge.</summary>
        public Record Listen(Listener listener = Listener.Two, TimeSpan? timeout = null, int position = 0,
                             IProgress<OperationProgress> progress = null, CancellationToken cancel = default(CancellationToken))
        {
            TimeSpan wait = timeout ?? TimeSpan.FromSeconds(1);
            if (wait < TimeSpan.Zero) throw new ArgumentOutOfRangeException("timeout", "a time of 0 or more");
            if (listener < Listener.UsbCmd || listener > Listener.Pos) throw new ArgumentOutOfRangeException("listener");
            int size = listener == Listener.Pos ? Native.ListenerPosBufferSize : Native.ListenerBufferSize;
            if (listener == Listener.Pos && (position < 0 || position > size - 2))
                throw new ArgumentOutOfRangeException("position", "position and position + 1 must lie in the listener's buffer (0 to " + (size - 2) + ")");
            int tries = Math.Max(1, (int)Math.Ceiling(wait.TotalSeconds));
            DateTime deadline = DateTime.UtcNow + wait;
            IntPtr h = Live;
            var call = new Call(progress, cancel);
            var buffer = new byte[size];
            UIntPtr length = UIntPtr.Zero;
            int status = (int)Status.NoRecord;
            // One read at a time, so that a cancel, or the time running out, ends the wait
            // between two reads.
            for (int attempt = 0; attempt < tries; ++attempt)
            {
                status = Native.rl_listen(h, (int)listener, buffer, (UIntPtr)size, position, 1, ref call.Events, out length);
                if (status != (int)Status.NoRecord) break;
                if (call.Raised != null || call.CancelAsked()) { status = (int)Status.Cancelled; break; }
                if (attempt + 1 < tries && DateTime.UtcNow >= deadline) break;
            }
            if (call.Raised != null) call.Raised.Throw();
            if (status == (int)Status.Cancelled)
                throw new CancelledException("cancelled while listening: no record was read", cancel);
            if (status == (int)Status.NoRecord)
                throw new RecordTimeoutException(Status.NoRecord, Failures.Text(Status.NoRecord),
                                                 "no record came within " + wait.TotalSeconds + " s (" + tries + " read" + (tries > 1 ? "s" : "") + " of the device)");
            Check(status);
            return new Record((int)(ulong)length, buffer, listener);
        }

        /// <summary>The records the device pushes, each acknowledged, until count came (null: no
        /// limit), none came within timeout (the sequence then ends), or cancel is set.</summary>
        public IEnumerable<Record> Records(Listener listener = Listener.Two, TimeSpan? timeout = null, int? count = null,
                                           CancellationToken cancel = default(CancellationToken))
        {
            for (int taken = 0; count == null || taken < count; ++taken)
            {
                if (cancel.IsCancellationRequested) yield break;
                Record record;
                try
                {
                    record = Listen(listener, timeout, 0, null, cancel);
                }
                catch (RecordTimeoutException) { yield break; }
                catch (CancelledException) { yield break; }
                yield return record;
            }
        }

        // ---- Imports -------------------------------------------------------------------

        // The tool's options the library's findings name, as ImportOptions' properties.
        static readonly string[][] OptionWords =
        {
            new[] { "--decimal-comma", "DecimalComma = true" }, new[] { "--no-quotes", "Quoting = Quoting.AsData" },
            new[] { "--quotes", "Quoting = Quoting.Read" }, new[] { "--skip-blank", "SkipBlank = true" },
            new[] { "--allow-empty", "AllowEmpty = true" }, new[] { "--cut", "Cut = true" },
            new[] { "--check", "CheckOnly = true" }, new[] { "--header", "Header = true" },
            new[] { "--separator", "Separator =" }, new[] { "--newline", "LineEnds =" },
            new[] { "--encoding", "Encoding =" }, new[] { "--thousands", "Thousands =" },
            new[] { "--decimals", "Decimals =" },
        };

        static string DotNetWords(IntPtr text)
        {
            string words = Native.Utf8(text) ?? "";
            foreach (string[] w in OptionWords) words = words.Replace(w[0], w[1]);
            return words;
        }

        static Finding FindingOf(IntPtr pointer)
        {
            var f = (Native.Finding)Marshal.PtrToStructure(pointer, typeof(Native.Finding));
            return new Finding
            {
                Kind = Native.Utf8(f.Name) ?? "", IsRefusal = f.Severity == 1, Line = f.Line, Column = (int)f.Column,
                Character = f.Character, ColumnName = Native.Utf8(f.ColumnName) ?? "", What = DotNetWords(f.What),
                Hint = DotNetWords(f.Hint), DeviceGets = Native.Utf8(f.DeviceGets) ?? "", OtherLine = f.OtherLine,
            };
        }

        static ImportResult ResultOf(IntPtr r, out Finding first)
        {
            var files = new List<ImportFile>();
            ulong n = (ulong)Native.rl_import_file_count(r);
            for (ulong i = 0; i < n; ++i)
            {
                var f = (Native.ImportFile)Marshal.PtrToStructure(Native.rl_import_file_at(r, (UIntPtr)i), typeof(Native.ImportFile));
                files.Add(new ImportFile
                {
                    Name = Native.PathText(f.Name), Letter = (char)f.Letter, Code = f.Code, Size = f.Size,
                    Sent = f.Sent != 0, Transfer = Transfer.Of(f.Transfer),
                });
            }
            var findings = new List<Finding>();
            ulong count = (ulong)Native.rl_import_finding_count(r);
            for (ulong i = 0; i < count; ++i) findings.Add(FindingOf(Native.rl_import_finding_at(r, (UIntPtr)i)));
            IntPtr refusal = Native.rl_import_first_refusal(r);
            first = refusal == IntPtr.Zero ? null : FindingOf(refusal);
            Detection detection = null;
            IntPtr d = Native.rl_import_detection(r);
            if (d != IntPtr.Zero)
            {
                var c = (Native.Detection)Marshal.PtrToStructure(d, typeof(Native.Detection));
                detection = new Detection
                {
                    Encoding = (TextEncoding)c.Encoding, EncodingFound = c.EncodingFound != 0, ByteOrderMark = (int)c.ByteOrderMark,
                    LineEnds = (LineEnds)c.LineEnds, LineEndsFound = c.LineEndsFound != 0, Separator = (char)c.Separator,
                    SeparatorFound = c.SeparatorFound != 0, Quotes = c.Quoting == (int)Quoting.Read,
                    QuotesFound = c.QuotesFound != 0, FirstQuotedLine = c.FirstQuotedLine, SampleLines = c.SampleLines,
                };
            }
            var notes = new List<string>();
            ulong noteCount = (ulong)Native.rl_import_note_count(r);
            for (ulong i = 0; i < noteCount; ++i) notes.Add(DotNetWords(Native.rl_import_note_at(r, (UIntPtr)i)));
            return new ImportResult
            {
                Lines = Native.rl_import_lines(r), Files = files, Records = Native.rl_import_records(r),
                Skipped = Native.rl_import_skipped(r), Findings = findings, Refusals = Native.rl_import_refusals(r),
                Warnings = Native.rl_import_warnings(r), Detection = detection, Notes = notes,
            };
        }

        ImportResult Import(int kind, string path, ImportOptions options, IProgress<OperationProgress> progress, CancellationToken cancel)
        {
            if (path == null) throw new ArgumentNullException("path");
            options = options ?? new ImportOptions();
            if (options.Separator != null && (options.Separator < 1 || options.Separator > 255))
                throw new ArgumentOutOfRangeException("options", "the separator is one byte, not U+" + ((int)options.Separator.Value).ToString("X4"));
            IntPtr h = Live;
            byte[] p = Native.PathBytes(path);
            GCHandle pinned = GCHandle.Alloc(p, GCHandleType.Pinned);
            IntPtr resultHandle = IntPtr.Zero;
            try
            {
                var request = new Native.ImportRequest { Codes = new int[3] };
                Native.rl_import_request_init(ref request, kind, pinned.AddrOfPinnedObject());
                if (request.Codes == null) request.Codes = new int[3];
                request.Header = options.Header ? 1 : 0;
                request.Separator = options.Separator ?? '\0';
                if (options.Codes != null)
                {
                    if (options.Codes.Length < 1 || options.Codes.Length > 3)
                        throw new ArgumentException("one command code for each device file", "options");
                    Array.Copy(options.Codes, request.Codes, options.Codes.Length);
                    request.CodeCount = (UIntPtr)options.Codes.Length;
                }
                request.Tag = options.Tag;
                request.BuildOnly = options.BuildOnly ? 1 : 0;
                request.LineEnds = (int)options.LineEnds;
                request.Encoding = (int)options.Encoding;
                request.Quoting = (int)options.Quoting;
                request.DecimalComma = options.DecimalComma ? 1 : 0;
                request.Thousands = options.Thousands ?? '\0';
                request.Decimals = (int)options.Decimals;
                request.Cut = options.Cut ? 1 : 0;
                request.SkipBlank = options.SkipBlank ? 1 : 0;
                request.AllowEmpty = options.AllowEmpty ? 1 : 0;
                request.CheckOnly = options.CheckOnly ? 1 : 0;
                var call = new Call(progress, cancel);
                int status = Native.rl_import(h, ref request, ref call.Events, out resultHandle);
                ImportResult result = null;
                Finding first = null;
                if (resultHandle != IntPtr.Zero) result = ResultOf(resultHandle, out first);
                if (status == (int)Status.Refused && call.Raised == null)
                {
                    string reason = DotNetWords(Native.rl_error(h));
                    RefusedException e = first != null && first.Kind == "decimal-comma"
                        ? new DecimalCommaException(Status.Refused, Failures.Text(Status.Refused), reason)
                        : new RefusedException(Status.Refused, Failures.Text(Status.Refused), reason);
                    e.Finding = first;
                    e.Findings = result == null ? new List<Finding>() : result.Findings;
                    e.Result = result;
                    e.FileName = path;
                    throw e;
                }
                call.After(status, h, path, null, result);
                return result;
            }
            finally
            {
                if (resultHandle != IntPtr.Zero) Native.rl_import_free(resultHandle);
                pinned.Free();
            }
        }

        /// <summary>Imports a goods list (ImportTextCMD): writes the goods, index and lot files next
        /// to it (its path and G, I, L), reopens the device and downloads them (codes 1, 4, 5 unless
        /// options give others). The list is read as a spreadsheet or an editor saved it (options
        /// say what is not to be found from its first lines); a list the check refuses throws
        /// RefusedException naming the line and column (DecimalCommaException for an amount with a
        /// decimal comma), and nothing is built or sent.</summary>
        public ImportResult ImportGoods(string path, ImportOptions options = null, IProgress<OperationProgress> progress = null,
                                        CancellationToken cancel = default(CancellationToken))
        {
            return Import(1, path, options, progress, cancel);
        }

        /// <summary>Imports a goods list of the K8 and T4 models (ImportTextCMDK8): the goods and index
        /// files (G, I), codes 1 and 4 unless options give others.</summary>
        public ImportResult ImportGoodsK8(string path, ImportOptions options = null, IProgress<OperationProgress> progress = null,
                                          CancellationToken cancel = default(CancellationToken))
        {
            return Import(2, path, options, progress, cancel);
        }

        /// <summary>Imports base data (ImportTextBase): the base data file (D), downloaded with code.</summary>
        public ImportResult ImportBase(string path, int code, ImportOptions options = null, IProgress<OperationProgress> progress = null,
                                       CancellationToken cancel = default(CancellationToken))
        {
            return Import(3, path, WithCode(options, code), progress, cancel);
        }

        /// <summary>Imports bill data (ImportTextBill): the bill file (B), its blocks carrying
        /// options.Tag, downloaded with code.</summary>
        public ImportResult ImportBill(string path, int code, ImportOptions options = null, IProgress<OperationProgress> progress = null,
                                       CancellationToken cancel = default(CancellationToken))
        {
            return Import(4, path, WithCode(options, code), progress, cancel);
        }

        static ImportOptions WithCode(ImportOptions options, int code)
        {
            ImportOptions copy = (options ?? new ImportOptions()).Copy();
            copy.Codes = new[] { code };
            return copy;
        }
    }
}
