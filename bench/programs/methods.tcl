package require TclOO

oo::class create Point {
    variable x y
    constructor {} {
        set x 0
        set y 0
    }
    method setY {value} {
        set y $value
    }
    method move {dx} {
        set x [expr {$x + $dx}]
    }
    method sum {} {
        return [expr {$x + $y}]
    }
}

proc main {} {
    set total 0
    set k 0
    while {$k < 1500000} {
        set p [Point new]
        $p setY $k
        $p move 3
        incr total [$p sum]
        $p destroy
        incr k
    }
    puts $total
}
main
