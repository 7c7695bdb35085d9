use strict;
use warnings;

sub mix {
    my ($w, $x, $y, $z) = @_;
    return $w * 3 + $x - $y + int($z / 2);
}

my $total = 0;
my $i = 0;
while ($i < 3000000) {
    $total += mix($i, 5, int($i / 2), 9);
    $i += 1;
}
print "$total\n";
