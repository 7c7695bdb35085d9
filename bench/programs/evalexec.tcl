# Generated code runs with uplevel in the caller's frame and expr on a
# generated expression text.
proc main {} {
    set v 0
    set w 0
    set i 0
    while {$i < 65000} {
        uplevel 0 "set v \[expr {\$v + $i}\]"
        incr w [expr "$i * 3 + 1"]
        incr i
    }
    puts $v
    puts $w
}
main
