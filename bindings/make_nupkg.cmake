# Makes the NuGet package of the .NET library (see nuget.cmake):
#   cmake -DOUT=FILE -DSTAGE=DIR -DVERSION=... -DSOURCE=... -DMCS=mcs -DX86=DLL -DX64=DLL
#         -DLINUX_LIBRARY=libretaillink_host.so.0 -DSTRIP=strip -DPYTHON=python3 -P make_nupkg.cmake
# A .nupkg is a zip of the package's files and its .nuspec, with the parts
# NuGet's own packages carry ([Content_Types].xml and _rels/.rels), and no
# entries for folders (Python's zipfile writes it so).
cmake_minimum_required(VERSION 3.20)
foreach(needed X86 X64 LINUX_LIBRARY)
  if(NOT EXISTS ${${needed}})
    message(FATAL_ERROR "the NuGet package needs ${${needed}}: build it first "
                        "(the Linux build: RETAILLINK_NUGET_LINUX_BUILD; the 64-bit one: "
                        "RETAILLINK_SDK_X64_BUILD)")
  endif()
endforeach()
if(NOT MCS OR NOT EXISTS ${MCS})
  message(FATAL_ERROR "the NuGet package's library is compiled with Mono's mcs (package mono-mcs)")
endif()
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/lib/net45 ${STAGE}/build/net45 ${STAGE}/runtimes/win-x86/native
     ${STAGE}/runtimes/win-x64/native ${STAGE}/runtimes/linux-x64/native ${STAGE}/_rels)

file(GLOB sources ${SOURCE}/bindings/csharp/RetailLink/*.cs)
execute_process(COMMAND ${MCS} -nologo -warnaserror+ -nowarn:1591 -target:library -optimize+
                        -out:${STAGE}/lib/net45/RetailLink.dll
                        -doc:${STAGE}/lib/net45/RetailLink.xml ${sources}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compiling RetailLink.dll failed")
endif()
file(COPY_FILE ${X86} ${STAGE}/runtimes/win-x86/native/retaillink_host.dll)
file(COPY_FILE ${X64} ${STAGE}/runtimes/win-x64/native/retaillink_host.dll)
# .NET looks for the library of DllImport("retaillink_host") as
# libretaillink_host.so; the Linux build names it by its soname.
file(COPY_FILE ${LINUX_LIBRARY} ${STAGE}/runtimes/linux-x64/native/libretaillink_host.so)
if(STRIP)
  execute_process(COMMAND ${STRIP} --strip-debug ${STAGE}/runtimes/linux-x64/native/libretaillink_host.so
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "stripping the Linux library failed")
  endif()
endif()
file(COPY_FILE ${SOURCE}/bindings/csharp/RetailLink.targets ${STAGE}/build/net45/RetailLink.targets)
file(COPY_FILE ${SOURCE}/LICENSE ${STAGE}/LICENSE)
file(COPY_FILE ${SOURCE}/bindings/csharp/README.md ${STAGE}/README.md)

file(WRITE ${STAGE}/RetailLink.nuspec "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<package xmlns=\"http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd\">
  <metadata>
    <id>RetailLink</id>
    <version>${VERSION}</version>
    <title>RetailLink</title>
    <authors>retaillink</authors>
    <description>The retail device over USB HID, for .NET hosts: devices listed and opened by path or serial number, imports of goods, base and bill lists with IProgress and a CancellationToken, transfers, listeners, decoded records with string, decimal and DateTime, answers, and exceptions that say what went wrong and where.</description>
    <license type=\"file\">LICENSE</license>
    <readme>README.md</readme>
    <tags>usb hid retail device</tags>
    <dependencies>
      <group targetFramework=\".NETFramework4.5\" />
    </dependencies>
  </metadata>
</package>
")
file(WRITE "${STAGE}/[Content_Types].xml" "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">
  <Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" />
  <Default Extension=\"nuspec\" ContentType=\"application/octet\" />
  <Default Extension=\"dll\" ContentType=\"application/octet\" />
  <Default Extension=\"so\" ContentType=\"application/octet\" />
  <Default Extension=\"xml\" ContentType=\"application/octet\" />
  <Default Extension=\"targets\" ContentType=\"application/octet\" />
  <Default Extension=\"md\" ContentType=\"application/octet\" />
  <Override PartName=\"/LICENSE\" ContentType=\"application/octet\" />
</Types>
")
file(WRITE ${STAGE}/_rels/.rels "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">
  <Relationship Type=\"http://schemas.microsoft.com/packaging/2010/07/manifest\" Target=\"/RetailLink.nuspec\" Id=\"R0\" />
</Relationships>
")

get_filename_component(out_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
file(REMOVE ${OUT})
execute_process(COMMAND ${PYTHON} -c [=[
import os, sys, zipfile
stage, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for folder, _, names in sorted(os.walk(stage)):
        for name in sorted(names):
            path = os.path.join(folder, name)
            z.write(path, os.path.relpath(path, stage).replace(os.sep, "/"))
]=] ${STAGE} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS ${OUT})
  message(FATAL_ERROR "making ${OUT} failed")
endif()
message(STATUS "NuGet package in ${OUT}")
