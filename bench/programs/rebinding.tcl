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
    set data {}
    set i 0
    while {$i < 1000} {
        lappend data [expr {($i * 7) + 3}]
        incr i
    }
    set keys [list 3 1 4 0 5 2 6]
    set pair [list 1 2]
    set v 0
    set pos 0
    set element 0
    set total 0
    set found 0
    set twos 0
    set p 0
    set k 0
    while {$k < 1300000} {
        set v [lindex $data $p]
        incr total $v
        set pos [where $keys [expr {$v / 1000}]]
        incr found $pos
        foreach element $pair {
            incr twos $element
        }
        incr p
        if {$p == 1000} {
            set p 0
        }
        incr k
    }
    puts $total
    puts $found
    puts $twos
}
main
