use strict;
use warnings;

my $letters = "the quick brown fox jumps over a lazy dog 0123456789";
my $vowels = 0;
my $digits = 0;
my $chars = 0;
my $q = 0;
my $k = 0;
while ($k < 7000) {
    my $word = "";
    my $j = 0;
    while ($j < 250) {
        my $ch = substr($letters, $q, 1);
        $word = $word . $ch;
        $q += 7;
        if ($q >= 52) {
            $q -= 52;
        }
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
