# The in-world GUI demo: a window with a title, a text field, a button, an
# edit box and a slider, and a menu with a sub-level, all driven by the
# mouse (and the keyboard for the edit box), drawn over an empty scene by
# the render handler at /observer.
#
#   hxsh demos/gui.tcl                 the window; close it, or choose Quit in the
#                                      menu (F10 too, while no edit box holds
#                                      the keyboard)
#   hxsh demos/gui.tcl -frames 100     stop after 100 frames
#   hxsh demos/gui.tcl -shot FILE      a screenshot (BMP) of the last frame
#   hxsh demos/gui.tcl -click          press and release the button once, then
#                                      press it, drag off and release (which
#                                      does not count); headless too
#
# With HX_GFX=null nothing is drawn and the demo stops after 60 frames
# unless -frames says otherwise.

set here [file dirname [file normalize [info script]]]

source [/sys/servers/file2.manglepath home:scripts/options.tcl]
opt::parse gui "hxsh demos/gui.tcl" {
    {-frames {int 0 ""} -1 N "stop after N frames"}
    {-shot text "" FILE "a screenshot (BMP) of the last frame"}
    {-click flag 0 "" "press and release the button, then press, drag off and release"}
} $argv

# ---- servers and window ----------------------------------------------------
source [file join $here window.tcl]

set gfx /sys/servers/gfx
demo_window "gui demo" "velq gui demo" 0.12 0.14 0.2

# An empty scene: the GUI is drawn over it.
new n3dnode /usr/share/scene
new n3dnode /usr/share/scene/camera
/usr/share/scene/camera.txyz 0 1.7 6

new hxguisrv /sys/servers/gui
new hxmenuserver /sys/servers/menuserver
new hxguiinputhandler /sys/handlers/input
/sys/servers/input.map keyb0:f10.down "script:/observer.stop"

set gui /sys/servers/gui
proc widget {parent name class} {
    return [$::gui.createwidget $parent $name $class]
}
# A widget's place (its scene node's translation, relative to its parent).
proc place {path x y} {
    /usr/share/gui/$path.tx $x
    /usr/share/gui/$path.ty $y
}

# ---- the panel on the left -------------------------------------------------
set panel [widget null panel hxwwindow]
$panel.setsize 1.15 1.8
$panel.setcolor 0.15 0.2 0.45 0.85
place panel -0.95 0.9

set title [widget panel title hxwlabel]
$title.settext "Velq GUI demo"
$title.setsize 0.08
$title.setcolor 1 1 1
place panel/title 0.575 -0.05

set info [widget panel info hxwtextfield]
$info.setmaxwidth 1.05
$info.setsize 0.05
$info.setcolor 0.85 0.85 0.9
$info.settext "Click the button, type your name into the white box, drag the slider, and try the menu on the right."
place panel/info 0.05 -0.2

set status [widget panel status hxwlabel]
$status.settext "Not clicked yet"
$status.setsize 0.06
$status.setcolor 1 0.9 0.3
place panel/status 0.575 -0.55

set hello [widget panel hello hxwbutton]
$hello.settext "Click me"
$hello.setsize 0.5 0.15
$hello.setcallback demo::hello
place panel/hello 0.325 -0.7

set prompt [widget panel prompt hxwlabel]
$prompt.settext "Your name:"
$prompt.setsize 0.05
$prompt.setcentered false
$prompt.setcolor 1 1 1
place panel/prompt 0.05 -0.95

set namebg [widget panel namebg hxwwindow]
# The edit box is 1.0 wide; its last glyph may stand out a little.
$namebg.setsize 1.05 0.09
$namebg.setcolor 0.95 0.95 0.95 1
place panel/namebg 0.05 -1.02

set name [widget panel name hxweditbox]
$name.setsize 0.06
place panel/name 0.07 -1.035

set greeting [widget panel greeting hxwlabel]
$greeting.settext ""
$greeting.setsize 0.05
$greeting.setcolor 0.6 1 0.6
place panel/greeting 0.575 -1.17

set volumelabel [widget panel volumelabel hxwlabel]
$volumelabel.settext "Volume"
$volumelabel.setsize 0.05
$volumelabel.setcolor 1 1 1
place panel/volumelabel 0.575 -1.32

set volume [widget panel volume hxwslider]
$volume.setsize 0.8 0.12
$volume.setrange 0 100
$volume.setvalue 50
$volume.setcallback demo::volume
place panel/volume 0.175 -1.42
set volumevalue [widget panel/volume value hxwlabel]
$volumevalue.setsize 0.045
$volumevalue.setcolor 1 1 1
place panel/volume/value 0.4 -0.15

# ---- the menu on the right -------------------------------------------------
set menu [widget null mainmenu hxwmenu]
$menu.settitle "Menu"
place mainmenu 0.3 0.9
set ms /sys/servers/menuserver
$ms.registerbutton mainmenu sound "Sound" "" false
$menu.setlevel sound
$ms.registerbutton mainmenu louder "Louder" "demo::nudge 10" false
$ms.registerbutton mainmenu quieter "Quieter" "demo::nudge -10" false
$menu.setlevel /
$ms.registerbutton mainmenu about "About" "demo::about" false
$ms.registerbutton mainmenu quit "Quit" "/observer.stop" true

# ---- what the widgets do ---------------------------------------------------
namespace eval demo {
    variable clicks 0
    variable lastname ""
    variable statusText "Not clicked yet"
}
proc demo::status {text} {
    variable statusText $text
    $::status.settext $text
}
# The button's callback runs on the release wherever the pointer is: a
# press dragged off the button and released elsewhere is no click.
proc demo::overHello {} {
    lassign [/usr/share/gui/cursor.gett] x y
    lassign [/usr/share/gui/panel.gett] px py
    lassign [/usr/share/gui/panel/hello.gett] bx by
    set left [expr {$px + $bx}]
    set top [expr {$py + $by}]
    expr {$x > $left && $x < $left + 0.5 && $y < $top && $y > $top - 0.15}
}
proc demo::hello {down} {
    variable clicks
    if {$down || ![overHello]} return
    incr clicks
    status "Clicked $clicks time[expr {$clicks == 1 ? {} : {s}}]"
}
proc demo::volume {value pressed released} {
    $::volumelabel.settext "Volume $value"
}
proc demo::nudge {delta} {
    $::volume.nudge $delta
}
proc demo::about {} {
    status "Velq in-world GUI"
}

foreach w [list $panel $title $info $status $hello $prompt $namebg $name $greeting $volumelabel \
               $volume $volumevalue $menu] {
    $w.show
}
$gui.showcursor

# ---- the loop ----------------------------------------------------------------
set n 0
proc beat {t} {
    global n frames shot click
    incr n
    # The greeting follows the edit box (the text is the user's: a word of
    # its own, never part of a script line).
    set typed [$::name.gettext]
    if {$typed ne $demo::lastname} {
        set demo::lastname $typed
        if {$typed eq ""} { $::greeting.settext "" } else { $::greeting.settext "Hello, $typed!" }
    }
    # The pointer comes to the middle of the button, presses and releases
    # (each time from there, whatever else moved it meanwhile); then it
    # presses again, leaves the button and releases off it.
    if {$click && $n in {5 8 10 12}} { /sys/servers/input.mousemove 0.3125 0.4375 }
    if {$click && $n == 8} { /sys/servers/input.mousebutton 0 true }
    if {$click && $n == 10} { /sys/servers/input.mousebutton 0 false }
    if {$click && $n == 13} { /sys/servers/input.mousebutton 0 true }
    if {$click && $n == 15} { /sys/servers/input.mousemove 0.3125 0.6 }
    if {$click && $n == 17} { /sys/servers/input.mousebutton 0 false }
    if {$frames >= 0 && $n >= $frames} {
        if {$shot ne ""} { $::gfx.screenshot $shot }
        /observer.stop
    }
}

new hxrenderhandler /observer
/observer.setgrid false
/observer.setheartbeatfunc beat
/observer.start

puts "gui demo: $n frames, status \"$demo::statusText\""
exit 0
