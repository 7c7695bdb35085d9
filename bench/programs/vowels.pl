use strict;
use warnings;

my $vowels = 0;
my $digits = 0;
my $chars = 0;
my $k = 0;
while ($k < 60000) {
    my $word = "";
    my $j = 0;
    while ($j < 6) {
        $word = $word . "ka" . ($k + $j) . "oe";
        $j += 1;
    }
    for my $element (split //, $word) {
        if ($element eq "a" || $element eq "e" || $element eq "i" || $element eq "o" || $element eq "u") {
            $vowels += 1;
        }
        if ($element eq "7" || $element eq "3") {
            $digits += 1;
        }
    }
    $chars += length($word);
    $k += 1;
}
print "$vowels\n$digits\n$chars\n";
