proc main {} {
    set letters "the quick brown fox jumps over a lazy dog 0123456789"
    set vowels 0
    set digits 0
    set chars 0
    set q 0
    set k 0
    while {$k < 7000} {
        set word ""
        set j 0
        while {$j < 250} {
            set ch [string index $letters $q]
            set word "$word$ch"
            incr q 7
            if {$q >= 52} {
                incr q -52
            }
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
