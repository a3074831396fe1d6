# Showroom demo: three small scenes shown by Showroom's render handler,
# switched by key.
#
#   hxsh demos/showroom.tcl                 a window; the keys:
#       1, 2, 3     the gallery, the garden, the street
#       space       the next scene
#       backspace   back to the scene shown before
#       esc         quit (as does closing the window)
#   hxsh demos/showroom.tcl -frames N       stop after N frames
#   hxsh demos/showroom.tcl -keys {2@10 space@20}
#                                           press keys at those frames
#   hxsh demos/showroom.tcl -shot FILE      a screenshot (BMP) of the last frame
#
# With HX_GFX=null nothing is drawn and the demo stops after 60 frames
# unless -frames says otherwise.  The demo prints "showroom: showing NAME"
# for every scene it asks for, and "showroom: N frames" at the end.
#
# The scenes live under /usr/scenes, each with its own "camera"; the
# handler at /observer shows one at a time (setscene).  The keys are input
# mappings whose script lines the loop runs: a key goes from the window to
# the input server, is seen by the 10 ms tick, and its line runs on the
# main thread before the next frame.

set here [file dirname [file normalize [info script]]]

source [/sys/servers/file2.manglepath home:scripts/options.tcl]
opt::parse showroom "hxsh demos/showroom.tcl" {
    {-frames {int 0 ""} -1 N "stop after N frames"}
    {-keys keys {} {{KEY@F ...}} "keys pressed at frames"}
    {-shot text "" FILE "a screenshot (BMP) of the last frame"}
} $argv

# ---- servers and window ----------------------------------------------------
source [file join $here window.tcl]
need hxinputhandler /sys/handlers/input

/sys/servers/file2.setassign showroom [file join $here showroom]
set gfx /sys/servers/gfx
demo_window "showroom" "Showroom" 0.6 0.75 0.95

# ---- scenes --------------------------------------------------------------------
# A piece: a 3-D node at PATH with a shader of colour RGB and a mesh, placed
# by x z, scaled by sx sy sz and turned by ry degrees.
proc piece {path mesh rgb x y z sx sy sz {ry 0}} {
    new n3dnode $path
    $path.txyz $x $y $z
    $path.sxyz $sx $sy $sz
    $path.ry $ry
    new nshadernode $path/shader
    $path/shader.setdiffuse {*}$rgb 1
    new nmeshnode $path/mesh
    $path/mesh.setfilename showroom:$mesh.obj
}

proc sun {scene rx ry} {
    new n3dnode $scene/sun
    $scene/sun.rxyz $rx $ry 0
    new nlightnode $scene/sun/light
    $scene/sun/light.settype directional
    $scene/sun/light.setcolor 1.0 0.95 0.85 1
    $scene/sun/light.setambient 0.3 0.3 0.35 1
}

proc camera {scene x y z lx ly lz} {
    new n3dnode $scene/camera
    $scene/camera.txyz $x $y $z
    $scene/camera.lookat $lx $ly $lz
}

# The gallery: a dark wooden floor, three plinths with exhibits; the middle
# one turns.
set s /usr/scenes/gallery
new n3dnode $s
sun $s -50 20
camera $s 0 3 9 0 1.2 0
piece $s/floor ground {0.45 0.25 0.12} 0 0 0 30 1 30
piece $s/wall box {0.85 0.82 0.75} 0 0 -6 16 5 0.3
foreach {name x} {left -3.5 middle 0 right 3.5} {
    piece $s/plinth_$name box {0.95 0.95 0.92} $x 0 0 1.2 1.2 1.2
}
piece $s/exhibit_left cone {0.2 0.4 0.9} -3.5 1.2 0 0.9 1.3 0.9
piece $s/exhibit_middle box {0.9 0.2 0.15} 0 1.2 0 0.8 0.8 0.8 30
piece $s/exhibit_right column {0.95 0.75 0.1} 3.5 1.2 0 0.6 1.1 0.6

# The garden: a lawn with rows of trees and a path.
set s /usr/scenes/garden
new n3dnode $s
sun $s -60 -30
camera $s 0 7 14 0 0 0
piece $s/lawn ground {0.25 0.6 0.2} 0 0 0 60 1 60
piece $s/path ground {0.75 0.68 0.5} 0 0.01 0 1.5 1 40
foreach x {-6 -3 3 6} {
    foreach z {-8 -4 0 4} {
        set t $s/tree_[expr {$x + 10}]_[expr {$z + 10}]
        piece $t column {0.45 0.3 0.15} $x 0 $z 0.35 1.2 0.35
        piece $t/crown cone {0.1 0.45 0.15} 0 1 0 6 2.2 6
    }
}

# The street: a road with a kerb each side, houses with roofs, and a car
# that drives along.
set s /usr/scenes/street
new n3dnode $s
sun $s -40 60
camera $s -9 5 9 0 0.5 0
piece $s/ground ground {0.55 0.55 0.52} 0 0 0 60 1 60
piece $s/road ground {0.2 0.2 0.22} 0 0.01 0 60 1 6
piece $s/kerb_near box {0.7 0.7 0.68} 0 0 3.1 60 0.15 0.2
piece $s/kerb_far box {0.7 0.7 0.68} 0 0 -3.1 60 0.15 0.2
set hx -9
foreach rgb {{0.85 0.6 0.4} {0.9 0.85 0.6} {0.6 0.7 0.85} {0.8 0.45 0.4}} {
    piece $s/house_$hx box $rgb $hx 0 -7 4 3 4
    piece $s/house_$hx/roof roof {0.55 0.2 0.15} 0 1 0 1.42 0.6 1.42 45
    incr hx 6
}
piece $s/car box {0.1 0.35 0.8} 0 0 1.3 2.2 0.9 1.1

# ---- switching ---------------------------------------------------------------
# The handler shows /usr/scene until its first switch; that scene must exist
# when the loop starts (it is told that rendering begins and ends).
new n3dnode /usr/scene
new n3dnode /usr/scene/camera
new srrenderhandler /observer
set ::order {gallery garden street}
set ::titles {gallery "the gallery" garden "the garden" street "the street"}
set ::current ""
set ::previous ""

proc showroom_show {name} {
    if {$name eq $::current} return
    set ::previous $::current
    set ::current $name
    /observer.setscene /usr/scenes/$name
    /sys/servers/gfx.settitle "Showroom: [dict get $::titles $name] (1, 2, 3, space, backspace; esc quits)"
    puts "showroom: showing $name"
}
proc showroom_next {} {
    set i [lsearch $::order $::current]
    showroom_show [lindex $::order [expr {($i + 1) % [llength $::order]}]]
}
proc showroom_back {} {
    if {$::previous ne ""} { showroom_show $::previous }
}

set in /sys/servers/input
$in.map keyb0:1.down "script:showroom_show gallery"
$in.map keyb0:2.down "script:showroom_show garden"
$in.map keyb0:3.down "script:showroom_show street"
$in.map keyb0:space.down "script:showroom_next"
$in.map keyb0:back.down "script:showroom_back"
$in.map keyb0:esc.down "script:/observer.stop"

# ---- every iteration: animation, scripted keys, the end ----------------------
demo_keys $keys

proc showroom_beat {t} {
    demo_beat
    /usr/scenes/gallery/exhibit_middle.ry [expr {fmod($t * 40.0, 360.0)}]
    /usr/scenes/street/car.tx [expr {fmod($t * 5.0, 40.0) - 20.0}]
    demo_last_beat showroom
}

showroom_show gallery
/observer.setheartbeatfunc showroom_beat
/observer.start
puts "showroom: [expr {$::beats - 1}] frames"
exit 0
