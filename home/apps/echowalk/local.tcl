# Echowalk with the teacher and the student in one window (the "local"
# role, no hub): the student walks with the keys, the teacher's tools work
# with the mouse, and the two avatars talk through the same command lines
# they would send each other through the hub.
#
#   hxsh apps/echowalk/local.tcl          a window with sound; the keys:
#       up, down        walk (each press starts, releasing finishes the step)
#       left, right     turn (120 degrees a second)
#       c               the camera in the head, or above and behind it
#       n               continue (release the student, or the next trial)
#       right mouse     the popup menus (add sounds, pre-trials, ...)
#       esc             quit (as does closing the window)
#   Options:
#       -user NAME      the student's name in the trial log (default student)
#       -data DIR       where the trial log goes (default home:data/)
#       -seed N         the directions of the evaluation trials
#       -autopilot N    run N evaluation trials by themselves: the student
#                       turns to each target and walks to it; then the
#                       evaluation ends (its log is written) and so does
#                       the program
#       -frames N       stop after N frames
#       -keys {KEY@F KEY@F-G ...}
#                       press a key at frame F (and release it at F+1, or
#                       at frame G)
#       -shot FILE      a screenshot (BMP) of the last frame
#
# With HX_GFX=null nothing is drawn; without -autopilot or -frames the
# program then stops after 60 frames.  At the end it prints
# "echowalk: N frames, T trials, student at X Z, S steps, R rewards", and
# when the trial log could not be kept a line "echowalk: not saved: ..."
# for each problem (then the exit code is 1).

source [/sys/servers/file2.manglepath home:scripts/options.tcl]
opt::parse echowalk "hxsh apps/echowalk/local.tcl" {
    {-user text student NAME "the student's name in the trial log"}
    {-data text "" DIR "where the trial log goes (default home:data/)" datadir}
    {-seed {int 0 2147483647} "" N "the directions of the evaluation trials"}
    {-autopilot {int 0 1000} 0 N "run N evaluation trials by themselves, then end"}
    {-frames {int 0 ""} -1 N "stop after N frames"}
    {-keys keys {} {{KEY@F ...}} "keys pressed at frames"}
    {-shot text "" FILE "a screenshot (BMP) of the last frame"}
} $argv

# ---- the window and the servers -----------------------------------------------
source [/sys/servers/file2.manglepath home:demos/window.tcl]
if {$autopilot > 0 && $frames < 0} { set frames 1000000 }
demo_window "echowalk" "Echowalk" 0.55 0.65 0.8
if {$datadir ne ""} { /sys/servers/file2.setassign data $datadir }
/sys/servers/file2.changedir home:
source [/sys/servers/file2.manglepath home:apps/echowalk/scripts/startup.tcl]
/sys/servers/data.setuser $user
# No uploads from a demonstration.
/sys/servers/data.setulenabled false

# ---- the world ---------------------------------------------------------------------
/sys/servers/file2.changedir world:
source go.tcl
/sys/servers/file2.changedir home:
if {$seed ne ""} { set ::ew_seed $seed }

# ---- every iteration: scripted keys, the autopilot, the end ------------------------
demo_keys $keys

source [/sys/servers/file2.manglepath home:apps/echowalk/scripts/pilot.tcl]
namespace eval pilot {
    variable phase start
    variable trials 0
}
proc pilot::step {} {
    variable phase
    variable trials
    set objs [objects]
    switch $phase {
        start {
            if {[exists /sys/ew/avteacher] && $::beats > 3} {
                if {[info exists ::ew_seed]} { /sys/ew/avteacher.setseed $::ew_seed }
                /sys/ew/avteacher.setevalmode 1
                set phase align
            }
        }
        align {
            if {[llength $objs] == 0} return
            lassign [[lindex $objs 0].gett] tx ty tz
            if {[align $tx $tz]} {
                ew::teacher continuetrial
                set phase walk
            }
        }
        walk {
            if {[llength $objs] == 0} {
                # The student reached the target: the teacher cleared the room.
                hold {}
                incr trials
                set phase next
                return
            }
            lassign [[lindex $objs 0].gett] tx ty tz
            set d [turn_to $tx $tz]
            set keys up
            if {$d > 3.0} { lappend keys left } elseif {$d < -3.0} { lappend keys right }
            hold $keys
        }
        next {
            if {$trials >= $::autopilot} {
                /sys/ew/avteacher.setevalmode 0
                set phase done
                /observer.stop
            } else {
                ew::teacher continuetrial
                set phase align
            }
        }
    }
}

proc echowalk_beat {t} {
    demo_beat
    if {$::autopilot > 0} { pilot::step }
    demo_last_beat echowalk
}

/observer.setheartbeatfunc echowalk_beat
/observer.start
lassign [/usr/share/scene/avatar/feet.gett] x y z
puts [format "echowalk: %d frames, %d trials, student at %.2f %.2f, %d steps, %d rewards" \
    [expr {$::beats - 1}] $::pilot::trials $x $z $::ew::steps(student) $::ew::rewards]
# A trial log that could not be kept is said, and the run fails.
set problems [/sys/servers/data.takelogproblems]
foreach problem [split $problems \n] { puts stderr "echowalk: not saved: $problem" }
exit [expr {$problems eq "" ? 0 : 1}]
