using System.Reflection;

// The library's version, which the build holds this to (package_versions).
[assembly: AssemblyVersion("0.1.0")]
[assembly: AssemblyTitle("RetailLink")]
[assembly: AssemblyDescription("The retail device over USB HID: devices, imports with progress and cancel, decoded records (the host API, retaillink_host)")]
