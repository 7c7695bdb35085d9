use strict;
use warnings;
use MIME::Base64 qw(encode_base64 decode_base64);

use constant WINDOW  => 4096;
use constant LONGEST => 18;

# Longest match in the window, farthest back on ties, found with index():
# the first place at or after the window start where the next L bytes occur
# is the farthest-back match of at least L bytes.
sub lz77_compress {
    my ($data) = @_;
    my $n = length($data);
    my @parts;
    my $pos = 0;
    while ($pos < $n) {
        my $start = $pos - WINDOW;
        $start = 0 if $start < 0;
        my ($best, $where) = (0, 0);
        my $limit = $n - 1 - $pos;
        $limit = LONGEST if $limit > LONGEST;
        for (my $length = 1; $length <= $limit; $length++) {
            my $i = index($data, substr($data, $pos, $length), $start);
            last if $i < 0 || $i > $pos - 1;
            $best  = $length;
            $where = $i;
            $start = $i;
        }
        if ($best > 0) {
            push @parts, pack("l<l<C", $pos - $where, $best, ord(substr($data, $pos + $best, 1)));
            $pos += $best + 1;
        } else {
            push @parts, pack("l<l<C", 0, 0, ord(substr($data, $pos, 1)));
            $pos += 1;
        }
    }
    return pack("Q<", scalar(@parts)) . join("", @parts);
}

sub lz77_decompress {
    my ($stream) = @_;
    my $count = unpack("Q<", $stream);
    my $out = "";
    for my $k (0 .. $count - 1) {
        my ($offset, $length, $literal) = unpack("l<l<C", substr($stream, 8 + 9 * $k, 9));
        if ($length > 0) {
            my $start = length($out) - $offset;
            for my $j (0 .. $length - 1) {
                $out .= substr($out, $start + $j, 1);
            }
        }
        $out .= chr($literal);
    }
    return $out;
}

my @words = qw(alpha beta gamma delta river stone the of and window compress
               seven light a quiet harbour);
my $nl = chr(10);
my $seed = 7;
my $text = "";
my $head = "";
my $line = 0;
while ($line < 1500) {
    my $row = "";
    my $wn = 0;
    while ($wn < 12) {
        $seed = $seed * 25173 + 13849;
        $seed = $seed - int($seed / 65536) * 65536;
        my $wd = $words[int($seed / 4096)];
        $row = $row . $wd . " ";
        $wn += 1;
    }
    $text = $text . $row . $nl;
    $head = $head . $row . $nl if $line < 3;
    $line += 1;
}

my $good = 0;
my $packedsize = 0;
my $encsize = 0;
my $round = 0;
while ($round < 3) {
    my $enc = encode_base64($text, "");
    my $dec = decode_base64($enc);
    my $packed = lz77_compress($text);
    my $unpacked = lz77_decompress($packed);
    $good += 1 if $dec eq $text;
    $good += 1 if $unpacked eq $text;
    $encsize = length($enc);
    $packedsize = length($packed);
    $round += 1;
}
print length($text), "\n$encsize\n$packedsize\n$good\n";
print encode_base64(lz77_compress($head), ""), "\n";
