# The end-to-end test's part of the world: after the room's go.tcl it
# drives this instance through one evaluation trial from its side and
# writes what happened to home:e2e_teacher.txt or home:e2e_student.txt:
#
#   teacher: waits for the student, starts the evaluation (a sound object
#            is placed and sent), lets the student walk after two seconds,
#            and ends once the student has found it and gone
#   student: waits for the teacher's object, turns toward it and walks to
#            it; once the teacher has cleared the room with the student
#            near the object, and the teacher's voice has come, it ends
#
# Each step ends on the event it waits for, however slow the machine.  A
# side whose event never comes gives up after ::e2e_ceiling seconds of its
# world (go.tcl sets it before this file; 60 without), and its file says
# in which step.

source [/sys/servers/file2.manglepath home:apps/echowalk/scripts/pilot.tcl]

namespace eval e2e {
    variable phase wait
    variable role ""
    variable since 0
    variable report ""
    variable from {}
    # The target where the student last saw it.
    variable target {}
    # The most of the teacher's voice packets the student received.
    variable voice 0
    variable ceiling [expr {[info exists ::e2e_ceiling] ? $::e2e_ceiling : 60}]
}

proc e2e::note {args} {
    variable report
    variable role
    if {$report eq ""} { set report [/sys/servers/file2.manglepath home:e2e_$role.txt] }
    set f [open $report a]
    puts $f [join $args " "]
    close $f
}

proc e2e::finish {why} {
    variable phase
    set phase done
    pilot::hold {}
    note end $why
    /observer.stop
}

proc e2e::teacher {t} {
    variable phase
    variable since
    switch $phase {
        wait {
            if {[exists /usr/share/scene/partner/feet]} {
                note paired
                /sys/ew/avteacher.setevalmode 1
                set phase placed
            }
        }
        placed {
            set objs [pilot::objects]
            if {[llength $objs] > 0} {
                note placed [file tail [lindex $objs 0]]
                set since $t
                set phase release
            }
        }
        release {
            if {$t - $since > 2.0} {
                /sys/ew/avteacher.continuetrial
                set phase walking
            }
        }
        walking {
            # The student found it: the teacher's room is cleared.
            if {[llength [pilot::objects]] == 0} {
                note found
                set phase gone
            }
        }
        gone {
            if {![exists /usr/share/scene/partner/feet]} { finish ok }
        }
        done {}
    }
}

proc e2e::student {t} {
    variable phase
    variable target
    variable voice
    if {[exists /usr/share/scene/partner/feet] && [exists /sys/servers/hawkvoice]} {
        set voice [expr {max($voice, [/sys/servers/hawkvoice.getreceived 0])}]
    }
    switch $phase {
        wait {
            if {[exists /usr/share/scene/partner/feet]} {
                note paired
                set phase target
            }
        }
        target {
            set objs [pilot::objects]
            if {[llength $objs] > 0} {
                note object [file tail [lindex $objs 0]]
                set phase walk
            }
        }
        walk {
            set objs [pilot::objects]
            lassign [/usr/share/scene/avatar/feet.gett] x y z
            if {[llength $objs] == 0} {
                pilot::hold {}
                # Gone with the student next to it: found.  Gone anywhere
                # else: the teacher left.
                lassign $target tx tz
                if {$target eq {} || hypot($x - $tx, $z - $tz) > 6.0} {
                    finish "object gone at [format "%.1f %.1f" $x $z]"
                    return
                }
                note reached [format "%.1f %.1f" $x $z]
                set phase heard
                return
            }
            lassign [[lindex $objs 0].gett] tx ty tz
            set target [list $tx $tz]
            set d [pilot::turn_to $tx $tz]
            set keys up
            if {$d > 3.0} { lappend keys left } elseif {$d < -3.0} { lappend keys right }
            # A press of "up" walks once walking is allowed; a press while
            # it is not yet is pressed again a second later.
            if {[lsearch -exact $::pilot::held up] < 0} {
                set ::e2e::since $t
                set ::e2e::from [list $x $z]
            } elseif {$t - $::e2e::since > 1.0} {
                if {[list $x $z] eq $::e2e::from} { set keys [lrange $keys 1 end] }
                set ::e2e::since $t
                set ::e2e::from [list $x $z]
            }
            pilot::hold $keys
        }
        heard {
            # The teacher's microphone keeps talking while the pair lasts.
            if {$voice > 0} {
                note voice $voice
                finish ok
            } elseif {![exists /usr/share/scene/partner/feet]} {
                note voice $voice
                finish "the teacher left before the voice came"
            }
        }
        done {}
    }
}

proc e2e_beat {t} {
    if {$e2e::role eq ""} {
        if {[exists /sys/ew/avteacher]} { set e2e::role teacher }
        if {[exists /sys/ew/avstudent]} { set e2e::role student }
        if {$e2e::role eq ""} return
        e2e::note role $e2e::role
    }
    if {$e2e::phase eq "done"} return
    if {$t > $e2e::ceiling} {
        if {$e2e::role eq "student"} { e2e::note voice $e2e::voice }
        e2e::finish "timeout in $e2e::phase"
        return
    }
    e2e::$e2e::role $t
}

/observer.setheartbeatfunc e2e_beat
