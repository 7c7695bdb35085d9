use strict;
use warnings;

package Tally;

sub new {
    my ($class) = @_;
    return bless { hits => 0, step => 1 }, $class;
}

sub bump {
    my ($self, $x) = @_;
    $self->{hits} += $self->{step} + $x;
    return $self->{hits};
}

package main;

my $grand = 0;
my $k = 0;
while ($k < 500000) {
    my $t = Tally->new();
    $t->{step} = $k;
    my $j = 0;
    while ($j < 5) {
        $grand += $t->bump($j);
        $j += 1;
    }
    $k += 1;
}
print "$grand\n";
