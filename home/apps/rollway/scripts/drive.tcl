# Drive a Rollway world in the engine shell, without the main program:
#
#   hxsh apps/rollway/scripts/drive.tcl ?-world yard? ?-avatar chair?
#        ?-colour Red? ?-level 1? ?-speed 1.0? ?-seconds N?
#        ?-roller "LIN ANG"? ?-user NAME? ?-tracker 1? ?-console 1?
#        ?-server HOST:PORT ?-password PW|-??
#
# The arrow keys (or W A S D, or a joystick) drive; Esc or closing the
# window ends the session.  With -seconds the session ends by itself after
# N seconds.  -roller puts the roller stand-in under the chair, measuring
# LIN ft/s forward and ANG degrees/s to the right: the chair rolls by
# itself whenever no key or stick steers.  Without a display the world runs
# headless for 5 seconds (or -seconds) and says so.  With -user the session
# is the user's: the level comes from their profile (not -level), and the
# session log, the profile and the landmarks found are written to the data
# folder and the user's folder.  -tracker 1 opens the head tracker
# (scripts:intertrax.tcl), which then steers the camera.  -console 1 runs
# each line typed in the terminal as a script command while the world runs
# (with the selection tool, F10, the node clicked is the current object:
# ".txyz 1 0 2" moves it).  With -server the
# session is online: the user logs in at that simulation server (which
# makes the account the first time) and shares the world with everyone
# else there.  The password: without -password it is taken from the
# environment variable ROLLWAY_PASSWORD; "-password -" reads it as one line
# from standard input (typed unseen on a terminal); "-password PW" works
# too, but every user of the machine can read a program's command line.
# The variable is not handed on to what the session starts, but it stays
# readable in /proc/PID/environ (by the same user and root) for the whole
# run: "-password -" leaves the password nowhere of the kind.
set here [file dirname [file normalize [info script]]]
source [/sys/servers/file2.manglepath home:scripts/options.tcl]
# The roller's two speeds, "LIN ANG".
proc drive_good_roller {v} {
    expr {![catch {llength $v} n] && $n == 2 && [opt::good number [lindex $v 0]] && [opt::good number [lindex $v 1]]}
}
opt::parse drive.tcl "hxsh apps/rollway/scripts/drive.tcl" {
    {-world text yard W "the world (a folder of worlds:)"}
    {-avatar text chair A "the avatar"}
    {-colour text Red C "the chair's colour"}
    {-level {int 1 5} 1 1..5 "the difficulty (with -user: the profile's)"}
    {-speed {number 0.5 1.2} 1.0 0.5..1.2 "the speed scale (50 % to 120 %)"}
    {-seconds {number 0 ""} 0 N "end the session after N seconds (0: at Esc)"}
    {-roller {check drive_good_roller "two numbers, \"LIN ANG\""} "" {"LIN ANG"} "the roller stand-in's speeds"}
    {-user text "" NAME "the session is this user's"}
    {-tracker bool 0 1 "steer the camera with the head tracker"}
    {-console bool 0 1 "run lines typed in the terminal"}
    {-server text "" HOST:PORT "drive online at this simulation server"}
    {-password text "" PW|- "the password (- : read it from standard input)"}
} $argv
# The rest of the script reads the options as a dictionary.
set opts {}
foreach o {world avatar colour level speed seconds roller user tracker console server password} {
    dict set opts -$o [set $o]
}
set console [dict get $opts -console]

# One line from standard input; on a terminal it is typed unseen.
proc drive_read_password {} {
    set unseen [expr {![catch {exec stty -echo <@stdin}]}]
    if {$unseen} {
        puts -nonewline stderr "Password: "
        flush stderr
    }
    set n [gets stdin line]
    if {$unseen} {
        catch {exec stty echo <@stdin}
        puts stderr ""
    }
    if {$n < 0} {return ""}
    return [string trimright $line \r]
}

set server [dict get $opts -server]
set password [dict get $opts -password]
if {$server ne ""} {
    if {$password eq "-"} {
        set password [drive_read_password]
    } elseif {$password eq "" && [info exists ::env(ROLLWAY_PASSWORD)]} {
        set password $::env(ROLLWAY_PASSWORD)
    }
}
unset -nocomplain ::env(ROLLWAY_PASSWORD)
if {$server ne "" && ([dict get $opts -user] eq "" || $password eq "")} {
    puts stderr "drive.tcl: -server needs -user and a password (ROLLWAY_PASSWORD, -password - to read it from standard input, or -password PW)"
    exit 2
}

set roller [dict get $opts -roller]
if {$roller ne "" && ([llength $roller] != 2 || ![string is double -strict [lindex $roller 0]]
                      || ![string is double -strict [lindex $roller 1]])} {
    puts stderr "drive.tcl: -roller takes two numbers, \"LIN ANG\": $roller"
    exit 2
}

source [file join $here startup.tcl]
if {[string is true -strict [dict get $opts -tracker]]} {
    source [/sys/servers/file2.manglepath scripts:intertrax.tcl]
}
if {$roller ne ""} {
    new rwroller /sys/servers/roller
    /sys/servers/roller.setlinearvelocity [lindex $roller 0]
    /sys/servers/roller.setangularvelocity [lindex $roller 1]
}
source [file join $here session.tcl]

skill::set_level [dict get $opts -level] false
skill::set_speed [dict get $opts -speed]
if {[dict get $opts -user] ne "" && [catch {rollway::login [dict get $opts -user]} msg]} {
    puts stderr "drive.tcl: $msg"
    exit 2
}
if {$server ne "" && [catch {rollway::go_online $server [dict get $opts -user] $password} msg]} {
    puts stderr "drive.tcl: $msg"
    exit 1
}
rollway::start_world [dict get $opts -world] [dict get $opts -avatar] [dict get $opts -colour]
if {$server ne ""} {
    rollway::join_network [dict get $opts -world] [dict get $opts -avatar] [dict get $opts -colour]
}

if {[/sys/servers/gfx.getbackend] eq "null"} {
    if {$seconds == 0} {set seconds 5}
    puts "Rollway: no display, the world [dict get $opts -world] runs headless for $seconds seconds."
}

# A typed line runs at the top level, between frames; what it answers or
# why it failed is printed.
proc drive_console {} {
    if {[gets stdin line] < 0} {
        if {[eof stdin]} {fileevent stdin readable {}}
        return
    }
    if {[string trim $line] eq ""} {return}
    if {[catch {uplevel #0 $line} result]} {
        puts "error: $result"
    } elseif {$result ne ""} {
        puts $result
    }
}
if {[string is true $console]} {
    fconfigure stdin -blocking 0
    fileevent stdin readable drive_console
}

proc drive_beat {t} {
    if {$t >= $::seconds} {/observer.stop}
}
if {$seconds > 0} {/observer.setheartbeatfunc drive_beat}

/observer.start
# The terminal goes back to the shell as it came (blocking).
if {[string is true $console]} {
    fileevent stdin readable {}
    fconfigure stdin -blocking 1
}
if {$server ne ""} {
    rollway::leave_network
    rollway::go_offline
}
if {[llength [rollway::end_world [dict get $opts -world]]]} {exit 1}
exit 0
