proc main {} {
    set digitsum 0
    set chars 0
    set k 0
    while {$k < 20000} {
        set word ""
        set j $k
        while {$j < $k + 40} {
            set word "$word$j"
            incr j
        }
        foreach element [split $word ""] {
            incr digitsum [scan $element %d]
        }
        incr chars [string length $word]
        incr k
    }
    puts $digitsum
    puts $chars
}
main
