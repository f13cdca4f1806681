# Runs TOOL with ARGUMENT and writes what it prints to OUTPUT; a failure
# leaves no half-written file behind.
execute_process(COMMAND ${TOOL} ${ARGUMENT} OUTPUT_FILE ${OUTPUT}.part RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "${TOOL} ${ARGUMENT} failed: ${result}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
