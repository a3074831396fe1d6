# The hall's scene and collision map.  Runs in the world's folder: from
# go.tcl at the start of a session, and when a portal brings the chair here.
/sys/servers/gfx.setclearcolor 0.25 0.25 0.3 1
rollway::build_world {
    floor_a   {0.62 0.52 0.40}
    floor_b   {0.55 0.45 0.34}
    walls     {0.85 0.83 0.78}
    obstacles {0.45 0.30 0.20}
}
# rwdemodata's walls and obstacles are boxes closed above the floor.
rollway::solid_parts {floor_a floor_b walls obstacles}
rollway::occluders {walls obstacles}
if {[exists /sys/servers/colmap]} {/sys/servers/colmap.loadmap hall}
rollway::landmark doorway 0 -2
rollway::landmark stage 0 -12

# A portal back to the yard, and things the selection tool (F10) can pick:
# a vase on each of the two tables.
rollway::portal yard -15 12 12 20
rollway::prop vase_w -14 3.0 5.5 0.6 1.0 0.6 {0.20 0.40 0.70}
rollway::prop vase_e 12 3.0 5.5 0.6 1.0 0.6 {0.70 0.25 0.20}
