# Curbwalk: the street-crossing trainer.  A blind learner stands on the
# pavement ten feet from the curb of a straight road; vehicles pass at
# random intervals with engine sounds whose pitch follows the Doppler
# effect; the learner walks to the curb (footsteps every stride, a knock at
# the curb) and turns to align with the street.  The sound is heard through
# the learner's head, whatever the camera shows.
#
#   hxsh apps/curbwalk/go.tcl               a window with sound; the keys:
#       up, down       walk toward the road, or away from it
#       left, right    turn (120 degrees a second)
#       c              the camera in the learner's head, or watching
#       right mouse    drag up or down: the watching camera higher or lower
#       2, 4           a road of two or four lanes
#       page up, down  traffic 5 mph faster, slower
#       home, end      more traffic (one more a lane), less (one less a
#                      lane, or half as much once it is 1 or less)
#       esc            quit (as does closing the window)
#   Options (hxsh apps/curbwalk/go.tcl -help lists them with their ranges;
#   a value outside them is refused before a window opens):
#       -lanes 2|4      the road (default 4)
#       -speed MPH      traffic speed, 0 to 600 (default 10)
#       -amount A       traffic per lane, above 0 and at most 100 (default:
#                       5 on the whole road)
#       -seed N         the same traffic every run (a whole number)
#       -tracker        turn with a head tracker (scripts:intertrax.tcl)
#       -camheight FEET the watching camera above the head, -100 to 100
#                       (default 4; it stays a foot above the ground)
#       -data DIR       where the session log goes (default home:data/)
#       -frames N       stop after N frames
#       -keys {KEY@F KEY@F-G ...}
#                       press a key at frame F (and release it at F+1, or
#                       at frame G)
#       -shot FILE      a screenshot (BMP) of the last frame
#
# With HX_GFX=null nothing is drawn and the world stops after 60 frames
# unless -frames says otherwise.  At the end it prints
# "curbwalk: N frames, V vehicles, R on the road, learner at X Z, heading H"
# (V vehicles came; R of them are still there).

set here [file dirname [file normalize [info script]]]
source [/sys/servers/file2.manglepath home:scripts/options.tcl]
opt::parse curbwalk "hxsh apps/curbwalk/go.tcl" {
    {-lanes {choice 2 4} 4 2|4 "the road's lanes"}
    {-speed {number 0 600 mph} 10 MPH "traffic speed"}
    {-amount {number >0 100 "a lane"} "" A "traffic per lane (default: 5 on the whole road)"}
    {-seed {int 0 2147483647} "" N "the same traffic every run"}
    {-tracker flag 0 "" "turn with a head tracker"}
    {-camheight {number -100 100 feet} 4 FEET "the watching camera above the head"}
    {-data text "" DIR "where the session log goes (default home:data/)" datadir}
    {-frames {int 0 ""} -1 N "stop after N frames"}
    {-keys keys {} {{KEY@F ...}} "keys pressed at frames"}
    {-shot text "" FILE "a screenshot (BMP) of the last frame"}
} $argv

# ---- servers, window and sound -----------------------------------------------
source [/sys/servers/file2.manglepath home:demos/window.tcl]
source [/sys/servers/file2.manglepath home:demos/world.tcl]
/sys/servers/file2.setassign curbwalk $here
if {$datadir ne ""} { /sys/servers/file2.setassign data $datadir }
demo_window "curbwalk" "Curbwalk" 0.55 0.7 0.9
need naudioserver /sys/servers/audio
# The learner hears through their head.
/sys/servers/audio.setlistenernode /usr/share/scene/avatar/head
if {$tracker} { source [/sys/servers/file2.manglepath scripts:intertrax.tcl] }

# ---- the scene ---------------------------------------------------------------
# /usr/share/scene is drawn: the sun, the learner, the camera and a link to
# the street under /usr/local/scene, where the vehicles drive too.
demo_outdoors -55 30

# A piece of the street: one of the world's meshes (box, ground), coloured.
proc piece {path mesh args} { demo_piece $path curbwalk:meshes/$mesh.obj {*}$args }

# The street for a number of lanes: the road up to the curb on both sides
# (25 feet from the centre line for four lanes, 12 for two), the curb
# stones, the pavements, the lane markings.
proc build_street {lanes} {
    set s /usr/local/scene/street
    if {[exists $s]} { delete $s }
    new n3dnode $s
    set curb [expr {$lanes > 2 ? 25.0 : 12.0}]
    piece $s/road ground {0.22 0.22 0.24} 0 0 0 2640 1 [expr {2 * $curb}]
    foreach side {1 -1} name {near far} {
        piece $s/curb_$name box {0.75 0.74 0.7} 0 0 [expr {$side * ($curb + 0.5)}] 2640 0.5 1
        piece $s/pavement_$name ground {0.6 0.58 0.55} 0 0.02 [expr {$side * ($curb + 26)}] 2640 1 50
    }
    # Dashed lines between the lanes, a solid one in the middle.
    piece $s/centre ground {0.95 0.85 0.2} 0 0.03 0 2640 1 0.4
    if {$lanes > 2} {
        foreach z {10 -10} {
            for {set x -300} {$x <= 300} {incr x 30} {
                piece $s/dash_${z}_[expr {$x + 300}] ground {0.95 0.95 0.95} $x 0.03 $z 12 1 0.3
            }
        }
    }
}

# Six vehicle models, their long side along z, the body's floor 3 feet
# below the node (a vehicle rides 3 feet up): a small car, a saloon, a
# lorry, a bus, a motorcycle and a van.
proc model {n rgb length width height cabin} {
    set m /usr/local/motorpool/$n
    new n3dnode $m
    piece $m/body box $rgb 0 -2.2 0 $width [expr {$height * 0.55}] $length
    piece $m/cabin box {0.3 0.4 0.5} 0 [expr {-2.2 + $height * 0.55}] [expr {-$length * 0.1}] \
        [expr {$width * 0.9}] [expr {$height * 0.45}] [expr {$length * $cabin}]
    foreach {x z} [list 1 1 -1 1 1 -1 -1 -1] {
        piece $m/wheel_${x}_$z box {0.08 0.08 0.08} [expr {$x * $width * 0.45}] -3 \
            [expr {$z * $length * 0.32}] 0.6 1.6 1.6
    }
}
model 0 {0.8 0.15 0.1} 13 5.5 4.8 0.45
model 1 {0.2 0.3 0.75} 16 6 5 0.5
model 2 {0.9 0.6 0.1} 28 8 11 0.2
model 3 {0.95 0.85 0.3} 36 8.5 10.5 0.9
model 4 {0.1 0.1 0.12} 7 2 4 0.3
model 5 {0.92 0.92 0.92} 17 6.5 7.5 0.35

# The learner: a body to see at the feet, the head at eye height; a
# foot-step sound at each foot, the curb's knock around them.
new n3dnode /usr/share/scene/avatar
new n3dnode /usr/share/scene/avatar/feet
piece /usr/share/scene/avatar/feet/body box {0.2 0.55 0.3} 0 0 0 1.5 5.2 1
foreach side {left right} x {-0.4 0.4} {
    new n3dnode /usr/share/scene/avatar/feet/$side
    /usr/share/scene/avatar/feet/$side.tx $x
    new nsoundnode /usr/share/scene/avatar/feet/$side/snd
    /usr/share/scene/avatar/feet/$side/snd.setfile sounds:curbwalk/step_$side.wav
    /usr/share/scene/avatar/feet/$side/snd.setvolume 0.6
}
new n3dnode /usr/share/scene/avatar/head
/usr/share/scene/avatar/head.ty 5.3
new n3dnode /usr/local/scene/sounds
new n3dnode /usr/local/scene/sounds/hit
new nsoundnode /usr/local/scene/sounds/hit/snd
/usr/local/scene/sounds/hit/snd.setfile sounds:curbwalk/curb.wav
/usr/local/scene/sounds/hit/snd.setambient true

# ---- the windows ---------------------------------------------------------------
new hxguisrv /sys/servers/gui
set gui /sys/servers/gui
proc place {path x y} { demo_place $path $x $y }
proc text_label {args} {
    set l [demo_label {*}$args]
    $l.show
    return $l
}
set w [$gui.createwidget null traffic_win hxwwindow]
$w.setsize 0.9 0.34
$w.setcolor 0.05 0.1 0.25 0.75
place traffic_win -0.98 0.98
text_label traffic_win title "Curbwalk" 0.07 0.03 -0.02 {1 0.9 0.4}
text_label traffic_win traffic "" 0.045 0.03 -0.11
text_label traffic_win help1 "up, down: walk   left, right: turn" 0.04 0.03 -0.18 {0.8 0.85 0.95}
text_label traffic_win help2 "c: camera   2, 4: lanes   esc: quit" 0.04 0.03 -0.245 {0.8 0.85 0.95}
set w [$gui.createwidget null data_street hxwwindow]
$w.setsize 0.5 0.1
$w.setcolor 0.05 0.1 0.25 0.75
place data_street 0.48 0.98
$w.show
text_label data_street angle "Angle: 0.00" 0.05 0.03 -0.02
set w [$gui.createwidget null data_waypt hxwwindow]
$w.setsize 0.5 0.17
$w.setcolor 0.05 0.25 0.1 0.75
place data_waypt 0.48 0.86
text_label data_waypt time "Time:" 0.05 0.03 -0.02
text_label data_waypt dir "Dir:" 0.05 0.03 -0.09

# A session whose log cannot be written says so on the screen (and the
# data server on the console): what is not saved, where, and why.
set w [$gui.createwidget null log_error hxwwindow]
$w.setsize 1.3 0.3
$w.setcolor 0.6 0.1 0.1 0.9
place log_error -0.65 -0.6
text_label log_error title "This session is not saved." 0.055 0.03 -0.02 {1 1 1}
text_label log_error where "" 0.04 0.03 -0.11 {1 1 1}
text_label log_error why "" 0.04 0.03 -0.18 {1 0.85 0.8}
proc show_log_error {folder why} {
    /usr/share/gui/log_error/where/widget.settext "Its log cannot be written in $folder"
    /usr/share/gui/log_error/why/widget.settext $why
    /usr/share/gui/log_error/widget.show
}

# ---- the application ----------------------------------------------------------
new cwinputhandler /sys/handlers/input
new cwdataserver /sys/servers/data
# Logs that an earlier session left unfinished (a crash, a kill) are closed
# as interrupted and said once.
set interrupted [/sys/servers/data.closeinterruptedlogs]
if {$interrupted ne ""} {puts "curbwalk: $interrupted"}
new cwapp /app
new cwrenderhandler /observer
/observer.setgrid false
/sys/handlers/input.setcamheight $camheight

namespace eval curbwalk {
    variable lanes 4
    variable speed 10.0
    variable perLane 1.25
    variable free 1
}
proc curbwalk::show_traffic {} {
    variable lanes
    variable speed
    variable perLane
    /usr/share/gui/traffic_win/traffic/widget.settext \
        [format "%d lanes, %.0f mph, traffic %.3g a lane" $lanes $speed $perLane]
}
proc curbwalk::set_lanes {n} {
    variable lanes
    variable perLane
    set lanes $n
    # The traffic of the old road goes with it: a vehicle on a lane that the
    # new road lacks would drive along the pavement.  (One switched off at
    # the road's end is already on its way out.)
    for {set v 0} {$v <= 100} {incr v} {
        set p /usr/local/scene/vehicles/$v
        if {[exists $p] && [$p.getactive]} { delete $p }
    }
    # The amount counts the lanes, so it follows the lane count; the lane
    # count then puts the learner back and calls the first vehicle at once.
    /app.setnumlanes $n
    set_amount $perLane
    /app.setnumlanes $n
    build_street $n
    show_traffic
}
# The keys keep the speed within what the application takes (0 to 600).
proc curbwalk::set_speed {v} {
    variable speed
    set speed [expr {min(600.0, max(0.0, $v))}]
    /app.settrafficspeed $speed
    show_traffic
}
# The application refuses (an error, and a warning saying why) an amount of
# 0 or less, above 100 a lane, or so small that no vehicle would come: the
# traffic then stays as it was.
proc curbwalk::set_amount {a} {
    variable perLane
    variable lanes
    catch {/app.settrafficamount $a}
    set perLane [expr {double([/app.gettrafficamount]) / $lanes}]
    show_traffic
}
proc curbwalk::less_traffic {} {
    variable perLane
    set_amount [expr {$perLane > 1.0 ? $perLane - 1 : $perLane / 2}]
}
proc curbwalk::toggle_camera {} {
    variable free
    set free [expr {!$free}]
    /sys/handlers/input.setcamfree $free
    # Looking out of the head, the learner's own body would fill the view.
    /usr/share/scene/avatar/feet/body.setactive $free
}

# The road and the traffic of the options.  Without -amount the whole road
# has the application's default (5), that is 5 / lanes a lane.
if {$amount eq ""} { set amount [expr {5.0 / $lanes}] }
# So little traffic that no vehicle would ever come is refused as the
# options' ranges are.
/app.settrafficspeed $speed
/app.setnumlanes $lanes
if {[catch {/app.settrafficamount $amount} why]} {
    regsub {^.* refused: } $why {} why
    puts stderr "curbwalk: -amount $amount refused: $why"
    exit 2
}
set curbwalk::perLane $amount
if {$seed ne ""} { /app.setseed $seed }
curbwalk::set_speed $speed
curbwalk::set_lanes $lanes

set in /sys/servers/input
$in.map keyb0:up.pressed forward
$in.map keyb0:down.pressed backward
$in.map keyb0:up.up forward_up
$in.map keyb0:down.up backward_up
$in.map keyb0:left.pressed left
$in.map keyb0:right.pressed right
$in.map mouse0:btn1.pressed movecamera
$in.map keyb0:c.down "script:curbwalk::toggle_camera"
$in.map keyb0:2.down "script:curbwalk::set_lanes 2"
$in.map keyb0:4.down "script:curbwalk::set_lanes 4"
$in.map keyb0:prior.down {script:curbwalk::set_speed [expr {$curbwalk::speed + 5}]}
$in.map keyb0:next.down {script:curbwalk::set_speed [expr {$curbwalk::speed - 5}]}
$in.map keyb0:home.down {script:curbwalk::set_amount [expr {$curbwalk::perLane + 1}]}
$in.map keyb0:end.down "script:curbwalk::less_traffic"
$in.map keyb0:esc.down "script:/observer.stop"

# ---- every iteration: scripted keys, the count of vehicles, the end ----------
demo_keys $keys
set ::seen {}

proc curbwalk_beat {t} {
    demo_beat
    for {set v 0} {$v <= 100} {incr v} {
        if {[exists /usr/local/scene/vehicles/$v] && [lsearch -exact $::seen $v] < 0} { lappend ::seen $v }
    }
    demo_last_beat curbwalk
}

/observer.setheartbeatfunc curbwalk_beat
/observer.start
lassign [/usr/share/scene/avatar/feet.gett] x y z
lassign [/usr/share/scene/avatar/feet.getr] rx ry rz
set onRoad 0
foreach v $::seen { if {[exists /usr/local/scene/vehicles/$v]} { incr onRoad } }
puts [format "curbwalk: %d frames, %d vehicles, %d on the road, learner at %.2f %.2f, heading %.2f" \
    [expr {$::beats - 1}] [llength $::seen] $onRoad $x $z $ry]
exit 0
