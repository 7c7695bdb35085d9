proc main {} {
    set i 0
    set acc 0
    while {$i < 6000000} {
        incr i
        incr acc [expr {$i * 3}]
    }
    puts $acc
}
main
