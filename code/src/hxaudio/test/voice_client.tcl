# One user of the voice test: online in the yard with the microphone and
# voice servers, standing where the server placed the chair, headless; at
# the end it writes what it heard from each other user.
#
#   hxsh voice_client.tcl -server HOST:PORT -user NAME -password PW
#        -seconds N -report FILE [-until FILE] [-heard P] [-record FILE]
#
# The user stays until the file that -until names exists, or until it has
# played P packets of another user's voice (-heard); at most N seconds.  -record keeps what this user hears (the audio server's
# loopback device, HX_AUDIO_DEVICE=loopback) from the first frame to the
# end and writes it there as a WAV file; the world then makes no sounds of
# its own and speaks no notices, so that only voices are heard.  The microphone is what HX_CAPTURE names.
# The report has one line per fact:
#   id ID                                    the session's id
#   guest ID NAME RECEIVED PLAYED SPURTS LEVEL
#                                            another user's voice packets
#                                            received and played, the talk
#                                            spurts heard, and the level of
#                                            the last packet played
#   voiceat ID X Y Z                         where that user's voice sounds
#   ears X Y Z                               where this user listens
#   leave RESULT                             net::leave's result
array set opt {-server {} -user {} -password {} -seconds 6 -report {} -until {} -heard 0 -record {}}
array set opt $argv

source [/sys/servers/file2.manglepath home:apps/rollway/scripts/startup.tcl]
source [/sys/servers/file2.manglepath home:apps/rollway/scripts/session.tcl]
if {$opt(-record) ne "" && [exists /sys/servers/speech]} { delete /sys/servers/speech }

# As the main program does with "voip-enabled" when it goes online.
new hxaudioinputserver /sys/servers/audioin
new hxhawkvoiceserver /sys/servers/hawkvoice

set ::id [rollway::go_online $opt(-server) $opt(-user) $opt(-password)]
rollway::start_world yard chair Red
# The listener who records hears voices only: the world's own sounds (the
# portal's arrival, collisions) are silent.
proc mute_sounds {path} {
    if {[$path.isa nsoundnode]} { $path.setvolume 0 }
    foreach child [dir $path] { mute_sounds $path/$child }
}
if {$opt(-record) ne "" && [exists /usr/share/scene/sounds]} { mute_sounds /usr/share/scene/sounds }
rollway::join_network yard chair Red
# Wherever the server placed the two chairs, they hear each other.
/sys/network.settalkdistance 1000

# The world position of a point given in the frame of the first node of a
# chain of 3-D nodes, each the child of the next.
proc world_pos {point args} {
    lassign $point x y z
    foreach node $args {
        if {![exists $node] || [catch {$node.getmatrix} m]} continue
        lassign [list [expr {$x * [lindex $m 0] + $y * [lindex $m 4] + $z * [lindex $m 8] + [lindex $m 12]}] \
                      [expr {$x * [lindex $m 1] + $y * [lindex $m 5] + $z * [lindex $m 9] + [lindex $m 13]}] \
                      [expr {$x * [lindex $m 2] + $y * [lindex $m 6] + $z * [lindex $m 10] + [lindex $m 14]}]] x y z
    }
    return [format "%.3f %.3f %.3f" $x $y $z]
}

# What was heard from each guest, as last seen (a guest that leaves takes
# its counts with it).
array set ::heard {}
array set ::voiceat {}
set ::ears {}
set ::recording 0
set ::played 0
proc beat {t} {
    if {$t >= $::opt(-seconds) || ($::opt(-until) ne "" && [file exists $::opt(-until)])
        || ($::opt(-heard) > 0 && $::played >= $::opt(-heard))} { /observer.stop }
    if {$::opt(-record) ne "" && !$::recording && [/sys/servers/audio.getdevice] ne ""} {
        set ::recording [/sys/servers/audio.recordloopback [expr {$::opt(-seconds) + 10}]]
    }
    set ::ears [world_pos {0 0 0} /usr/share/avatar/camera /usr/share/avatar]
    if {![exists /usr/local/scene/guests]} { return }
    set voice /sys/servers/hawkvoice
    foreach id [dir /usr/local/scene/guests] {
        set g /usr/local/scene/guests/$id
        set ::heard($id) [list [/sys/network.getguestname $id] [$voice.getreceived $id] \
            [$voice.getplayed $id] [$voice.getspurts $id] [$voice.getlevel $id]]
        set ::played [expr {max($::played, [$voice.getplayed $id])}]
        set ::voiceat($id) [world_pos {0 0 0} $g/voice $g /usr/local/scene/guests /usr/local/scene]
    }
}
/observer.setheartbeatfunc beat
/observer.start

if {$opt(-record) ne "" && ![/sys/servers/audio.saverecording $opt(-record)]} { exit 1 }
set left [rollway::leave_network]
rollway::go_offline
rollway::end_world yard

set f [open $opt(-report).part w]
puts $f "id $::id"
foreach id [lsort -integer [array names ::heard]] {
    puts $f [concat guest $id $::heard($id)]
    puts $f "voiceat $id $::voiceat($id)"
}
puts $f "ears $::ears"
puts $f "leave $left"
close $f
file rename -force $opt(-report).part $opt(-report)
exit 0
