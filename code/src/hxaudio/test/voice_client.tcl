# One user of the voice test: online in the yard with the microphone and
# voice servers, standing where the server placed the chair, headless; at
# the end it writes what it heard from each other user.
#
#   hxsh voice_client.tcl -server HOST:PORT -user NAME -password PW
#        -seconds N -report FILE
#
# The microphone is what HX_CAPTURE names.  The report has one line per
# fact:
#   id ID                                    the session's id
#   guest ID NAME RECEIVED PLAYED LEVEL      another user's voice packets
#                                            received and played, and the
#                                            level of the last one played
#   leave RESULT                             net::leave's result
array set opt {-server {} -user {} -password {} -seconds 6 -report {}}
array set opt $argv

source [/sys/servers/file2.manglepath home:apps/rollway/scripts/startup.tcl]
source [/sys/servers/file2.manglepath home:apps/rollway/scripts/session.tcl]

# As the main program does with "voip-enabled" when it goes online.
new hxaudioinputserver /sys/servers/audioin
new hxhawkvoiceserver /sys/servers/hawkvoice

set ::id [rollway::go_online $opt(-server) $opt(-user) $opt(-password)]
rollway::start_world yard chair Red
rollway::join_network yard chair Red
# Wherever the server placed the two chairs, they hear each other.
/sys/network.settalkdistance 1000

# What was heard from each guest, as last seen (a guest that leaves takes
# its counts with it).
array set ::heard {}
proc beat {t} {
    if {$t >= $::opt(-seconds)} { /observer.stop }
    if {![exists /usr/local/scene/guests]} { return }
    set voice /sys/servers/hawkvoice
    foreach id [dir /usr/local/scene/guests] {
        set ::heard($id) [list [/sys/network.getguestname $id] \
            [$voice.getreceived $id] [$voice.getplayed $id] [$voice.getlevel $id]]
    }
}
/observer.setheartbeatfunc beat
/observer.start

set left [rollway::leave_network]
rollway::go_offline
rollway::end_world yard

set f [open $opt(-report) w]
puts $f "id $::id"
foreach id [lsort -integer [array names ::heard]] { puts $f [concat guest $id $::heard($id)] }
puts $f "leave $left"
close $f
exit 0
