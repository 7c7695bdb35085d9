proc main {} {
    set vowels 0
    set digits 0
    set chars 0
    set k 0
    while {$k < 60000} {
        set word ""
        set j 0
        while {$j < 6} {
            set word "${word}ka[expr {$k + $j}]oe"
            incr j
        }
        foreach element [split $word ""] {
            if {$element eq "a" || $element eq "e" || $element eq "i" || $element eq "o" || $element eq "u"} {
                incr vowels
            }
            if {$element eq "7" || $element eq "3"} {
                incr digits
            }
        }
        incr chars [string length $word]
        incr k
    }
    puts $vowels
    puts $digits
    puts $chars
}
main
