# The engine's scene demo: a textured floor, a turning cube, a pyramid and
# a ring of pillars (links to one model), lit by a sun and a lamp, seen
# through the camera at /usr/share/scene/camera.
#
#   hxsh demos/scene.tcl                the window; Esc or closing it quits,
#                                       the arrow keys turn and move the camera
#   hxsh demos/scene.tcl -frames 100    stop after 100 frames
#   hxsh demos/scene.tcl -shot FILE     a screenshot (BMP) of the last frame
#
# With HX_GFX=null nothing is drawn and the demo stops after 60 frames
# unless -frames says otherwise.  A caller that sets the global
# demo_build_only before sourcing this file gets the scene and an open
# display, and no loop (the benchmarks do that).

set here [file dirname [file normalize [info script]]]
source [file join $here scene maketexture.tcl]

source [/sys/servers/file2.manglepath home:scripts/options.tcl]
opt::parse scene "hxsh demos/scene.tcl" {
    {-frames {int 0 ""} -1 N "stop after N frames"}
    {-shot text "" FILE "a screenshot (BMP) of the last frame"}
} $argv

# ---- servers and window ----------------------------------------------------
source [file join $here window.tcl]

/sys/servers/file2.setassign demo [file join $here scene]
set gfx /sys/servers/gfx
demo_window "scene demo" "velq scene demo" 0.55 0.7 0.9

set in /sys/servers/input
$in.map keyb0:esc.down quit
$in.map keyb0:left turn_left
$in.map keyb0:right turn_right
$in.map keyb0:up closer
$in.map keyb0:down farther
$in.map joy0:-x turn_left
$in.map joy0:+x turn_right

# ---- the floor texture (made by the build; made here when missing) ----------
set texture [/sys/servers/file2.manglepath demo:checker.bmp]
if {![file exists $texture]} {
    set texture [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] velq_checker_[pid].bmp]
    demo_write_checker $texture
}

# ---- models that links point at ---------------------------------------------
new n3dnode /usr/local/models
new n3dnode /usr/local/models/pillar
sel /usr/local/models/pillar
    new nshadernode shader
    shader.setdiffuse 0.85 0.85 0.8 1
    shader.setspecular 0.3 0.3 0.3 1
    shader.setshininess 20
    new n3dnode shaft
    shaft.sxyz 0.3 2.5 0.3
    shaft.ty 1.25
    new nmeshnode shaft/mesh
    shaft/mesh.setfilename demo:cube.obj
    new n3dnode cap
    cap.sxyz 0.6 0.4 0.6
    cap.ty 2.5
    new nmeshnode cap/mesh
    cap/mesh.setfilename demo:pyramid.obj
sel /

# ---- the scene ---------------------------------------------------------------
new n3dnode /usr/share/scene
sel /usr/share/scene
    new n3dnode camera

    new n3dnode sun
    sun.rxyz -55 30 0
    new nlightnode sun/light
    sun/light.settype directional
    sun/light.setcolor 1.0 0.95 0.85 1
    sun/light.setambient 0.25 0.25 0.3 1

    new n3dnode lamp
    lamp.txyz -3 2 2
    new nlightnode lamp/light
    lamp/light.settype point
    lamp/light.setcolor 0.6 0.5 0.3 1
    lamp/light.setattenuation 1 0.2 0.05

    new n3dnode floor
    new nshadernode floor/shader
    floor/shader.setdiffuse 1 1 1 1
    new ntexarraynode floor/tex
    floor/tex.settexture 0 $texture
    new nmeshnode floor/mesh
    floor/mesh.setfilename demo:floor.obj

    new n3dnode cube
    cube.ty 0.75
    cube.sxyz 1.5 1.5 1.5
    new nshadernode cube/shader
    cube/shader.setdiffuse 0.9 0.25 0.2 1
    cube/shader.setspecular 0.5 0.5 0.5 1
    cube/shader.setshininess 40
    new ntexarraynode cube/tex
    cube/tex.settexture 0 $texture
    new nmeshnode cube/mesh
    cube/mesh.setfilename demo:cube.obj

    new n3dnode pyramid
    pyramid.txyz 2.5 0 -1.5
    pyramid.sxyz 1.5 1.5 1.5
    new nshadernode pyramid/shader
    pyramid/shader.setdiffuse 0.3 0.6 0.9 1
    new nmeshnode pyramid/mesh
    pyramid/mesh.setfilename demo:pyramid.obj

    # Eight pillars in a ring, all one model.
    for {set i 0} {$i < 8} {incr i} {
        set a [expr {$i * 3.14159265 / 4.0}]
        new n3dnode pillars/p$i
        pillars/p$i.txyz [expr {6.0 * cos($a)}] 0 [expr {6.0 * sin($a)}]
        new nlinknode pillars/p$i/model
        pillars/p$i/model.settarget /usr/local/models/pillar
    }
sel /

# ---- the loop ------------------------------------------------------------------
set yaw 22.5
set dist 9.0
proc place_camera {} {
    global yaw dist
    set r [expr {$yaw * 3.14159265 / 180.0}]
    /usr/share/scene/camera.txyz [expr {$dist * sin($r)}] 3.0 [expr {$dist * cos($r)}]
    /usr/share/scene/camera.lookat 0 0.6 0
}

place_camera
if {[info exists demo_build_only]} return

set t0 [clock milliseconds]
set n 0
while {$frames < 0 || $n < $frames} {
    set t [expr {([clock milliseconds] - $t0) / 1000.0}]
    /usr/share/scene/cube.ry [expr {fmod($t * 40.0, 360.0)}]
    /usr/share/scene/pyramid.ty [expr {0.25 + 0.25 * sin($t * 2.0)}]
    place_camera
    if {![/sys/servers/sgraph2.renderframe /usr/share/scene /usr/share/scene/camera]} {
        break
    }
    $in.trigger 0
    $in.runscripts
    $in.flushevents
    if {[$in.getbutton quit]} break
    if {[$in.getbutton turn_left]} { set yaw [expr {$yaw - 1.5}] }
    if {[$in.getbutton turn_right]} { set yaw [expr {$yaw + 1.5}] }
    if {[$in.getbutton closer] && $dist > 3.0} { set dist [expr {$dist - 0.1}] }
    if {[$in.getbutton farther] && $dist < 20.0} { set dist [expr {$dist + 0.1}] }
    update
    after 10
    incr n
}

if {$shot ne ""} {
    if {![$gfx.screenshot $shot]} {
        puts stderr "scene demo: could not write $shot"
        exit 1
    }
}
$gfx.closedisplay
puts "scene demo: $n frames"
exit 0
