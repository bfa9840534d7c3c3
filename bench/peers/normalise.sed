# The same normalisation as numnorm, for GNU sed in the C locale:
#   LC_ALL=C sed -f normalise.sed INPUT > OUTPUT
# The byte 0x1A ends the input: the text before it is the last line.
/\x1a/{
  s/\x1a.*//
  x
  s/.*/stop/
  x
}
# A CR that does not end the line (LF or CR LF does) is dropped.
s/\r//g
s/[^0-9][^0-9]*/ /g
s/^ //
s/ $//
# One-digit groups get a zero when there are two groups or more; the inner
# ones take two passes because neighbours share a space.
/ /{
  s/^\([1-9]\) /0\1 /
  s/ \([1-9]\)$/ 0\1/
  s/ \([1-9]\) / 0\1 /g
  s/ \([1-9]\) / 0\1 /g
}
s/$/\r/
x
/^stop$/{
  x
  q
}
x
