# Steering a student by keys, for the programs and worlds that walk one by
# themselves (local.tcl's autopilot, the end-to-end test's world): the sound
# objects in the room, the keys held, the turn toward a point.

namespace eval pilot {
    variable held {}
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
