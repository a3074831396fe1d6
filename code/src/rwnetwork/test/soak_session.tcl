# The Rollway session of the soak test: a registered user drives the yard
# online through a real simulation server, headless, the roller stand-in
# turning the chair in circles, and writes what it saw to a report.
#
#   hxsh soak_session.tcl -server HOST:PORT -user NAME -password PW
#        -home DIR -seconds N -report FILE
#        ?-frames F -guests G -timeout S?
#
# It drives N seconds, and on until it has drawn F frames and seen G
# guests in one frame (a slow machine drives longer, not less); at most S
# seconds.
# DIR holds the data folder (data/) and the users' folders (users/NAME).
# The report has one line per fact:
#   id ID               the session's id at the server
#   guests N            the most guests seen in one frame
#   frames N            frames drawn
#   leave RESULT        net::leave's result
#   end RESULT          rollway::end_world's result (empty: all saved)
array set opt {-server {} -user {} -password {} -home {} -seconds 60 -report {} -frames 0 -guests 0 -timeout 600}
array set opt $argv

set s [/sys/servers/file2.manglepath home:apps/rollway/scripts]
source $s/startup.tcl
source $s/session.tcl
/sys/servers/file2.setassign data $opt(-home)/data/
/sys/servers/file2.setassign users $opt(-home)/users/

rollway::login $opt(-user)
set ::id [rollway::go_online $opt(-server) $opt(-user) $opt(-password)]
rollway::start_world yard chair Blue
rollway::join_network yard chair Blue
if {![exists /sys/servers/roller]} {new rwroller /sys/servers/roller}
/sys/servers/roller.setlinearvelocity 4.0
/sys/servers/roller.setangularvelocity 25.0

set ::guests 0
set ::frames 0
proc beat {t} {
    incr ::frames
    if {($t >= $::opt(-seconds) && $::frames >= $::opt(-frames) && $::guests >= $::opt(-guests))
        || $t >= $::opt(-timeout)} {
        /observer.stop
        return
    }
    if {![exists /usr/local/scene/guests]} {return}
    set n 0
    foreach g [dir /usr/local/scene/guests] {
        if {[/usr/local/scene/guests/$g.getactive]} {incr n}
    }
    if {$n > $::guests} {set ::guests $n}
}
/observer.setheartbeatfunc beat
/observer.start

/sys/servers/roller.setlinearvelocity 0
set left [rollway::leave_network]
rollway::go_offline
set end [rollway::end_world yard]

set f [open $opt(-report) w]
puts $f "id $::id"
puts $f "guests $::guests"
puts $f "frames $::frames"
puts $f "leave $left"
puts $f "end $end"
close $f
exit 0
