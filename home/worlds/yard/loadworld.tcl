# The yard's scene and collision map.  Runs in the world's folder: from
# go.tcl at the start of a session, and when a portal brings the chair here.
/sys/servers/gfx.setclearcolor 0.55 0.72 0.92 1
rollway::build_world {
    floor_a   {0.74 0.74 0.70}
    floor_b   {0.60 0.66 0.58}
    walls     {0.78 0.70 0.60}
    obstacles {0.30 0.58 0.28}
}
# rwdemodata's walls and obstacles are boxes closed above the floor.
rollway::solid_parts {floor_a floor_b walls obstacles}
rollway::occluders {walls obstacles}
if {[exists /sys/servers/colmap]} {/sys/servers/colmap.loadmap yard}
rollway::landmark fountain 0 -15
rollway::landmark gate -18 0
rollway::landmark corridor 20 -12

# A portal to the hall, and things the selection tool (F10) can pick: a
# lamp on a planter and a sign over the middle wall.  The chair arrives
# facing north far enough from the south wall that the camera behind it
# (7 ft back) is in the room.
rollway::portal hall 20 25 -8 6
rollway::prop lamp -20.5 4.0 -22.5 0.3 3.0 0.3 {0.25 0.25 0.28}
rollway::prop sign -10 5.0 0.5 4.0 1.2 0.2 {0.85 0.75 0.20}
