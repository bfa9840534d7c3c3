# cmake -DNUMNORM=... -DINPUT=... -DEXPECTED=... -DOUTPUT=... -P check-example.cmake
# Runs numnorm INPUT OUTPUT and compares the output file with EXPECTED byte
# for byte, and the console with the counts 1 CR ... n CR, then CR LF, where
# n is the number of lines in EXPECTED.
# The console goes to a file: OUTPUT_VARIABLE would fold its CR LF.
file(REMOVE ${OUTPUT} ${OUTPUT}.console)
execute_process(COMMAND ${NUMNORM} ${INPUT} ${OUTPUT}
  RESULT_VARIABLE status OUTPUT_FILE ${OUTPUT}.console)
file(READ ${OUTPUT}.console console HEX)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "numnorm exit status ${status}, console: ${console}")
endif()

file(READ ${EXPECTED} expected HEX)
file(READ ${OUTPUT} actual HEX)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "output differs from ${EXPECTED}\n"
    "expected: ${expected}\nactual:   ${actual}")
endif()

string(REGEX MATCHALL "0d0a" line_ends "${expected}")
list(LENGTH line_ends lines)
set(expected_console "")
foreach(count RANGE 1 ${lines})
  string(APPEND expected_console "${count}\r")
endforeach()
string(APPEND expected_console "\r\n")
string(HEX "${expected_console}" expected_console)
if(NOT console STREQUAL expected_console)
  message(FATAL_ERROR "console differs\n"
    "expected: ${expected_console}\nactual:   ${console}")
endif()
