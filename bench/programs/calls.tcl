proc mix {a b c d} {
    return [expr {$a * 3 + $b - $c + $d / 2}]
}

proc main {} {
    set total 0
    set i 0
    while {$i < 3000000} {
        incr total [mix $i 5 [expr {$i / 2}] 9]
        incr i
    }
    puts $total
}
main
