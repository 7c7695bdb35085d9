proc main {} {
    set x 0
    set low 0
    set high 0
    set k 0
    while {$k < 3000000} {
        incr x 7
        if {$x >= 1000} {
            incr x -1000
        }
        if {$x < 500} {
            incr low $x
        }
        if {$x >= 500} {
            incr high
        }
        incr k
    }
    puts $x
    puts $low
    puts $high
}
main
