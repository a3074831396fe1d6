# Pitchvane: a lesson on the Doppler effect.  A vehicle drives past the
# listener (the camera) along a straight road; the tone synthesizer plays
# the note it sounds as the listener hears it, and the graph draws the
# heard frequency against time, one coloured curve and legend row a trial.
#
#   hxsh apps/pitchvane/go.tcl          a window with sound; the mouse works
#                                       the panel on the left: the speed,
#                                       the note and the distance from the
#                                       road, Run Trial, Save Graph, Clear;
#                                       a click on the splash screen opens
#                                       the lesson's page; esc quits
#   Options (hxsh apps/pitchvane/go.tcl -help lists them with their
#   ranges; a value outside them is refused before a window opens):
#       -speed M/S     the vehicle's speed (default 20), -323 to 323: at
#                      most 95% of the speed of sound, either way
#       -freq HZ       its note (default 440), 20 to 20000
#       -distance M    the listener's distance from the road (default 4),
#                      0 to 500; the panel's sliders reach the values given
#       -trial F       start a trial at frame F
#       -save NAME@F   save the graph as graphs:NAME.bmp at frame F
#       -graphs DIR    where saved graphs go (default home:graphs/)
#       -frames N      stop after N frames
#       -shot FILE     a screenshot (BMP) of the last frame
#
# With HX_GFX=null nothing is drawn and the lesson stops after 60 frames
# unless -frames says otherwise.  Without a tone synthesizer the lesson
# runs silent.  At the end it prints "pitchvane: N frames, plot C, P points
# in plot 0" (C: the plot the next trial draws into).

set here [file dirname [file normalize [info script]]]
source [/sys/servers/file2.manglepath home:scripts/options.tcl]
# A graph's name and the frame it is saved at.
proc pitchvane_good_save {v} { regexp {^[A-Za-z0-9_-]+@[1-9][0-9]{0,8}$} $v }
opt::parse pitchvane "hxsh apps/pitchvane/go.tcl" {
    {-speed {number -323 323 "m/s, at most 95% of the speed of sound"} 20 M/S "the vehicle's speed"}
    {-freq {number 20 20000 "Hz, what people hear"} 440 HZ "the vehicle's note"}
    {-distance {number 0 500 m} 4 M "the listener's distance from the road"}
    {-trial {int 1 ""} -1 FRAME "start a trial at that frame" trialAt}
    {-save {check pitchvane_good_save "NAME@FRAME: NAME of letters, digits, _ and -, FRAME from 1"} "" NAME@FRAME
        "save the graph as graphs:NAME.bmp at that frame"}
    {-graphs text "" DIR "where saved graphs go (default home:graphs/)"}
    {-frames {int 0 ""} -1 N "stop after N frames"}
    {-shot text "" FILE "a screenshot (BMP) of the last frame"}
} $argv

# ---- servers, window and sound -----------------------------------------------
source [/sys/servers/file2.manglepath home:demos/window.tcl]
source [/sys/servers/file2.manglepath home:demos/world.tcl]
/sys/servers/file2.setassign pitchvane $here
if {$graphs ne ""} { /sys/servers/file2.setassign graphs $graphs }
demo_window "pitchvane" "Pitchvane: the Doppler effect" 0.55 0.7 0.9
need naudioserver /sys/servers/audio
set synth 0
if {[catch {new hxsynth /sys/servers/synth} msg]} {
    puts "pitchvane: no tone synthesizer in this build, the lesson is silent ($msg)"
} else {
    set synth 1
}

# ---- the scene ---------------------------------------------------------------
demo_outdoors -50 20
proc piece {path mesh args} { demo_piece $path pitchvane:meshes/$mesh.obj {*}$args }
# A meadow with the road along x; lengths in metres.
piece /usr/local/scene/meadow ground {0.3 0.55 0.25} 0 0 0 1000 1 1000
piece /usr/local/scene/road ground {0.25 0.25 0.27} 0 0.01 0 1000 1 6
piece /usr/local/scene/line ground {0.95 0.95 0.95} 0 0.02 0 1000 1 0.15

# The vehicle: switched on for a trial; it moves with the channel
# "vehicle_anim" (see pitchvane_beat).  Its sound place carries the
# synthesizer's tone, switched on when the first sound reaches the
# listener; the tone already holds the Doppler shift, so the sound engine
# adds none.
new n3dnode /usr/local/scene/vehicle
piece /usr/local/scene/vehicle/body box {0.85 0.15 0.1} 0 0.3 0 4.2 0.9 1.8
piece /usr/local/scene/vehicle/cabin box {0.3 0.4 0.5} -0.3 1.2 0 2.2 0.6 1.6
/usr/local/scene/vehicle.setactive false
new n3dnode /usr/local/scene/vehicle/soundpos
/usr/local/scene/vehicle/soundpos.ty 0.5
/usr/local/scene/vehicle/soundpos.setactive false
# The preview: the source's own note between trials.
new n3dnode /usr/local/scene/sounds
new n3dnode /usr/local/scene/sounds/preview_enable
if {$synth} {
    new nsoundnode /usr/local/scene/vehicle/soundpos/snd
    /usr/local/scene/vehicle/soundpos/snd.setfile synth.dyn
    /usr/local/scene/vehicle/soundpos/snd.setlooping true
    /usr/local/scene/vehicle/soundpos/snd.setminmaxdist 5 500
    /sys/servers/synth.link /usr/local/scene/vehicle/soundpos/snd
    new nsoundnode /usr/local/scene/sounds/preview_enable/snd
    /usr/local/scene/sounds/preview_enable/snd.setfile synth.dyn
    /usr/local/scene/sounds/preview_enable/snd.setlooping true
    /usr/local/scene/sounds/preview_enable/snd.setambient true
    /usr/local/scene/sounds/preview_enable/snd.setvolume 0.4
    /sys/servers/synth.link /usr/local/scene/sounds/preview_enable/snd
}

# ---- the windows ---------------------------------------------------------------
new hxguisrv /sys/servers/gui
set gui /sys/servers/gui
proc widget {parent name class} { return [$::gui.createwidget $parent $name $class] }
proc place {path x y} { demo_place $path $x $y }
proc text_label {args} { return [demo_label {*}$args] }
proc button {parent name text w h x y callback} {
    set b [widget $parent $name hxwbutton]
    $b.settext $text
    $b.setsize $w $h
    $b.setcallback $callback
    place $parent/$name $x $y
    return $b
}
# A slider of the panel reaches the value it starts at, however far
# outside its usual range.
proc slider {parent name title low high value x y callback} {
    text_label $parent ${name}_title $title 0.045 $x $y
    set s [widget $parent $name hxwslider]
    $s.setsize 0.5 0.08
    $s.setrange [expr {min($low, $value)}] [expr {max($high, $value)}]
    $s.setintmode true
    $s.setvalue $value
    $s.setcallback [list pv::slid $name $callback]
    place $parent/$name $x [expr {$y - 0.06}]
    set v [widget $parent/$name value hxwlabel]
    $v.setsize 0.04
    $v.setcolor 1 1 1
    place $parent/$name/value 0.25 -0.09
    return $s
}

# The panel on the left: the settings and the buttons.
set w [widget null setup_win hxwwindow]
$w.setsize 0.6 1.05
$w.setcolor 0.05 0.1 0.25 0.8
place setup_win -0.98 0.98
text_label setup_win title "Pitchvane" 0.075 0.3 -0.03 {1 0.9 0.4} true
slider setup_win speed "Speed (m/s)" 0 100 $speed 0.05 -0.14 pv::speed
slider setup_win freq "Note (Hz)" 200 600 $freq 0.05 -0.34 pv::freq
slider setup_win dist "From the road (m)" 1 50 $distance 0.05 -0.54 pv::distance
button setup_win trial_btn "Run Trial" 0.5 0.1 0.05 -0.76 pv::trial
button setup_win save_btn "Save Graph" 0.24 0.08 0.05 -0.9 pv::save
button setup_win clear_btn "Clear" 0.24 0.08 0.31 -0.9 pv::clear

# The graph on the right, the legend below it.
set w [widget null graph_win hxwwindow]
$w.setsize 1.0 1.96
$w.setcolor 0.95 0.95 0.92 0.85
place graph_win -0.02 0.98
text_label graph_win heading "Heard frequency (Hz) against time (s)" 0.045 0.5 -0.03 {0.1 0.1 0.1} true
set graph [widget graph_win graph pvwgraph]
$graph.setsize 0.8 0.6
place graph_win/graph 0.03 -0.12
set legend [widget graph_win legend hxwwindow]
$legend.setsize 0.94 0.86
$legend.setcolor 0.85 0.85 0.82 0.9
place graph_win/legend 0.03 -1.06
foreach part {speed dist freq} unit {m/s m Hz} x {0.22 0.46 0.7} {
    text_label graph_win/legend head_$part $unit 0.04 $x -0.015 {0.1 0.1 0.1}
}
set colours {{0 0 0} {1 0.7 0} {1 1 0} {1 0 1} {0.2 1 1} {1 0 0} {1 0.6 0.6} {0.2 1 0}}
for {set p 0} {$p < 8} {incr p} {
    set row [widget graph_win/legend plot$p hxwwindow]
    $row.setsize 0.9 0.09
    $row.setcolor 0.3 0.3 0.3 0.6
    place graph_win/legend/plot$p 0.02 [expr {-0.07 - 0.098 * $p}]
    set swatch [widget graph_win/legend/plot$p swatch hxwwindow]
    $swatch.setsize 0.12 0.05
    $swatch.setcolor {*}[lindex $colours $p] 1
    place graph_win/legend/plot$p/swatch 0.03 -0.02
    foreach part {speed dist freq} x {0.2 0.44 0.68} {
        set cell [widget graph_win/legend/plot$p $part hxwwindow]
        $cell.setsize 0.2 0.07
        $cell.setcolor 0 0 0 0
        place graph_win/legend/plot$p/$part $x -0.01
        set v [widget graph_win/legend/plot$p/$part value hxwlabel]
        $v.setsize 0.045
        $v.setcolor 1 1 1
        place graph_win/legend/plot$p/$part/value 0.1 -0.01
    }
}

# A message when a graph could not be saved.
set w [widget null save_error hxwwindow]
$w.setsize 0.9 0.14
$w.setcolor 0.6 0.1 0.1 0.9
place save_error -0.45 -0.7
text_label save_error text "The graph could not be saved." 0.05 0.45 -0.04 {1 1 1} true

# The splash screen: fades after the start, stays while the mouse rests on
# it; a click opens the lesson's page.
set w [widget null splash hxwwindow]
$w.setsize 1.0 1.0
$w.setcolor 1 1 1 1
place splash -0.5 0.5
text_label splash title "Pitchvane" 0.12 0.5 -0.25 {0.1 0.2 0.5} true
text_label splash subtitle "the Doppler effect" 0.07 0.5 -0.42 {0.2 0.2 0.2} true
text_label splash more "click for more" 0.05 0.5 -0.75 {0.3 0.3 0.6} true
$gui.showcursor

# ---- the lesson ------------------------------------------------------------------
new pvinputhandler /sys/handlers/input
/sys/handlers/input.seturl [/sys/servers/file2.manglepath pitchvane:about.html]
new pvapp /app
new pvrenderhandler /observer
/observer.setgrid false

namespace eval pv {
    variable saved 0
    variable errorUntil -1
    # The sliders the learner is dragging.
    variable held
    array set held {}
}
proc pv::value {slider v} { /usr/share/gui/setup_win/$slider/value/widget.settext [expr {int($v)}] }
# A slider's callback: only the learner's drag changes the lesson (from the
# press on the slider to the release), not the slider's first drawing, so
# the settings given keep their exact values.
proc pv::slid {slider callback v pressed released} {
    variable held
    if {$pressed} { set held($slider) 1 }
    if {![info exists held($slider)]} return
    if {$released} { unset held($slider) }
    $callback $v
}
proc pv::speed {v} { /app.setvehiclespeed $v; pv::value speed $v }
proc pv::freq {v} { /app.setfrequency $v; pv::value freq $v }
proc pv::distance {v} { /sys/handlers/input.setdistance $v; pv::value dist $v }
proc pv::trial {pressed} {
    if {$pressed} return
    /app.toggletrial
}
proc pv::clear {pressed} {
    if {$pressed} return
    /usr/share/gui/graph_win/graph/widget.clearall
    for {set p 0} {$p < 8} {incr p} { /usr/share/gui/graph_win/legend/plot$p/widget.hideall }
}
# Save: the graph alone on the screen for the next frame; setup_graph puts
# the rest back.
# The name is the first graph_N not yet in the graphs folder, so that the
# graphs of earlier lessons stay.
proc pv::save {{pressed false}} {
    variable saved
    if {$pressed} return
    set dir [/sys/servers/file2.manglepath graphs:]
    while {[file exists [file join $dir graph_[incr saved].bmp]]} {}
    pv::save_as graph_$saved
}
proc pv::save_as {name} {
    /usr/share/gui/setup_win/widget.hide
    /usr/share/gui/cursor.setactive false
    /observer.savegraph $name
}
proc setup_graph {} { /usr/share/gui/setup_win/widget.show }
proc show_save_error {} {
    /usr/share/gui/save_error/widget.showall
    set pv::errorUntil [expr {$::beats + 300}]
}

/app.setvehiclespeed $speed
/app.setfrequency $freq
/sys/handlers/input.setdistance $distance
pv::value speed $speed
pv::value freq $freq
pv::value dist $distance
/usr/share/gui/setup_win/widget.showall
/usr/share/gui/graph_win/widget.show
foreach part {heading graph legend} { /usr/share/gui/graph_win/$part/widget.show }
/usr/share/gui/graph_win/legend/head_speed/widget.show
/usr/share/gui/graph_win/legend/head_dist/widget.show
/usr/share/gui/graph_win/legend/head_freq/widget.show
/usr/share/gui/splash/widget.showall
/usr/share/gui/splash/widget.hide
/sys/servers/input.map keyb0:esc.down "script:/observer.stop"

# ---- every iteration: the vehicle follows its channel; the options ----------
set ::channel [/sys/servers/channel.genchannel vehicle_anim]
lassign [split $save @] saveName saveAt
if {$saveAt eq ""} { set saveAt -1 }

proc pitchvane_beat {t} {
    set n [demo_beat]
    # The channel holds the vehicle's x over 350 m.
    /usr/local/scene/vehicle.tx [expr {[/sys/servers/channel.getchannel1f $::channel] * 350.0}]
    if {$n == $::trialAt} { /app.toggletrial }
    if {$n == $::saveAt} { pv::save_as $::saveName }
    if {$n == $pv::errorUntil} { /usr/share/gui/save_error/widget.hideall }
    demo_last_beat pitchvane
}

/observer.setheartbeatfunc pitchvane_beat
/observer.start
set g /usr/share/gui/graph_win/graph/widget
puts "pitchvane: [expr {$::beats - 1}] frames, plot [$g.getcurrentplot], [$g.getnumpoints 0] points in plot 0"
exit 0
