proc where {xs v} {
    set p 0
    foreach x $xs {
        if {$x == $v} {
            return $p
        }
        incr p
    }
    return -1
}

proc main {} {
    set total 0
    set found 0
    set r 0
    while {$r < 3000} {
        set xs {}
        set n 0
        while {$n < 500} {
            lappend xs [expr {$n * 3 + $r}]
            incr n
        }
        set p 0
        while {$p < 500} {
            set item [lindex $xs $p]
            incr total $item
            incr p
        }
        set q 0
        while {$q < 30} {
            incr found [where $xs [expr {$q * 50 + $r}]]
            incr q
        }
        incr r
    }
    puts $total
    puts $found
}
main
