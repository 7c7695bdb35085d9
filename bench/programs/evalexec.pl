use strict;
use warnings;

# String eval of generated code; the generated statement reaches $v as a
# lexical of the enclosing scope.
my $v = 0;
my $w = 0;
my $i = 0;
while ($i < 65000) {
    eval "\$v += $i";
    $w += eval "$i * 3 + 1";
    $i += 1;
}
print "$v\n$w\n";
