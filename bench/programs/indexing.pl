use strict;
use warnings;

my @data;
my $i = 0;
while ($i < 1000) {
    push @data, ($i * 7) - 500;
    $i += 1;
}
my $letters = "abcdefghijklmnopqrstuvwxyz0123456789";
my $total = 0;
my $hits = 0;
my $p = 0;
my $q = 0;
my $k = 0;
while ($k < 2000000) {
    my $item = $data[$p];
    $total += $item;
    my $ch = substr($letters, $q, 1);
    if ($ch eq "x") {
        $hits += 1;
    }
    $p += 1;
    if ($p == 1000) {
        $p = 0;
    }
    $q += 1;
    if ($q == 36) {
        $q = 0;
    }
    $k += 1;
}
print "$total\n$hits\n";
