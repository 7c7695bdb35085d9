use strict;
use warnings;

my $x = 0;
my $low = 0;
my $high = 0;
my $k = 0;
while ($k < 3000000) {
    $x += 7;
    if ($x >= 1000) {
        $x -= 1000;
    }
    if ($x < 500) {
        $low += $x;
    }
    if ($x >= 500) {
        $high += 1;
    }
    $k += 1;
}
print "$x\n$low\n$high\n";
