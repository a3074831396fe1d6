# The room's procedures: the pieces the scene is made of, the procedures
# the avatars call, and the teacher's GUI commands.

proc ew_need {class path} {
    if {![exists $path]} { new $class $path }
}

# A coloured, scaled box at PATH (relative paths are below the current
# object): the demo worlds' piece with the shipped box.
source [/sys/servers/file2.manglepath home:demos/world.tcl]
proc ew_piece {path rgb x y z sx sy sz} {
    demo_piece $path home:props/box.obj $rgb $x $y $z $sx $sy $sz
}

# A directional light turned RX RY degrees.
proc ew_light {path rx ry} {
    if {[exists $path]} return
    new n3dnode $path
    $path.rxyz $rx $ry 0
    new nlightnode $path/light
    $path/light.settype directional
    $path/light.setcolor 1.0 0.95 0.85 1
    $path/light.setambient 0.45 0.45 0.5 1
}

# ---- what the avatars call -----------------------------------------------------
# Footsteps sound through the avatar's own sound nodes; these count them,
# and the reward plays the chime.
namespace eval ew {
    variable steps
    array set steps {student 0 teacher 0}
    variable rewards 0
}
proc student_left {} { incr ::ew::steps(student) }
proc student_right {} { incr ::ew::steps(student) }
proc student_stop {} {}
proc teacher_left {} { incr ::ew::steps(teacher) }
proc teacher_right {} { incr ::ew::steps(teacher) }
proc teacher_stop {} {}
proc playRewardSound {} {
    incr ::ew::rewards
    if {[exists /usr/local/scene/sounds/reward/snd]} { /usr/local/scene/sounds/reward/snd.start }
}

# ---- the teacher's buttons and menus ---------------------------------------------
proc ew::teacher {command args} {
    if {[exists /sys/ew/avteacher]} { /sys/ew/avteacher.$command {*}$args }
}
# A button's callback: the command on release.
proc ew::button {command pressed} {
    if {!$pressed} { uplevel #0 $command }
}
# A popup menu's entry: the command, then the menu is forgotten.
proc ew::menu {args} {
    ew::teacher {*}$args
    ew::teacher endmenu
}
proc ew::camera_height {value pressed released} {
    /sys/handlers/input.setcamheight $value
}
proc ew::toggle_camera {} {
    variable free
    if {![info exists free]} { set free 1 }
    set free [expr {!$free}]
    /sys/handlers/input.setcamfree $free
    # Looking out of the head, the avatar's own body would fill the view
    # (its feet's sounds stay on).
    foreach part {body nose} {
        if {[exists /usr/share/scene/avatar/feet/$part]} { /usr/share/scene/avatar/feet/$part.setactive $free }
    }
}

# An avatar's model under the current object: body, nose, and the footstep
# sounds left/snd and right/snd from sounds:echowalk/STEP_left.wav ...
proc ew_avatar_model {rgb step} {
    if {[exists body]} return
    ew_piece body $rgb 0 2.6 0 1.5 5.2 1
    ew_piece nose $rgb 0 4.6 -0.7 0.4 0.4 0.6
    foreach side {left right} x {-0.4 0.4} {
        new n3dnode $side
        $side.tx $x
        new nsoundnode $side/snd
        $side/snd.setfile sounds:echowalk/${step}_$side.wav
        $side/snd.setvolume 0.7
    }
}
