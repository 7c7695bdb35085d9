use strict;
use warnings;

sub where {
    my ($xs, $v) = @_;
    my $p = 0;
    for my $x (@$xs) {
        return $p if $x == $v;
        $p += 1;
    }
    return -1;
}

my @data;
my $i = 0;
while ($i < 1000) {
    push @data, ($i * 7) + 3;
    $i += 1;
}
my @keys = (3, 1, 4, 0, 5, 2, 6);
my @pair = (1, 2);
my $v = 0;
my $pos = 0;
my $element = 0;
my $total = 0;
my $found = 0;
my $twos = 0;
my $p = 0;
my $k = 0;
while ($k < 1300000) {
    $v = $data[$p];
    $total += $v;
    $pos = where(\@keys, int($v / 1000));
    $found += $pos;
    for $element (@pair) {
        $twos += $element;
    }
    $p += 1;
    if ($p == 1000) {
        $p = 0;
    }
    $k += 1;
}
print "$total\n$found\n$twos\n";
