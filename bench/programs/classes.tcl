package require TclOO

oo::class create Tally {
    variable hits step
    constructor {} {
        set hits 0
        set step 1
    }
    method setStep {value} {
        set step $value
    }
    method bump {x} {
        incr hits [expr {$step + $x}]
        return $hits
    }
}

proc main {} {
    set grand 0
    set k 0
    while {$k < 500000} {
        set t [Tally new]
        $t setStep $k
        set j 0
        while {$j < 5} {
            incr grand [$t bump $j]
            incr j
        }
        $t destroy
        incr k
    }
    puts $grand
}
main
