# Gives the text file FILE CR LF line ends, as Windows editors expect
# (the linker writes its map with LF alone): cmake -DFILE=... -P crlf.cmake.
file(READ "${FILE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${FILE}" "${text}")
