# What the window demos start with: the servers they draw and read
# through, and an 800x600 window.
#
#   need CLASS PATH                  makes the object unless PATH is taken
#   demo_window NAME TITLE R G B     opens the window with that title and
#                                    clear colour (the demo's NAME starts
#                                    its error line); headless (HX_GFX=null),
#                                    a demo without -frames stops after 60
#   demo_keys KEYS                   the keys a demo presses by itself
#                                    (-keys): KEY@F goes down at beat F and
#                                    up at F+1, KEY@F-G up at beat G
#   demo_beat                        first in the heartbeat: counts the beat
#                                    (global beats, from 1), presses and
#                                    releases the keys due; the beat
#   demo_last_beat NAME              last in the heartbeat: after the global
#                                    frames beats (unless -1) writes the
#                                    screenshot named by the global shot
#                                    (unless empty) and stops the main loop
#
# The caller sets the global frames (-1: until the window closes) first.

proc need {class path} {
    if {![exists $path]} { new $class $path }
}
need nglserver /sys/servers/gfx
need ninputserver /sys/servers/input
need nscenegraph2 /sys/servers/sgraph2
need nconserver /sys/servers/console

proc demo_window {name title r g b} {
    global frames
    set gfx /sys/servers/gfx
    $gfx.setdisplaymode dev(0)-type(win)-w(800)-h(600)-bpp(32)-zbuf(24)
    $gfx.settitle $title
    $gfx.setclearcolor $r $g $b 1.0
    if {![$gfx.opendisplay]} {
        puts stderr "$name: the display could not be opened"
        exit 1
    }
    if {[$gfx.getbackend] eq "null" && $frames < 0} { set frames 60 }
}

set ::beats 0
set ::presses {}

proc demo_keys {keys} {
    set ::presses {}
    foreach k $keys {
        lassign [split $k @] key span
        lassign [split $span -] from to
        if {$to eq ""} { set to [expr {$from + 1}] }
        lappend ::presses $key $from $to
    }
}

proc demo_beat {} {
    set n [incr ::beats]
    foreach {key from to} $::presses {
        if {$n == $from} { /sys/servers/input.keydown $key }
        if {$n == $to} { /sys/servers/input.keyup $key }
    }
    return $n
}

proc demo_last_beat {name} {
    if {$::frames >= 0 && $::beats > $::frames} {
        if {$::shot ne ""} {
            if {![/sys/servers/gfx.screenshot $::shot]} { puts stderr "$name: could not write $::shot" }
        }
        /observer.stop
    }
}
