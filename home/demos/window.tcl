# What the window demos start with: the servers they draw and read
# through, and an 800x600 window.
#
#   need CLASS PATH                  makes the object unless PATH is taken
#   demo_window NAME TITLE R G B     opens the window with that title and
#                                    clear colour (the demo's NAME starts
#                                    its error line); headless (HX_GFX=null),
#                                    a demo without -frames stops after 60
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
