use strict;
use warnings;

my $i = 0;
my $acc = 0;
while ($i < 6000000) {
    $i += 1;
    $acc += $i * 3;
}
print "$acc\n";
