# Rollway start-up: the servers, the shared procedures, the scene's fixed
# parts and the input mapping.  The main program runs this once when it
# starts; a world's "go.tcl" then makes the wheelchair at /observer.
#
# Keyboard (and joystick) buttons:
#   arrows or W A S D       drive (the joystick's stick drives as well)
#   space / joystick 2      look down, and up again ("togglelook")
#   page down / up, joy 4/5 look down / look up
#   tab / joystick 3        hold 1 to 2 seconds: main menu
#   esc / joystick 10       leave the world
#   right mouse drag        orbit the camera, middle drag pans, ctrl + drag
#                           dollies (o, p + drag, joystick 11, 12 and 6
#                           as well)
#   shift + drag, alt + drag, home
#                           move the chair freely, up and down, back to
#                           the floor (for world builders)
#   f6                      show or hide the collision map
#   f9                      collision-map editing on or off; f7 saves the
#                           map, f8 reloads it; the editor's buttons: left
#                           mouse button or j, k, l (set, clear, middle),
#                           1 2 3 + button move the map, 4 5 6 + button
#                           stretch it, c whole cells, = and - drawing
#                           height, r cursor to the view
#   f10                     the selection tool: left click selects, right
#                           click deselects or steps the mode
#   return                  chat: type a line, return sends it to the other
#                           users of the world

# ---- procedure libraries ---------------------------------------------------
source [/sys/servers/file2.manglepath scripts:library.tcl]
source [/sys/servers/file2.manglepath scripts:rollway.tcl]

# Whether a network session runs ("true" once the program is online); the
# chair's portal reads it.
if {![info exists ::network_started]} {set ::network_started false}

# ---- servers ---------------------------------------------------------------
proc rollway::server {class path} {
    if {![exists $path]} {
        if {[catch {new $class $path} msg]} {
            puts "Rollway: no $class at $path ($msg)"
            return 0
        }
    }
    return 1
}

# The main program makes the graphics server with the display mode of its
# global settings; alone (the engine shell) the world opens in a window.
if {![exists /sys/servers/gfx]} {
    rollway::server nglserver /sys/servers/gfx
    /sys/servers/gfx.setdisplaymode "dev(0)-type(win)-w(1024)-h(768)-bpp(32)-zbuf(24)"
}
/sys/servers/gfx.settitle "Rollway"
rollway::server nscenegraph2 /sys/servers/sgraph2
rollway::server ninputserver /sys/servers/input
rollway::server nconserver /sys/servers/console
# Sound: the main program runs scripts:audio.tcl itself when its global
# settings enable sound.
if {![info exists ::rollway::program]} {
    source [/sys/servers/file2.manglepath scripts:audio.tcl]
}
rollway::server rwcolmap /sys/servers/colmap
# The in-world GUI: the worlds' info window, the chair's name label.
rollway::server hxguisrv /sys/servers/gui
# The text chat between the users of a world (return opens its edit box).
# Its message window goes below the worlds' info window (top left, 0.5
# high) instead of over it.
if {[rollway::server rwchat /sys/servers/chat] && [exists /usr/share/gui/msgwindow]} {
    /usr/share/gui/msgwindow.ty 0.46
}

# ---- the scene's fixed parts -------------------------------------------------
# /usr/share/scene is what the frame draws: a light, the sounds, the chair
# model (avmodel, loaded per session) and a link to the world's own nodes
# under /usr/local/scene.
rollway::server n3dnode /usr/share/scene
rollway::server n3dnode /usr/local/scene
new nlinknode /usr/share/scene/world
/usr/share/scene/world.settarget /usr/local/scene

new n3dnode /usr/share/scene/sun
sel /usr/share/scene/sun
    .rxyz -50 30 0
    new nlightnode light
    sel light
        .settype directional
        .setcolor 0.9 0.9 0.85 1
        .setambient 0.5 0.5 0.55 1
    sel ..
sel /

# The selection tool's highlight: the selected node drawn as a wireframe.
if {![exists /usr/local/matlib/wireshader]} {
    new nshadernode /usr/local/matlib/wireshader
    /usr/local/matlib/wireshader.setfillmode wireframe
    /usr/local/matlib/wireshader.setlightenable false
    /usr/local/matlib/wireshader.setdiffuse 1.0 0.85 0.1 1.0
    /usr/local/matlib/wireshader.setemissive 1.0 0.85 0.1 1.0
}

# Collision sounds: the map starts a crash once per collision and switches
# the scrape on while the chair keeps rubbing; a guest's chair has its own.
proc rollway::sound {path file looping volume} {
    new nsoundnode $path
    $path.setfile $file
    $path.setlooping $looping
    $path.setambient true
    $path.setvolume $volume
}
foreach kind {headon glance corner} {
    rollway::sound /usr/share/scene/sounds/collision/crash/$kind/sound sounds:crash_$kind.wav false 1.0
    rollway::sound /usr/share/scene/sounds/collision/scrape/$kind/sound sounds:scrape.wav true 0.6
    # The scrape node itself is switched on and off.
    /usr/share/scene/sounds/collision/scrape/$kind.setactive false
    /usr/share/scene/sounds/collision/scrape/$kind/sound.start
}
rollway::sound /usr/share/scene/sounds/collision/crash/net/sound sounds:crash_headon.wav false 1.0
rollway::sound /usr/share/scene/sounds/portal/departure/sound sounds:portal.wav false 0.8
rollway::sound /usr/share/scene/sounds/portal/arrival/sound sounds:portal.wav false 0.8

# ---- input mapping -----------------------------------------------------------
set _in /sys/servers/input
foreach {input button} {
    keyb0:up.pressed        forward
    keyb0:w.pressed         forward
    keyb0:down.pressed      backward
    keyb0:s.pressed         backward
    keyb0:left.pressed      left
    keyb0:a.pressed         left
    keyb0:right.pressed     right
    keyb0:d.pressed         right
    keyb0:space.down        togglelook
    joy0:btn1.down          togglelook
    keyb0:pagedown.down     lookdown
    joy0:btn3.down          lookdown
    keyb0:pageup.down       lookup
    joy0:btn4.down          lookup
    keyb0:tab.down          menubtndown
    joy0:btn2.down          menubtndown
    keyb0:tab.up            menubtnup
    joy0:btn2.up            menubtnup
    keyb0:esc.down          shutdown
    joy0:btn9.down          shutdown
    keyb0:shift.pressed     move
    joy0:btn6.pressed       move
    keyb0:alt.pressed       move_up
    joy0:btn7.pressed       move_up
    keyb0:home.down         reset_y
    joy0:btn8.down          reset_y
    mouse0:btn1.pressed     orbit
    keyb0:o.pressed         orbit
    joy0:btn10.pressed      orbit
    mouse0:btn2.pressed     pan
    keyb0:p.pressed         pan
    joy0:btn11.pressed      pan
    keyb0:ctrl.pressed      dolly
    joy0:btn5.pressed       dolly
    mouse0:btn0.down        left_mouse_btn_clicked
    joy0:btn0.down          left_mouse_btn_clicked
    mouse0:btn1.down        right_mouse_btn_clicked
    joy0:btn12.down         right_mouse_btn_clicked
    keyb0:f9.down           cmedit_enable_toggle
    keyb0:f7.down           cmedit_save
    keyb0:f8.down           cmedit_load
    mouse0:btn0.pressed     cmedit_mbl
    keyb0:j.pressed         cmedit_mbl
    keyb0:k.pressed         cmedit_mbr
    keyb0:l.pressed         cmedit_mbm
    keyb0:1.pressed         cmedit_t1
    keyb0:2.pressed         cmedit_t2
    keyb0:3.pressed         cmedit_t3
    keyb0:4.pressed         cmedit_s1
    keyb0:5.pressed         cmedit_s2
    keyb0:6.pressed         cmedit_s3
    keyb0:c.down            cmedit_drawmode_toggle
    keyb0:equal.pressed     cmedit_vis_higher
    keyb0:minus.pressed     cmedit_vis_lower
    keyb0:r.down            cmedit_reset
    keyb0:return.down       chat
} {
    $_in.map $input $button
}
$_in.map keyb0:f6.down "script:rollway::toggle_colmap"
$_in.map keyb0:f10.down "script:rollway::use_tools"
unset _in input button
