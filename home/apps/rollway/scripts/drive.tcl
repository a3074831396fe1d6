# Drive a Rollway world in the engine shell, without the main program:
#
#   hxsh apps/rollway/scripts/drive.tcl ?-world yard? ?-avatar chair?
#        ?-colour Red? ?-level 1? ?-speed 1.0? ?-seconds N?
#
# The arrow keys (or W A S D, or a joystick) drive; Esc or closing the
# window ends the session.  With -seconds the session ends by itself after
# N seconds.  Without a display the world runs headless for 5 seconds (or
# -seconds) and says so.
set here [file dirname [file normalize [info script]]]
set opts {-world yard -avatar chair -colour Red -level 1 -speed 1.0 -seconds 0}
foreach {opt val} $argv {
    if {![dict exists $opts $opt] || $val eq ""} {
        puts stderr "usage: hxsh drive.tcl ?-world W? ?-avatar A? ?-colour C? ?-level 1..5? ?-speed 0.5..1.2? ?-seconds N?"
        exit 2
    }
    dict set opts $opt $val
}
set seconds [dict get $opts -seconds]
if {![string is double -strict $seconds] || $seconds < 0} {
    puts stderr "drive.tcl: -seconds must be a number of seconds: $seconds"
    exit 2
}

source [file join $here startup.tcl]
source [file join $here session.tcl]

skill::set_level [dict get $opts -level] false
skill::set_speed [dict get $opts -speed]
rollway::start_world [dict get $opts -world] [dict get $opts -avatar] [dict get $opts -colour]

if {[/sys/servers/gfx.getbackend] eq "null"} {
    if {$seconds == 0} {set seconds 5}
    puts "Rollway: no display, the world [dict get $opts -world] runs headless for $seconds seconds."
}

proc drive_beat {t} {
    if {$t >= $::seconds} {/observer.stop}
}
if {$seconds > 0} {/observer.setheartbeatfunc drive_beat}

/observer.start
rollway::end_world [dict get $opts -world]
exit 0
