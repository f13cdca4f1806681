# The environment every Wine process of the tests gets: its own prefix, no
# debug output, no display, no Mono or Gecko; a 32-bit prefix for the 32-bit
# build, a 64-bit one (WINEARCH=win64) for the 64-bit build.
set(ENV{WINEPREFIX} ${PREFIX})
if(NOT WINEARCH)
  set(WINEARCH win32)
endif()
set(ENV{WINEARCH} ${WINEARCH})
if(WINELOADER)
  set(ENV{WINELOADER} ${WINELOADER})
endif()
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
# Wine stores Windows file names in the Unix locale's character set: a
# UTF-8 locale holds every name (the C locale holds ASCII only). It also
# gives Windows the ANSI code page 1252.
set(ENV{LC_ALL} C.UTF-8)
# The library reads these when it is loaded; each test sets its own.
unset(ENV{RETAILLINK_DEVICE})
unset(ENV{RETAILLINK_TRACE})
unset(ENV{RETAILLINK_SLEEP})

# A Windows path for a Unix one: drive Z: is the Unix root in every prefix.
function(windows_path unix out)
  string(REPLACE "/" "\\" path "${unix}")
  set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()
