# A Rollway session without the main program (the engine shell, tests,
# demos): what the main program does around a world, in its order.
#
#   rollway::start_world WORLD ?AVATAR? ?COLOUR? ?GENDER?
#       the skill level, the avatar model (avatars:AVATAR/avatar.tcl) in its
#       colour, the world's folder and "meshes" assign, the world's go.tcl
#       (which makes /observer); back in home: afterwards
#   rollway::end_world WORLD
#       closes the display, runs scripts:clear.tcl and the world's clear.tcl
# Then "/observer.start" between the two runs the session.
#
# World and avatar names become folder names: each must be one name (no
# "/", "\", no leading ".").

proc rollway::is_name {name} {
    return [expr {$name ne "" && ![string match .* $name] && [string first / $name] < 0
                  && [string first \\ $name] < 0}]
}

proc rollway::start_world {world {avatar chair} {colour Red} {gender male}} {
    set fs /sys/servers/file2
    foreach n [list $world $avatar] {
        if {![rollway::is_name $n]} {return -code error "not a world or avatar name: $n"}
    }
    skill::set_level $skill::level false

    if {[exists /usr/share/scene/avmodel]} {delete /usr/share/scene/avmodel}
    if {![$fs.changedir avatars:$avatar]} {
        return -code error "Error loading avatar \"$avatar\""
    }
    new n3dnode /usr/share/scene/avmodel
    sel /usr/share/scene/avmodel
    uplevel #0 [list source avatar.tcl]
    sel /
    new nenv /usr/share/scene/avmodel/gender
    /usr/share/scene/avmodel/gender.sets $gender
    new nenv /usr/share/scene/avmodel/color
    /usr/share/scene/avmodel/color.sets $colour
    sel /usr/share/scene/avmodel/matlib/dynamic_color
    set_diffuse_by_name $colour
    sel /
    new nenv /usr/share/scene/currentworld
    /usr/share/scene/currentworld.sets $world

    if {![$fs.changedir worlds:$world]} {
        $fs.changedir home:
        return -code error "Error loading world \"$world\""
    }
    $fs.setassign meshes [$fs.manglepath worlds:$world/meshes/]
    if {![file exists go.tcl]} {
        $fs.changedir home:
        return -code error "Error loading world \"$world\": Can't find \"go.tcl\""
    }
    uplevel #0 [list source go.tcl]
    $fs.changedir home:
}

proc rollway::end_world {world} {
    /sys/servers/gfx.closedisplay
    uplevel #0 [list source [/sys/servers/file2.manglepath scripts:clear.tcl]]
    set own [/sys/servers/file2.manglepath worlds:$world/clear.tcl]
    if {[rollway::is_name $world] && [file exists $own]} {
        uplevel #0 [list source $own]
    }
}
