# Echowalk's room: a large floor with a low wall around it, where the
# teacher places sound objects and the student walks to them by ear.
#
# The launcher changes to world: (this folder), runs go.tcl and then starts
# "/observer"; apps/echowalk/local.tcl does the same for the engine shell.
# go.tcl builds the scene, the browser's scene, the avatar's nodes and the
# main loop object, and, without a hub client, starts both avatars in this
# process ("local" role).  With a hub client the role comes from the hub
# when the two instances pair.

set ew_world [/sys/servers/file2.manglepath world:]
source [file join $ew_world library.tcl]
source [/sys/servers/file2.manglepath sndobj:sndobj.tcl]

# ---- the room ------------------------------------------------------------------
ew_light /usr/share/scene/sun -50 35
if {![exists /usr/share/scene/world]} {
    new nlinknode /usr/share/scene/world
    /usr/share/scene/world.settarget /usr/local/scene
}
ew_need n3dnode /usr/local/scene/room
ew_piece /usr/local/scene/room/floor {0.45 0.47 0.42} 0 -0.5 0 120 1 120
foreach {name x z sx sz} {north 0 -60 120 1  south 0 60 120 1  west -60 0 1 120  east 60 0 1 120} {
    ew_piece /usr/local/scene/room/wall_$name {0.6 0.55 0.5} $x 1.5 $z $sx 3 $sz
}
# Rings on the floor every 10 feet around the start, to judge distances.
for {set r 10} {$r <= 40} {incr r 10} {
    for {set a 0} {$a < 360} {incr a 15} {
        set x [expr {sin($a / 57.29578) * $r}]
        set z [expr {-cos($a / 57.29578) * $r}]
        ew_piece /usr/local/scene/room/mark_${r}_$a {0.75 0.75 0.7} $x 0.02 $z 0.4 0.05 0.4
    }
}

# ---- the avatar's nodes --------------------------------------------------------
# The feet walk; the head sits at eye height above them and is where the
# sound is heard.  The avatar scripts build the feet's model.
ew_need n3dnode /usr/share/scene/avatar
ew_need n3dnode /usr/share/scene/avatar/feet
ew_need n3dnode /usr/share/scene/avatar/head
/usr/share/scene/avatar/head.ty 5.3
ew_need n3dnode /usr/share/scene/camera
if {[exists /sys/servers/audio]} { /sys/servers/audio.setlistenernode /usr/share/scene/avatar/head }

# ---- the browser's scene -------------------------------------------------------
ew_need n3dnode /usr/share/browser
ew_light /usr/share/browser/sun -60 20
ew_need n3dnode /usr/share/browser/camera
/usr/share/browser/camera.txyz 0 13 11
/usr/share/browser/camera.lookat 0 0 0.5
ew_piece /usr/share/browser/floor {0.2 0.22 0.3} 0 -0.6 0 24 1 16

# ---- the trial log -----------------------------------------------------------------
# The student's name in the log: whoever logged in (the launcher sets it),
# else "student".
if {[exists /sys/servers/data] && [/sys/servers/data.getuser] eq ""} { /sys/servers/data.setuser student }

# ---- the main loop ---------------------------------------------------------------
ew_need ewrenderhandler /observer
/observer.setgrid false
/sys/servers/gui.showcursor
if {![exists /sys/ew/client]} { /sys/ew/app.initavatars local }
