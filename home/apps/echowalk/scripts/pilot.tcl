# Steering a student by keys, for the programs and worlds that walk one by
# themselves (local.tcl's autopilot, the end-to-end test's world): the sound
# objects in the room, the keys held, the turn toward a point.

namespace eval pilot {
    variable held {}
    variable tolerance 2.0
    variable lastyaw {}
}

# The sound objects in the room, by path.
proc pilot::objects {} {
    set objs {}
    if {[exists /usr/local/scene/sndobj]} {
        foreach c [dir /usr/local/scene/sndobj] { lappend objs /usr/local/scene/sndobj/$c }
    }
    return $objs
}

# Holds exactly the keys given (up, left, right).
proc pilot::hold {keys} {
    variable held
    foreach k $held { if {[lsearch -exact $keys $k] < 0} { /sys/servers/input.keyup $k } }
    foreach k $keys { if {[lsearch -exact $held $k] < 0} { /sys/servers/input.keydown $k } }
    set held $keys
}

# The turn (degrees, left positive) that faces the student toward (tx, tz).
proc pilot::turn_to {tx tz} {
    lassign [/usr/share/scene/avatar/feet.gett] fx fy fz
    lassign [/usr/share/scene/avatar/feet.getr] rx yaw rz
    set want [expr {atan2(-($tx - $fx), -($tz - $fz)) * 57.29578}]
    set d [expr {$want - $yaw}]
    while {$d > 180} { set d [expr {$d - 360}] }
    while {$d < -180} { set d [expr {$d + 360}] }
    return $d
}

# Turns the student toward (tx, tz); returns 1 once they face it, standing
# still.  The turn glides on after its key is let go, and on a slow machine
# a frame spans many ticks: it lets go near the point, waits until the
# student stands still, and only then looks again.  Each overshoot widens
# the tolerance a little (2 degrees, at most 6), so the turning always ends.
proc pilot::align {tx tz} {
    variable held
    variable tolerance
    variable lastyaw
    set d [turn_to $tx $tz]
    if {[lsearch -exact $held left] >= 0 || [lsearch -exact $held right] >= 0} {
        set going [expr {[lsearch -exact $held left] >= 0 ? 1 : -1}]
        if {$d * $going < 0} { set tolerance [expr {min($tolerance + 1.0, 6.0)}] }
        if {abs($d) <= $tolerance || $d * $going < 0} {
            hold {}
            set lastyaw {}
        }
        return 0
    }
    set yaw [lindex [/usr/share/scene/avatar/feet.getr] 1]
    if {$lastyaw eq {} || abs($yaw - $lastyaw) > 0.01} {
        set lastyaw $yaw
        return 0
    }
    if {abs($d) > $tolerance} {
        hold [expr {$d > 0 ? "left" : "right"}]
        return 0
    }
    set tolerance 2.0
    set lastyaw {}
    return 1
}
