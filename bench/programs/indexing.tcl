proc main {} {
    set data {}
    set i 0
    while {$i < 1000} {
        lappend data [expr {($i * 7) - 500}]
        incr i
    }
    set letters "abcdefghijklmnopqrstuvwxyz0123456789"
    set total 0
    set hits 0
    set p 0
    set q 0
    set k 0
    while {$k < 2000000} {
        set item [lindex $data $p]
        incr total $item
        set ch [string index $letters $q]
        if {$ch eq "x"} {
            incr hits
        }
        incr p
        if {$p == 1000} {
            set p 0
        }
        incr q
        if {$q == 36} {
            set q 0
        }
        incr k
    }
    puts $total
    puts $hits
}
main
