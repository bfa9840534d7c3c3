# The same normalisation as numnorm, for any POSIX awk in the C locale:
#   LC_ALL=C awk -f normalise.awk INPUT > OUTPUT
BEGIN { ORS = "\r\n" }
{
  # The byte 0x1A ends the input: the text before it is the last line.
  stop = index($0, "\032")
  if (stop) $0 = substr($0, 1, stop - 1)
  # A CR that does not end the line (LF or CR LF does) is dropped.
  gsub(/\r/, "")
  gsub(/[^0-9]+/, " ")
  if (NF >= 2) {
    for (i = 1; i <= NF; i++) if (length($i) == 1 && $i != "0") $i = "0" $i
  }
  $1 = $1
  print
  if (stop) exit
}
