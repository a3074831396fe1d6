# Clears what a world put into the scene: its nodes under /usr/local/scene
# and its collision map.  The main program runs it after every session and
# a portal runs it before the next world loads; the chair stays.
if {[exists /usr/local/scene/world]} {delete /usr/local/scene/world}
if {[exists /sys/servers/colmap]} {/sys/servers/colmap.deletemap}
if {[exists /sys/servers/gfx]} {/sys/servers/gfx.setclearcolor 0 0 0 1}
