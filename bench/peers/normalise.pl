#!/usr/bin/perl
# The same normalisation as numnorm: perl normalise.pl INPUT OUTPUT
use strict;
use warnings;

open(my $in, '<:raw', $ARGV[0]) or die "$ARGV[0]: $!";
open(my $out, '>:raw', $ARGV[1]) or die "$ARGV[1]: $!";
local $/ = "\n";
while (my $line = <$in>) {
  # The byte 0x1A ends the input: the text before it is the last line.
  my $stop = $line =~ s/\x1a.*//s;
  # LF or CR LF ends the line; any other CR is dropped.
  $line =~ tr/\r\n//d;
  $line =~ tr/0-9/ /cs;
  my @groups = split ' ', $line;
  if (@groups >= 2) {
    for (@groups) { $_ = "0$_" if length($_) == 1 && $_ ne '0' }
  }
  print $out join(' ', @groups), "\r\n";
  last if $stop;
}
close($out) or die "$ARGV[1]: $!";
