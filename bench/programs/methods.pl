use strict;
use warnings;

package Point;

sub new {
    my ($class) = @_;
    return bless { x => 0, y => 0 }, $class;
}

sub move {
    my ($self, $dx) = @_;
    $self->{x} = $self->{x} + $dx;
    return;
}

sub sum {
    my ($self) = @_;
    return $self->{x} + $self->{y};
}

package main;

my $total = 0;
my $k = 0;
while ($k < 1500000) {
    my $p = Point->new();
    $p->{y} = $k;
    $p->move(3);
    $total += $p->sum();
    $k += 1;
}
print "$total\n";
