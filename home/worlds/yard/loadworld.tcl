# The yard's scene and collision map.  Runs in the world's folder: from
# go.tcl at the start of a session, and when a portal brings the chair here.
/sys/servers/gfx.setclearcolor 0.55 0.72 0.92 1
rollway::build_world {
    floor_a   {0.74 0.74 0.70}
    floor_b   {0.60 0.66 0.58}
    walls     {0.78 0.70 0.60}
    obstacles {0.30 0.58 0.28}
}
if {[exists /sys/servers/colmap]} {/sys/servers/colmap.loadmap yard}
rollway::landmark fountain 0 -15
rollway::landmark gate -18 0
rollway::landmark corridor 20 -12
