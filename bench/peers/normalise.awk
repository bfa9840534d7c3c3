# The same normalisation as numnorm, for any POSIX awk in the C locale:
#   LC_ALL=C awk -f normalise.awk INPUT > OUTPUT
# Long lines are rewritten with substitutions over the whole line, not
# field by field, so that lines of many megabytes take time in proportion
# to their length.
BEGIN { ORS = "\r\n" }
{
  line = $0
  # The byte 0x1A ends the input: the text before it is the last line.
  stop = index(line, "\032")
  if (stop) line = substr(line, 1, stop - 1)
  # A CR that does not end the line (LF or CR LF does) is dropped.
  gsub(/\r/, "", line)
  gsub(/[^0-9]+/, " ", line)
  sub(/^ /, "", line)
  sub(/ $/, "", line)
  if (index(line, " ") && length(line) < 256) {
    # Two groups or more, in a short line: group by group.
    n = split(line, group, " ")
    line = ""
    for (i = 1; i <= n; i++) {
      if (length(group[i]) == 1 && group[i] != "0") group[i] = "0" group[i]
      line = line (i > 1 ? " " : "") group[i]
    }
  } else if (index(line, " ")) {
    # Two groups or more, in a long line: with every space doubled and one
    # at each end, a one-digit group stands between spaces of its own.
    gsub(/ /, "  ", line)
    line = " " line " "
    for (digit = 1; digit <= 9; digit++) gsub(" " digit " ", " 0" digit " ", line)
    gsub(/  /, " ", line)
    line = substr(line, 2, length(line) - 2)
  }
  print line
  if (stop) exit
}
