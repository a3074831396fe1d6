# Recall Atoll: an island in open water with distant cues, four targets in
# the middle of its quadrants, a flag, a compass over the chair and the
# prompt.  go.tcl sources this file; the research-world launcher then runs
# target<N>.tcl, target<N>model.tcl and target<N>flag.tcl as the trial's
# mode asks (the meshes and the collision maps come from tarveldemo).
#
#   atoll::build            the scene, the quadrants, the compass, the prompt
#   atoll::trial_times      the train and probe times of the research team
#   atoll::target N         /usr/local/scene/target at target N, and the
#                           region that tells the data server when the chair
#                           is on it
#   atoll::target_model N   the target's pad, to be seen
#   atoll::flag N           the flag three feet beyond the target, seen from
#                           the island's centre (where the chair starts and
#                           the launcher turns it toward the target)
#   atoll::clear            what build and the targets made (clear.tcl)
#
# Quadrants: 1 north-east (x > 0, z < 0), 2 north-west, 3 south-west,
# 4 south-east.  The data server (class Tarvel_Memory_Data) hears of the
# quadrant the chair enters and of the target; under another data server
# (Rollway's) the world is an island to drive around.
namespace eval atoll {
    variable targets {1 {14 -14} 2 {-14 -14} 3 {-14 14} 4 {14 14}}
    variable targetRadius 3.0
    variable flagOffset 3.0
    variable compassHeight 4.5
    variable prompt "Find the target.  Drive when you are ready."
}

proc atoll::research {} {
    expr {[exists /sys/servers/data] && [/sys/servers/data.isa Tarvel_Memory_Data]}
}

proc atoll::place {n} {
    variable targets
    if {![dict exists $targets $n]} {
        return -code error "Recall Atoll has the targets 1 to 4, not '$n'"
    }
    return [dict get $targets $n]
}

proc atoll::build {} {
    /sys/servers/gfx.setclearcolor 0.62 0.80 0.95 1
    rollway::build_world {
        water {0.15 0.35 0.60}
        sand  {0.85 0.78 0.55}
        grass {0.35 0.60 0.25}
        tower {0.92 0.92 0.88}
        rock  {0.45 0.43 0.42}
        hut   {0.55 0.35 0.20}
        palms {0.20 0.50 0.15}
    }
    # One box per quadrant around the island's centre.
    foreach {q bounds} {1 {0 60 0 60} 2 {60 0 0 60} 3 {60 0 60 0} 4 {0 60 60 0}} {
        set node /usr/local/scene/world/quadrants/q$q
        new hxproximity $node
        $node.setmode aabb
        $node.setbounds2d {*}$bounds
        $node.setcallback "atoll::quadrant $q"
    }
    atoll::compass
    atoll::show_prompt
}

# The trial's times from the research-world start-up (the data server's
# own defaults otherwise).
proc atoll::trial_times {} {
    if {![atoll::research]} {return}
    if {[info exists ::tarvel::train_seconds]} {/sys/servers/data.settraintime $::tarvel::train_seconds}
    if {[info exists ::tarvel::probe_seconds]} {/sys/servers/data.setprobetime $::tarvel::probe_seconds}
}

proc atoll::quadrant {q what} {
    if {$what eq "enter" && [atoll::research]} {/sys/servers/data.setquadrant $q}
}

proc atoll::on_target {what} {
    if {[atoll::research]} {/sys/servers/data.setontarget [expr {$what eq "enter"}]}
}

proc atoll::target {n} {
    variable targetRadius
    lassign [atoll::place $n] x z
    new n3dnode /usr/local/scene/target
    /usr/local/scene/target.txyz $x 0 $z
    new hxproximity /usr/local/scene/target/region
    /usr/local/scene/target/region.setradius $targetRadius
    /usr/local/scene/target/region.setcallback atoll::on_target
    if {[atoll::research]} {/sys/servers/data.setwaypt $x $z}
}

proc atoll::target_model {n} {
    lassign [atoll::place $n] x z
    atoll::part pad $x 0 $z {0.95 0.85 0.15}
}

proc atoll::flag {n} {
    variable flagOffset
    lassign [atoll::place $n] x z
    # On the line from the centre through the target: the flag marks the
    # way, and its pole never stands between the chair and the target.
    set scale [expr {1.0 + $flagOffset / hypot($x, $z)}]
    set x [expr {$x * $scale}]
    set z [expr {$z * $scale}]
    atoll::part pole $x 0 $z {0.85 0.85 0.85}
    atoll::part cloth $x 0 $z {0.85 0.10 0.10}
}

# A mesh of the world's folder at (x, y, z) under /usr/local/scene/world.
proc atoll::part {name x y z rgb} {
    set node /usr/local/scene/world/$name
    new n3dnode $node
    $node.txyz $x $y $z
    new nshadernode $node/shader
    $node/shader.setdiffuse {*}$rgb 1.0
    $node/shader.setambient {*}$rgb 1.0
    new nmeshnode $node/mesh
    $node/mesh.setfilename [file join [pwd] meshes $name.obj]
}

# The compass above the chair points toward the target once the data
# server switches it on: its needle follows /sys/var/tmp_head.
proc atoll::compass {} {
    variable compassHeight
    if {![exists /usr/share/scene/avmodel]} {return}
    set c /usr/share/scene/avmodel/compass
    new n3dnode $c
    $c.ty $compassHeight
    $c.setactive false
    new n3dnode $c/needle
    new nshadernode $c/needle/shader
    $c/needle/shader.setdiffuse 0.9 0.1 0.1 1.0
    $c/needle/shader.setambient 0.9 0.1 0.1 1.0
    new nmeshnode $c/needle/mesh
    $c/needle/mesh.setfilename [file join [pwd] meshes needle.obj]
    atoll::compass_beat
}

proc atoll::compass_beat {} {
    variable compassAfter
    set needle /usr/share/scene/avmodel/compass/needle
    if {![exists $needle]} {return}
    if {[exists /sys/var/tmp_head]} {
        $needle.ry [expr {[/sys/var/tmp_head.getf] - 180.0}]
    }
    set compassAfter [after 50 atoll::compass_beat]
}

proc atoll::show_prompt {} {
    variable prompt
    if {![exists /sys/servers/gui]} {return}
    set w [/sys/servers/gui.createwidget null gui_prompt hxwwindow]
    $w.setsize 1.3 0.2
    $w.setcolor 0.05 0.1 0.3 0.75
    /usr/share/gui/gui_prompt.tx -0.65
    /usr/share/gui/gui_prompt.ty 0.8
    set l [/sys/servers/gui.createwidget gui_prompt text hxwlabel]
    $l.settext $prompt
    $l.setsize 0.07
    $l.setcolor 1 1 1
    /usr/share/gui/gui_prompt/text.tx 0.65
    /usr/share/gui/gui_prompt/text.ty -0.07
    $l.show
    $w.show
}

proc atoll::clear {} {
    variable compassAfter
    if {[info exists compassAfter]} {after cancel $compassAfter; unset compassAfter}
    foreach path {/usr/share/scene/avmodel/compass /usr/local/scene/target /usr/share/gui/gui_prompt /observer} {
        if {[exists $path]} {delete $path}
    }
}
