# The packages made outside the build carry the project's version: the
# Python package (its pyproject.toml and retaillink.__version__), the C#
# declarations and the .NET library (their AssemblyVersion).
#   cmake -DVERSION=... -DSOURCE=... -P check_versions.cmake
set(errors)
foreach(entry
    "bindings/python/pyproject.toml|^version = \"([^\"]+)\""
    "bindings/python/retaillink/__init__.py|^__version__ = \"([^\"]+)\""
    "examples/csharp/RetailLink.cs|^\\[assembly: AssemblyVersion\\(\"([^\"]+)\"\\)\\]"
    "bindings/csharp/RetailLink/AssemblyInfo.cs|^\\[assembly: AssemblyVersion\\(\"([^\"]+)\"\\)\\]")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 file)
  list(GET entry 1 pattern)
  file(STRINGS ${SOURCE}/${file} lines REGEX "${pattern}")
  if(NOT lines)
    list(APPEND errors "${file}: no version")
    continue()
  endif()
  list(GET lines 0 line)
  string(REGEX REPLACE "${pattern}" "\\1" found "${line}")
  if(NOT found STREQUAL VERSION)
    list(APPEND errors "${file}: version ${found}, the project's is ${VERSION}")
  endif()
endforeach()
if(errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "${text}")
endif()
