# More of the tool, run as processes: the command line and its exit codes,
# device access, feeding the virtual device, traces, a terminal, device
# files that inspect finds cut short or inconsistent, files that are no
# regular files, host text files and device texts.
target_sources(tool_tests PRIVATE
  tool/command_line_test.cpp
  tool/device_commands_test.cpp
  tool/feed_command_test.cpp
  tool/trace_command_test.cpp
  tool/terminal_test.cpp
  tool/inspect_command_test.cpp
  tool/input_files_test.cpp
  tool/text_commands_test.cpp
  tool/spreadsheet_lists_test.cpp
  tool/link_outcome_test.cpp
  tool/scenario_commands_test.cpp)
target_compile_definitions(tool_tests PRIVATE RETAILLINK_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
target_link_libraries(tool_tests PRIVATE util)
# Under the sanitizers a limit on the tool's address space cannot be set.
if(RETAILLINK_SANITIZE)
  target_compile_definitions(tool_tests PRIVATE RETAILLINK_TOOL_SANITIZED)
endif()

# The tool's parts that take a clock or a system state of their own, with
# fakes: the progress bar, the diagnosis of the device, the input reports,
# the device texts as people see them, the files the tool reads and the
# table of a goods file's record offsets.
set(tool_dir ${PROJECT_SOURCE_DIR}/tools/retaillink)
add_executable(tool_unit_tests
  tool/progress_test.cpp
  tool/device_access_test.cpp
  tool/input_reports_test.cpp
  tool/text_encoding_test.cpp
  tool/device_file_view_test.cpp
  ${tool_dir}/progress.cpp
  ${tool_dir}/device_access.cpp
  ${tool_dir}/tool.cpp
  ${tool_dir}/link_outcome.cpp
  ${tool_dir}/text_encoding.cpp
  ${tool_dir}/device_file_view.cpp
  ${tool_dir}/input_file.cpp
  ${tool_dir}/json_text.cpp)
target_include_directories(tool_unit_tests PRIVATE ${tool_dir})
target_link_libraries(tool_unit_tests PRIVATE retaillink_host retaillink_prepare retaillink_core
                      retaillink_platform retaillink_test_support retaillink_test_warnings)
gtest_discover_tests(tool_unit_tests DISCOVERY_TIMEOUT 60)

# The manual page and the bash completion that the build makes.
add_test(NAME tool_pages
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tool/check_pages.sh
          ${PROJECT_BINARY_DIR}/tools/retaillink/retaillink.1
          ${PROJECT_BINARY_DIR}/tools/retaillink/retaillink.bash)

# Counts the tool's heap allocations when preloaded into it: an import must
# not allocate per read. The sanitizers replace the allocator themselves.
if(NOT RETAILLINK_SANITIZE)
  add_library(tool_allocation_counter MODULE tool/allocation_counter.c)
  # Its allocator functions must be seen to take the C library's place.
  set_target_properties(tool_allocation_counter PROPERTIES C_VISIBILITY_PRESET default)
  add_dependencies(tool_tests tool_allocation_counter)
  target_compile_definitions(tool_tests PRIVATE
    RETAILLINK_ALLOCATION_COUNTER="$<TARGET_FILE:tool_allocation_counter>")
endif()
