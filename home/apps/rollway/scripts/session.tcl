# A Rollway session without the main program (the engine shell, tests,
# demos): what the main program does around a world, in its order.
#
#   rollway::login USER
#       the data server (/sys/servers/data, class rwdata) and the landmark
#       records (/sys/servers/landmarks) for the user; the skill level comes
#       from the user's profile.  Session logs left unfinished in data: are
#       closed as interrupted when the data server is made (and said).  Without a login nothing is logged.  A user
#       without a folder in users: is refused (an error); "guest", in any
#       case, needs none.
#   rollway::start_world WORLD ?AVATAR? ?COLOUR? ?GENDER?
#       the skill level, the avatar model (avatars:AVATAR/avatar.tcl) in its
#       colour, the world's folder and "meshes" assign, the world's go.tcl
#       (which makes /observer); back in home: afterwards.  The session log
#       starts and the landmark records take the world.
#   rollway::end_world WORLD
#       closes the display, saves the landmark records and the profile, ends
#       the session log, runs scripts:clear.tcl and the world's clear.tcl.
#       Its result lists what could not be saved ("landmarks", "profile"),
#       each also reported on stderr; empty when everything was saved.
# Then "/observer.start" between the two runs the session.
#
# Online (a simulation server; code/servers/simserver), around the same
# steps:
#   rollway::go_online HOST:PORT USER PASSWORD
#       makes the network session /sys/network (scripts:netsetup.tcl),
#       connects to the server and logs USER in, making the server's
#       account when it has none; an error saying why when that fails.
#   rollway::join_network WORLD ?AVATAR? ?COLOUR? ?GENDER?
#       after start_world: the world's other users become guests and the
#       chair is placed where none of them stands.
#   rollway::leave_network     after the world's loop: leaves the world.
#   rollway::go_offline        logs out and closes the connection.
#
# World and avatar names become folder names: each must be one name (no
# "/", "\", no leading ".").

proc rollway::is_name {name} {
    return [expr {$name ne "" && ![string match .* $name] && [string first / $name] < 0
                  && [string first \\ $name] < 0}]
}

proc rollway::login {user} {
    if {![rollway::is_name $user]} {return -code error "not a user name: $user"}
    if {[string tolower $user] ne "guest"
        && ![file isdirectory [/sys/servers/file2.manglepath users:$user]]} {
        return -code error "no such user: $user (no folder [/sys/servers/file2.manglepath users:$user])"
    }
    if {![exists /sys/servers/data]} {
        new rwdata /sys/servers/data
        # Logs an earlier session left unfinished (a crash, a kill) are
        # closed as interrupted, and said once.
        set told [/sys/servers/data.closeinterruptedlogs]
        if {$told ne ""} {puts $told}
    }
    if {![/sys/servers/data.setuser $user]} {return -code error "not a user name: $user"}
    /sys/servers/data.loadprofile
    if {![exists /sys/servers/landmarks]} {new rwlandmarkrecords /sys/servers/landmarks}
    /sys/servers/landmarks.setuser $user
}

proc rollway::start_world {world {avatar chair} {colour Red} {gender male}} {
    set fs /sys/servers/file2
    foreach n [list $world $avatar] {
        if {![rollway::is_name $n]} {return -code error "not a world or avatar name: $n"}
    }
    if {[rollway::has_data] && [/sys/servers/data.getlevel] >= 1} {
        set skill::level [/sys/servers/data.getlevel]
    }
    skill::set_level $skill::level false
    if {[rollway::has_data]} {
        /sys/servers/data.setworld $world
        /sys/servers/data.startlog
    }
    if {[exists /sys/servers/landmarks]} {/sys/servers/landmarks.setworld $world}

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
    if {[rollway::has_data]} {rollway::name_label [/sys/servers/data.getuser] $colour}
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
    set failed {}
    if {[exists /sys/servers/landmarks] && ![/sys/servers/landmarks.save]} {
        lappend failed landmarks
        puts stderr "Rollway: the landmark records of [/sys/servers/landmarks.getuser] could not be saved"
    }
    if {[rollway::has_data]} {
        # The profile first: the log ends with a copy of it.
        if {![/sys/servers/data.saveprofile]} {
            lappend failed profile
            puts stderr "Rollway: the profile of [/sys/servers/data.getuser] could not be saved"
        }
        /sys/servers/data.endlog
    }
    uplevel #0 [list source [/sys/servers/file2.manglepath scripts:clear.tcl]]
    set own [/sys/servers/file2.manglepath worlds:$world/clear.tcl]
    if {[rollway::is_name $world] && [file exists $own]} {
        uplevel #0 [list source $own]
    }
    return $failed
}

proc rollway::go_online {server user password} {
    if {![regexp {^(.+):([0-9]+)$} $server -> host port]} {
        return -code error "the server is HOST:PORT: $server"
    }
    if {![exists /sys/network]} {
        uplevel #0 [list source [/sys/servers/file2.manglepath scripts:netsetup.tcl]]
    }
    if {![exists /sys/network]} {return -code error "this build has no network client"}
    /sys/network.setsimaddress $server
    net::setctrladdress $host $port
    set r [net::connect]
    if {$r ne "0"} {return -code error "cannot connect to $server: $r"}
    set r [net::login $user $password]
    if {$r eq "2"} {
        set made [net::createuser $user $password]
        if {$made ne "0"} {return -code error "the server made no account for $user: $made"}
        set r [net::login $user $password]
    }
    if {$r ne "0"} {return -code error "$user could not log in: [rollway::login_refusal $r]"}
    set ::network_started true
    return $::net::id
}

# The words of a login's answer (net::login): the code's words in the
# server's protocol, or the answer itself when it carries its reason.
proc rollway::login_refusal {answer} {
    switch -- $answer {
        1 {return "timed out"}
        2 {return "no such user"}
        3 {return "name in use (the password does not match)"}
        4 {return "already logged in"}
        9 {return "cancelled"}
        default {return $answer}
    }
}

proc rollway::join_network {world {avatar chair} {colour Red} {gender male}} {
    set r [net::setJoinVars $world $avatar $colour $gender]
    if {$r ne "0"} {return -code error "the server refused the world $world: $r"}
    /sys/network.start
    net::infoPositions
}

proc rollway::leave_network {} {
    return [net::leave]
}

proc rollway::go_offline {} {
    net::logout
    net::disconnect
    set ::network_started false
}
