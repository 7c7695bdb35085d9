use strict;
use warnings;

my $digitsum = 0;
my $chars = 0;
my $k = 0;
while ($k < 20000) {
    my $word = "";
    my $j = $k;
    while ($j < $k + 40) {
        $word = $word . $j;
        $j += 1;
    }
    for my $element (split //, $word) {
        $digitsum += int($element);
    }
    $chars += length($word);
    $k += 1;
}
print "$digitsum\n$chars\n";
