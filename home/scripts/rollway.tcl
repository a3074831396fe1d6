# Rollway's world procedures: the chair's pivot, the camera, the chair's
# colour, and the helpers the worlds' scripts build with.
#
#   set_avatar_center OFFSET   the chair's pivot in feet along its length
#                              (-1.0 .. 1.0; -0.75 default: 0.75 ft behind
#                              the model's centre); chair, map and data server
#   reset_cam                  the camera back behind the chair, looking
#                              slightly down (the chair runs it when a
#                              look-up ends)
#   set_diffuse_by_name COLOUR the working object (a shader node) takes one
#                              of the chair colours: Red Orange Yellow Green
#                              Blue Violet
#   rollway::build_world PARTS  a world's scene under /usr/local/scene/world:
#                              PARTS is a list of {name {r g b}}; each part is
#                              the mesh meshes/NAME.obj of the world's folder
#   rollway::solid_parts NAMES  parts of build_world that are closed solids
#                              standing on the floor, or the floor itself:
#                              seen only from outside and above, their back
#                              faces are not drawn
#   rollway::occluders NAMES   parts of build_world drawn before the rest of
#                              the world (walls, large solids): what they hide
#                              of the floor is then never filled
#   rollway::make_chair X Z ?HEADING?
#                              the avatar nodes and the wheelchair /observer,
#                              placed at (X, 0, Z) facing HEADING degrees
#                              (0: north, -z; 90: east)
#   rollway::landmark NAME X Z  a landmark, when the landmark class exists;
#                              finding it shows a line at the top of the view
#   rollway::info_window       the info window at the top left of the view:
#                              user, world, session time, speed, level,
#                              score, landmarks found (the data server fills
#                              in the values while the chair drives)
#   rollway::connection_lost   says in the view that the server was lost
#                              and the other users are gone (net::lost runs
#                              it); rollway::hide_connection_lost, and every
#                              new info window, takes it away again
#   rollway::name_label USER COLOUR
#                              the chair model's name label (the model's
#                              labelnode/flip/label) shows USER in COLOUR
#   rollway::portal WORLD X Z TOX TOZ
#                              a glowing pad at (X, Z): driving onto it takes
#                              the chair to (TOX, TOZ) in WORLD ("same": this
#                              world)
#   rollway::prop NAME X Y Z W H D {r g b}
#                              a box of W x H x D ft centred at (X, Y, Z), a
#                              thing the selection tool (F10) can pick
#   rollway::autopilot         with ROLLWAY_AUTOPILOT="SECONDS ?LIN ANG?
#                              ?UNTIL?" in the environment a session drives
#                              itself (a demo without a person, tests): the
#                              roller stand-in rolls the chair at LIN ft/s
#                              and ANG degrees/s, and the session ends after
#                              SECONDS; online, UNTIL "met" ends it SECONDS
#                              after another user's chair was first seen,
#                              "left" once every chair seen has gone again
#                              (at most a minute waiting for either); it
#                              says whom it met; make_chair runs it
namespace eval rollway {
    variable center -0.75
    # The camera rig in the chair's frame: the look-at point above the
    # chair's pivot, the camera behind it on the look-at's z axis.
    variable lookHeight 4.0
    variable cameraDistance 7.0
    variable cameraTilt -15.0
    variable colours {
        red    {0.80 0.10 0.10}
        orange {0.95 0.50 0.10}
        yellow {0.95 0.85 0.15}
        green  {0.15 0.70 0.20}
        blue   {0.15 0.30 0.85}
        violet {0.55 0.20 0.75}
    }
}

proc set_avatar_center {offset} {
    if {![string is double -strict $offset] || $offset < -1.0 || $offset > 1.0} {
        return -code error "avatar center must be -1.0 .. 1.0 ft: $offset"
    }
    set rollway::center $offset
    rollway::apply_center
    return $offset
}

proc rollway::apply_center {} {
    variable center
    if {[exists /observer]} {/observer.setcenter $center}
    if {[exists /sys/servers/colmap]} {/sys/servers/colmap.setcenter $center}
    if {[exists /sys/servers/data] && [lsearch -exact [/sys/servers/data.getcmds] setavcenter] >= 0} {
        /sys/servers/data.setavcenter $center
    }
}

proc reset_cam {} {
    variable ::rollway::lookHeight
    variable ::rollway::cameraDistance
    variable ::rollway::cameraTilt
    if {![exists /usr/share/avatar/camera] || ![exists /usr/share/avatar/lookat]} {return}
    set a [expr {-$cameraTilt * acos(-1) / 180.0}]
    /usr/share/avatar/lookat.rxyz $cameraTilt 0 0
    /usr/share/avatar/lookat.txyz 0 $lookHeight 0
    /usr/share/avatar/camera.rxyz $cameraTilt 0 0
    /usr/share/avatar/camera.txyz 0 [expr {$lookHeight + $cameraDistance * sin($a)}] \
        [expr {$cameraDistance * cos($a)}]
}

proc set_diffuse_by_name {colour} {
    set key [string tolower $colour]
    if {![dict exists $rollway::colours $key]} {
        puts "Rollway: unknown colour '$colour', the chair stays grey"
        set rgb {0.6 0.6 0.6}
    } else {
        set rgb [dict get $rollway::colours $key]
    }
    .setdiffuse {*}$rgb 1.0
}

# F10 in the input mapping: the selection tool on (it stays on).
proc rollway::use_tools {} {
    if {[exists /observer]} {/observer.usetools}
}

# F6 in the input mapping: the collision map's drawing on or off.
proc rollway::toggle_colmap {} {
    if {[exists /sys/servers/colmap]} {/sys/servers/colmap.togglevisual}
}

proc rollway::build_world {parts} {
    if {![exists /usr/local/scene/world]} {new n3dnode /usr/local/scene/world}
    foreach {name rgb} $parts {
        set node /usr/local/scene/world/$name
        new n3dnode $node
        new nshadernode $node/shader
        $node/shader.setdiffuse {*}$rgb 1.0
        $node/shader.setambient {*}$rgb 1.0
        new nmeshnode $node/mesh
        $node/mesh.setfilename [file join [pwd] meshes $name.obj]
    }
}

# A back face of a closed solid, or of a floor seen from above, never
# shows; a software renderer spends a fifth of the yard's frame on them.
proc rollway::solid_parts {names} {
    foreach name $names {/usr/local/scene/world/$name/shader.setcullmode back}
}

# The parts that hide most of the floor go first: a software renderer then
# skips the floor behind them instead of filling it and painting over it.
proc rollway::occluders {names} {
    foreach name $names {/usr/local/scene/world/$name.setrenderpri -1}
}

proc rollway::make_chair {x z {heading 0}} {
    foreach path {/usr/share/avatar /usr/share/avatar/camera /usr/share/avatar/lookat} {
        if {![exists $path]} {new n3dnode $path}
    }
    reset_cam
    new rwavatar /observer
    /observer.setgrid false
    # Placing the node places the chair: the loop takes the node's place.
    /usr/share/avatar.rxyz 0 [expr {-$heading}] 0
    /usr/share/avatar.txyz $x 0 $z
    rollway::apply_center
    skill::apply
    rollway::autopilot
    if {![/sys/servers/gfx.opendisplay]} {
        return -code error "the display could not be opened"
    }
}

proc rollway::autopilot {} {
    variable autopilot
    variable autopilotSeconds
    if {![info exists ::env(ROLLWAY_AUTOPILOT)]} {return}
    lassign [concat $::env(ROLLWAY_AUTOPILOT) 0 0] seconds lin ang
    set until [lindex $::env(ROLLWAY_AUTOPILOT) 3]
    foreach v [list $seconds $lin $ang] {
        if {![string is double -strict $v] || $until ni {"" met left}} {
            puts "Rollway: ROLLWAY_AUTOPILOT must be \"SECONDS ?LIN ANG? ?met|left?\": $::env(ROLLWAY_AUTOPILOT)"
            return
        }
    }
    if {$lin != 0 || $ang != 0} {
        if {![exists /sys/servers/roller]} {new rwroller /sys/servers/roller}
        /sys/servers/roller.setlinearvelocity $lin
        /sys/servers/roller.setangularvelocity $ang
    }
    set autopilotSeconds $seconds
    array unset autopilot
    array set autopilot [list until $until met {} firstMet -1]
    /observer.setheartbeatfunc rollway::autopilot_beat
    puts "Rollway: autopilot for $seconds seconds"
}

# The most a "met" or "left" autopilot waits for the other users.
set rollway::autopilotWait 60.0

proc rollway::autopilot_beat {t} {
    variable autopilot
    variable autopilotSeconds
    set until $autopilot(until)
    if {$until eq ""} {
        if {$t >= $autopilotSeconds} {/observer.stop}
        return
    }
    set here {}
    if {[exists /usr/local/scene/guests]} {
        foreach id [dir /usr/local/scene/guests] {
            if {[/usr/local/scene/guests/$id.getactive]} {lappend here $id}
        }
    }
    foreach id $here {
        if {$id ni $autopilot(met)} {
            lappend autopilot(met) $id
            puts "Rollway: autopilot met [/sys/network.getguestname $id]"
            if {$autopilot(firstMet) < 0} {set autopilot(firstMet) $t}
        }
    }
    set met [expr {$autopilot(firstMet) >= 0}]
    if {($until eq "met" && $met && $t >= $autopilot(firstMet) + $autopilotSeconds)
        || ($until eq "left" && $met && $here eq {} && $t >= $autopilotSeconds)} {
        puts "Rollway: autopilot ends: $until"
        /observer.stop
    } elseif {$t >= $autopilotSeconds + $rollway::autopilotWait} {
        puts "Rollway: autopilot ends: nobody [expr {$met ? {left} : {came}}]"
        /observer.stop
    }
}

proc rollway::landmark {name x z} {
    variable noLandmarks
    if {[info exists noLandmarks]} {return}
    # The landmark sits where its parent 3-D node is.
    set place /usr/local/scene/world/landmarks/$name
    if {[catch {new rwlandmark $place/lm} node]} {
        # No landmark class in this build: worlds go without landmarks.
        set noLandmarks 1
        return
    }
    $place.txyz $x 0 $z
    $node.setlandmarkname $name
    $node.setcallback [list rollway::found $name]
}

# Whether a Rollway data server (a logged-in user) is there.
proc rollway::has_data {} {
    return [expr {[exists /sys/servers/data] && [/sys/servers/data.isa rwdata]}]
}

# ---- the info window -----------------------------------------------------------
# The data server writes the values into the labels
# /usr/share/gui/infowindow/lbl_<row>/lbl_data/widget; the row's own label
# is its caption.  The world and user rows are set here (the data server
# sets them when the user or the world changes, which is before a world's
# scripts make the window) and by the data server on a portal.
proc rollway::info_window {} {
    if {![rollway::server hxguisrv /sys/servers/gui]} {return}
    set gui /sys/servers/gui
    set root /usr/share/gui/infowindow
    if {![exists $root/widget]} {
        set w [$gui.createwidget null infowindow hxwwindow]
        $w.setsize 0.68 0.5
        $w.setcolor 0.05 0.08 0.2 0.7
        $root.tx -0.99
        $root.ty 0.99
        set y -0.04
        foreach {row caption} {
            user User: world World: time Time: speed Speed: level Level: score Score: landmarks Landmarks:
        } {
            set l [$gui.createwidget infowindow lbl_$row hxwlabel]
            $l.settext $caption
            $l.setsize 0.045
            $l.setcentered false
            $l.setcolor 0.75 0.8 0.95
            $root/lbl_$row.tx 0.02
            $root/lbl_$row.ty $y
            set d [$gui.createwidget infowindow/lbl_$row lbl_data hxwlabel]
            $d.setsize 0.045
            $d.setcentered false
            $d.setcolor 1 1 1
            $root/lbl_$row/lbl_data.tx 0.25
            set y [expr {$y - 0.065}]
        }
        # A found landmark is announced at the top of the view.
        set m [$gui.createwidget null foundlandmark hxwlabel]
        $m.setsize 0.07
        $m.setcolor 1 0.85 0.3
        /usr/share/gui/foundlandmark.tx 0.35
        /usr/share/gui/foundlandmark.ty 0.92
    }
    $root/widget.showall
    /usr/share/gui/foundlandmark/widget.hide
    # A portal keeps the notice of a lost server; a new session has none.
    if {!([info exists ::net::lostconnection] && $::net::lostconnection)} {rollway::hide_connection_lost}
    if {[rollway::has_data]} {
        $root/lbl_user/lbl_data/widget.settext [/sys/servers/data.getuser]
        $root/lbl_world/lbl_data/widget.settext [/sys/servers/data.getworld]
    } elseif {[exists /usr/share/scene/currentworld]} {
        $root/lbl_world/lbl_data/widget.settext [/usr/share/scene/currentworld.gets]
    }
}

# A landmark's script line: the driver sees what was found for a few
# seconds.
proc rollway::found {name} {
    variable foundTimer
    set m /usr/share/gui/foundlandmark/widget
    if {![exists $m]} {return}
    set text "Landmark found: $name"
    if {![exists /sys/servers/landmarks]} {catch {new rwlandmarkrecords /sys/servers/landmarks}}
    if {[exists /sys/servers/landmarks]} {
        append text "  ([/sys/servers/landmarks.getnumfound] / [/sys/servers/landmarks.getnumlandmarks])"
    }
    $m.settext $text
    $m.show
    if {[info exists foundTimer]} {after cancel $foundTimer}
    set foundTimer [after 4000 [list rollway::hide_found]]
}

proc rollway::hide_found {} {
    if {[exists /usr/share/gui/foundlandmark/widget]} {/usr/share/gui/foundlandmark/widget.hide}
}

# The server was lost while driving online (net::lost): the view says so
# until the session ends, under where found landmarks are announced.
proc rollway::connection_lost {} {
    if {![rollway::server hxguisrv /sys/servers/gui]} {return}
    set label /usr/share/gui/connectionlost/widget
    if {![exists $label]} {
        set l [/sys/servers/gui.createwidget null connectionlost hxwlabel]
        $l.setsize 0.055
        $l.setcolor 1 0.35 0.3
        /usr/share/gui/connectionlost.tx 0.1
        /usr/share/gui/connectionlost.ty 0.84
    }
    $label.settext "Connection to the server lost: the other users are gone."
    $label.show
}

proc rollway::hide_connection_lost {} {
    if {[exists /usr/share/gui/connectionlost/widget]} {/usr/share/gui/connectionlost/widget.hide}
}

# The chair model's name label, as the main program sets it.
proc rollway::name_label {user colour} {
    set label /usr/share/scene/avmodel/labelnode/flip/label
    if {![exists $label]} {return}
    set key [string tolower $colour]
    set rgb {1 1 1}
    if {[dict exists $rollway::colours $key]} {set rgb [dict get $rollway::colours $key]}
    $label.setcolor {*}$rgb
    $label.settext $user
    $label.show
}

proc rollway::box {node w h d rgb} {
    new n3dnode $node
    $node.sxyz $w $h $d
    new nshadernode $node/shader
    $node/shader.setdiffuse {*}$rgb 1.0
    $node/shader.setambient {*}$rgb 1.0
    $node/shader.setcullmode back  ;# a closed box
    new nmeshnode $node/mesh
    $node/mesh.setfilename [/sys/servers/file2.manglepath home:props/box.obj]
}

proc rollway::prop {name x y z w h d rgb} {
    set node /usr/local/scene/world/props/$name
    rollway::box $node $w $h $d $rgb
    $node.txyz $x $y $z
}

proc rollway::portal {world x z toX toZ} {
    set place /usr/local/scene/world/portals/$world
    new n3dnode $place
    $place.txyz $x 0 $z
    rollway::box $place/pad 3 0.06 3 {0.35 0.75 1.0}
    $place/pad.ty 0.03
    $place/pad/shader.setemissive 0.2 0.45 0.7 1.0
    # Entering the pad's circle arms the portal; the chair's frame loop
    # plays the fade and changes the world.
    if {[catch {new hxproximity $place/prox} node]} {return}
    $node.setradius 1.5
    $node.setcallback [list rollway::take_portal $world $toX $toZ]
}

proc rollway::take_portal {world x z event} {
    if {$event eq "enter" && [exists /observer]} {/observer.setportal $world $x $z}
}
