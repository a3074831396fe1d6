# skill:: procedures: how hard driving is.
#
#   skill::set_level LEVEL NEW   the user's skill level 1 .. 5 (the data
#                                server calls it when the level changes; NEW
#                                is "true" for a new highest level, announced
#                                from level 2 on).  Level
#                                0, a fresh profile not yet scored, counts as
#                                level 1 (its first driving tick makes it 1).  It
#                                sets how the collision map answers a
#                                contact: levels 1 and 2 stop the chair at
#                                walls, 3 and 4 let it glance off corners,
#                                5 pushes and turns it away as a real chair.
#   skill::set_speed SCALE       speed scale of the chair (0.5 .. 1.2; the
#                                session set-up's slider)
#   skill::apply                 hand both to the chair and the map (a
#                                world's go.tcl calls it once /observer is
#                                there)
#
# Values are kept, so they may be set before the world exists.
namespace eval skill {
    variable level 1
    variable speed 1.0
}

# The collision map's response for a skill level.
proc skill::map_skill {level} {
    if {$level <= 2} {return 2}
    if {$level <= 4} {return 1}
    return 0
}

proc skill::set_level {level new} {
    if {![string is integer -strict $level] || $level < 0 || $level > 5} {
        return -code error "skill level must be 1 .. 5: $level"
    }
    if {$level == 0} {set level 1}
    set skill::level $level
    # Level 1 is where everyone starts (a fresh profile is promoted to it as
    # the data server is made, before anyone logs in): only a higher level
    # is news to the driver.
    if {$new eq "true" && $level > 1} {
        puts "Rollway: new skill level $level reached"
    }
    skill::apply
    return $level
}

proc skill::set_speed {scale} {
    if {![string is double -strict $scale] || $scale < 0.5 || $scale > 1.2} {
        return -code error "speed scale must be 0.5 .. 1.2: $scale"
    }
    set skill::speed $scale
    skill::apply
    return $scale
}

proc skill::apply {} {
    variable level
    variable speed
    if {[exists /sys/servers/colmap]} {
        /sys/servers/colmap.setskill [skill::map_skill $level]
    }
    if {[exists /observer]} {
        /observer.setlinpower [expr {1.5 * $speed}]
        /observer.setangpower [expr {15.0 * $speed}]
    }
}
