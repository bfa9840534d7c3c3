# cmake -DNUMNORM=... -DINPUT=... -DEXPECTED=... -DOUTPUT=... [-DCONSOLE=...]
#   -P check-example.cmake
# Runs numnorm INPUT OUTPUT and compares the output file with EXPECTED and
# the console with CONSOLE byte for byte. CONSOLE defaults to EXPECTED with
# its extension replaced by .console (phone-list.console beside
# phone-list.expected).
if(NOT DEFINED CONSOLE)
  get_filename_component(console_dir ${EXPECTED} DIRECTORY)
  get_filename_component(console_name ${EXPECTED} NAME_WLE)
  set(CONSOLE ${console_dir}/${console_name}.console)
endif()

# The console goes to a file: OUTPUT_VARIABLE would fold its CR LF. A run
# of a few lines ends within a second, under an emulator too: after 60 s
# it is stopped and fails.
file(REMOVE ${OUTPUT} ${OUTPUT}.console)
execute_process(COMMAND ${NUMNORM} ${INPUT} ${OUTPUT}
  RESULT_VARIABLE status OUTPUT_FILE ${OUTPUT}.console TIMEOUT 60)
file(READ ${OUTPUT}.console console HEX)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "numnorm exit status ${status}, console: ${console}")
endif()

foreach(what output console)
  if(what STREQUAL output)
    set(expected_file ${EXPECTED})
    set(actual_file ${OUTPUT})
  else()
    set(expected_file ${CONSOLE})
    set(actual_file ${OUTPUT}.console)
  endif()
  file(READ ${expected_file} expected HEX)
  file(READ ${actual_file} actual HEX)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "the ${what} differs from ${expected_file}\n"
      "expected: ${expected}\nactual:   ${actual}")
  endif()
endforeach()
