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

my $total = 0;
my $found = 0;
my $r = 0;
while ($r < 3000) {
    my @xs = ();
    my $n = 0;
    while ($n < 500) {
        push @xs, $n * 3 + $r;
        $n += 1;
    }
    my $p = 0;
    while ($p < 500) {
        my $item = $xs[$p];
        $total += $item;
        $p += 1;
    }
    my $q = 0;
    while ($q < 30) {
        $found += where(\@xs, $q * 50 + $r);
        $q += 1;
    }
    $r += 1;
}
print "$total\n$found\n";
