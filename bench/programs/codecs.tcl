# base64 comes from Tcl's own binary encode/decode; LZ77 is written here
# with the same stream format as VORK.
set WINDOW 4096
set LONGEST 18

# Longest match in the window, farthest back on ties, found with
# string first: the first place at or after the window start where the next
# L bytes occur is the farthest-back match of at least L bytes.
proc lz77_compress {data} {
    global WINDOW LONGEST
    set n [string length $data]
    set parts {}
    set count 0
    set pos 0
    while {$pos < $n} {
        set start [expr {$pos - $WINDOW}]
        if {$start < 0} {
            set start 0
        }
        set best 0
        set where 0
        set limit [expr {$n - 1 - $pos}]
        if {$limit > $LONGEST} {
            set limit $LONGEST
        }
        for {set length 1} {$length <= $limit} {incr length} {
            set needle [string range $data $pos [expr {$pos + $length - 1}]]
            set i [string first $needle $data $start]
            if {$i < 0 || $i > $pos - 1} {
                break
            }
            set best $length
            set where $i
            set start $i
        }
        if {$best > 0} {
            scan [string index $data [expr {$pos + $best}]] %c literal
            lappend parts [binary format iic [expr {$pos - $where}] $best $literal]
            incr pos [expr {$best + 1}]
        } else {
            scan [string index $data $pos] %c literal
            lappend parts [binary format iic 0 0 $literal]
            incr pos
        }
        incr count
    }
    return [binary format w $count][join $parts ""]
}

# The output grows as a list of byte values: indexing a Tcl string that is
# being appended to converts it anew on every read.
proc lz77_decompress {stream} {
    binary scan $stream w count
    set out {}
    for {set k 0} {$k < $count} {incr k} {
        binary scan $stream @[expr {8 + 9 * $k}]iicu offset length literal
        if {$length > 0} {
            set start [expr {[llength $out] - $offset}]
            for {set j 0} {$j < $length} {incr j} {
                lappend out [lindex $out [expr {$start + $j}]]
            }
        }
        lappend out $literal
    }
    return [binary format cu* $out]
}

proc main {} {
    set words {alpha beta gamma delta river stone the of and window compress
               seven light a quiet harbour}
    set nl "\n"
    set seed 7
    set text ""
    set head ""
    set line 0
    while {$line < 1500} {
        set row ""
        set wn 0
        while {$wn < 12} {
            set seed [expr {$seed * 25173 + 13849}]
            set seed [expr {$seed - ($seed / 65536) * 65536}]
            set wd [lindex $words [expr {$seed / 4096}]]
            set row "$row$wd "
            incr wn
        }
        set text "$text$row$nl"
        if {$line < 3} {
            set head "$head$row$nl"
        }
        incr line
    }

    set good 0
    set packedsize 0
    set encsize 0
    set round 0
    while {$round < 3} {
        set enc [binary encode base64 $text]
        set dec [binary decode base64 $enc]
        set packed [lz77_compress $text]
        set unpacked [lz77_decompress $packed]
        if {$dec eq $text} {
            incr good
        }
        if {$unpacked eq $text} {
            incr good
        }
        set encsize [string length $enc]
        set packedsize [string length $packed]
        incr round
    }
    puts [string length $text]
    puts $encsize
    puts $packedsize
    puts $good
    puts [binary encode base64 [lz77_compress $head]]
}
main
