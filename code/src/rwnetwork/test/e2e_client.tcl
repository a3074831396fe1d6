# One user of the two-user test: drives the yard online through a real
# simulation server, headless, and writes what it saw to a report.
#
#   hxsh e2e_client.tcl -server HOST:PORT -user NAME -password PW
#        -role still|mover|portal|roll -report FILE ?-colour C? ?-timeout S?
#
# Each role ends on the event it waits for, so a slow machine makes the
# test slower, never wrong; -timeout (seconds, 60) only ends a role whose
# event never comes, and the report then says so.
#   still:  stays where the server placed it.  Each time the other user
#           has said "out X Z" or "aside X Z" and its chair is seen at rest
#           there, it says "seen out" or "seen aside"; once the other has
#           said "placed X Z" and its chair is seen at rest there, it notes
#           where and says "behind"; once it has seen that chair come 3.5 ft
#           closer, it backs into it at 4 ft/s.  On its first collision
#           after that it stops and says "bumped"; it ends once the other
#           user has left the world.
#   mover:  once it sees the other user's chair, goes round it to the
#           place 8 ft behind it (south), one jump at a time, each said
#           ("WORD X Z") and the next made only once the other has said it
#           saw the last: "out", straight east or west to 12 ft beside the
#           other chair, on its own side of it; "aside", straight south to
#           beside the place behind; "placed", straight to that place,
#           facing the same way.  Once the other has said "behind", it
#           rolls into it at 6 ft/s.  (A jump glides on the other's screen;
#           a glide that crossed the other chair would push it, and the gap
#           between them would no longer be 8 ft.  The server places the
#           mover anywhere around the other; on this way no glide comes
#           closer to the other chair than where it was placed, 7 ft.)
#           It ends once it has hit the other with its front (code 2) and
#           the other has said "bumped" (or has gone).
# (Saying is a chat line.)  How far the still user sees the mover roll thus
# does not depend on how fast either machine is.
#   portal: after a second takes the portal to the hall (and so leaves the
#           yard's session for the hall's); it ends once the hall's join
#           has been answered.
#   roll:   once placed (its join sent), rolls forward at 3 ft/s; it ends
#           3 s later.
# The report has one line per fact:
#   id ID                          the session's id
#   guest ID NAME X0 Z0 X1 Z1 N    a guest, where its chair was first and
#                                  last seen and in how many frames
#   behind ID X Z                  (still) where that guest was seen
#                                  behind this chair
#   maxcol CODE                    the largest collision code of a frame
#   cols CODE...                   every collision code seen, in order
#   ended HOW                      the role's event, or "timeout"
#   leave RESULT                   net::leave's result
array set opt {-server {} -user {} -password {} -role still -report {} -colour Red -timeout 60}
array set opt $argv

source [/sys/servers/file2.manglepath home:apps/rollway/scripts/startup.tcl]
source [/sys/servers/file2.manglepath home:apps/rollway/scripts/session.tcl]

# What the server says on its own, seen before the shipped procedures
# handle it: the other user's chat lines, and each join the session sends.
set ::heard {}
set ::joins 0
rename net::chat net::chat_shipped
proc net::chat {cmd args} {
    if {$cmd eq "newtextchat"} {lappend ::heard [lindex $args 1]}
    net::chat_shipped $cmd {*}$args
}
rename net::join net::join_shipped
proc net::join {} {
    incr ::joins
    net::join_shipped
}

set ::id [rollway::go_online $opt(-server) $opt(-user) $opt(-password)]
rollway::start_world yard chair $opt(-colour)
rollway::join_network yard chair $opt(-colour)

set ::maxcol 0
set ::cols {}
set ::placed 0
set ::seenJumps 0
set ::behind {}
set ::charged 0
set ::bumped 0
set ::ended timeout
set ::portalAt 0
array set ::seen {}

proc finish {how} {
    set ::ended $how
    /observer.stop
}

# The guest's chair at rest where the other user said it jumped to
# ("WORD X Z").
proc seenAtRest {id x z word} {
    set said [lsearch -inline -glob $::heard "$word *"]
    return [expr {$said ne {} && hypot($x - [lindex $said 1], $z - [lindex $said 2]) < 0.3
                  && [info exists ::last($id)]
                  && hypot($x - [lindex $::last($id) 0], $z - [lindex $::last($id) 1]) < 0.01}]
}

# The other user was seen and its chair is gone from the scene.
proc otherGone {} {
    foreach id [array names ::seen] {
        if {![exists /usr/local/scene/guests/$id]} {return 1}
    }
    return 0
}

# The mover's next jump on its way ($::jumps: WORD X Z ...), said.
proc jumpOn {} {
    lassign [lrange $::jumps [expr {3 * $::placed}] end] word x z
    incr ::placed
    /usr/share/avatar.txyz $x 0 $z
    net::send_text_chat [format "%s %.3f %.3f" $word $x $z]
}

proc beat {t} {
    global opt
    if {$t >= $opt(-timeout)} {
        finish timeout
        return
    }
    set col [/sys/var/net_col.geti]
    if {$col > $::maxcol} {set ::maxcol $col}
    if {$col > 0 && $col ni $::cols} {lappend ::cols $col}

    switch -- $opt(-role) {
        roll {
            if {![info exists ::rollFrom] && $::joins > 0} {
                set ::rollFrom $t
                if {![exists /sys/servers/roller]} {new rwroller /sys/servers/roller}
                /sys/servers/roller.setlinearvelocity 3.0
            }
            if {[info exists ::rollFrom] && $t - $::rollFrom > 3.0} {
                finish rolled
                return
            }
        }
        portal {
            # A second after the yard's join was answered.
            if {!$::charged && $t > 1.0 && $::joins > 0 && "JOIN" ni $::net::unwaited} {
                set ::charged 1
                set ::portalAt $::joins
                /observer.setportal hall 0 0
            }
            # The hall's join was sent and its answer has come.
            if {$::charged && $::joins > $::portalAt && "JOIN" ni $::net::unwaited
                && [lindex $::net::joinvars 0] eq "hall"} {
                finish joined
                return
            }
        }
        still {
            # (Not while the other chair glides to its place: its path may
            # cross this one.)
            if {$col > 0 && !$::bumped && $::behind ne {}} {
                set ::bumped 1
                if {[exists /sys/servers/roller]} {/sys/servers/roller.setlinearvelocity 0}
                net::send_text_chat bumped
            }
            if {$::bumped && [otherGone]} {
                finish "other left"
                return
            }
        }
        mover {
            if {2 in $::cols && ("bumped" in $::heard || [otherGone])} {
                finish bumped
                return
            }
        }
    }

    if {![exists /usr/local/scene/guests]} {return}
    foreach id [dir /usr/local/scene/guests] {
        set node /usr/local/scene/guests/$id
        if {![$node.getactive]} {continue}
        # Where its chair stands: the node is moved by the chair's centre
        # (the same for both users) along its own z axis.
        set m [$node.getmatrix]
        set x [expr {[lindex $m 12] - $::rollway::center * [lindex $m 8]}]
        set z [expr {[lindex $m 14] - $::rollway::center * [lindex $m 10]}]
        if {![info exists ::seen($id)]} {
            set ::seen($id) [list [/sys/network.getguestname $id] $x $z $x $z 0]
        }
        lset ::seen($id) 3 $x
        lset ::seen($id) 4 $z
        lset ::seen($id) 5 [expr {[lindex $::seen($id) 5] + 1}]
        set dx [expr {$x - [/sys/var/tmp_XP.getf]}]
        set dz [expr {$z - [/sys/var/tmp_ZP.getf]}]
        if {$opt(-role) eq "still" && $::behind eq {}} {
            # Seen at rest where it said it jumped to.
            set word [lindex {out aside} $::seenJumps]
            if {$word ne {} && [seenAtRest $id $x $z $word]} {
                incr ::seenJumps
                net::send_text_chat "seen $word"
            } elseif {$word eq {} && [seenAtRest $id $x $z placed]} {
                set ::behind [list $id $x $z]
                net::send_text_chat behind
            }
            set ::last($id) [list $x $z]
        }
        if {$opt(-role) eq "still" && $::behind ne {} && !$::charged
            && hypot($x - [lindex $::behind 1], $z - [lindex $::behind 2]) > 3.5} {
            set ::charged 1
            if {![exists /sys/servers/roller]} {new rwroller /sys/servers/roller}
            /sys/servers/roller.setlinearvelocity -4.0
        }
        if {$opt(-role) eq "mover" && !$::placed} {
            # The way round the other chair, on this chair's side of it.
            set own [/usr/share/avatar.getmatrix]
            set sx [expr {[lindex $own 12] < $x ? $x - 12.0 : $x + 12.0}]
            set bz [expr {$z + 8.0}]
            set ::jumps [list out $sx [lindex $own 14] aside $sx $bz placed $x $bz]
            jumpOn
        }
    }
    if {$opt(-role) eq "mover" && $::placed > 0 && $::placed < 3
        && "seen [lindex $::jumps [expr {3 * ($::placed - 1)}]]" in $::heard} {
        jumpOn
    }
    if {$opt(-role) eq "mover" && $::placed == 3 && !$::charged && "behind" in $::heard} {
        # Rolling into it.
        set ::charged 1
        if {![exists /sys/servers/roller]} {new rwroller /sys/servers/roller}
        /sys/servers/roller.setlinearvelocity 6.0
    }
}
/observer.setheartbeatfunc beat
/observer.start

if {[exists /sys/servers/roller]} {/sys/servers/roller.setlinearvelocity 0}
set left [rollway::leave_network]
rollway::go_offline
rollway::end_world [expr {$opt(-role) eq "portal" ? "hall" : "yard"}]

set f [open $opt(-report) w]
puts $f "id $::id"
foreach id [lsort -integer [array names ::seen]] {
    puts $f [concat guest $id $::seen($id)]
}
if {$::behind ne {}} {puts $f [concat behind $::behind]}
puts $f "maxcol $::maxcol"
puts $f [concat cols $::cols]
puts $f "ended $::ended"
puts $f "leave $left"
close $f
exit 0
