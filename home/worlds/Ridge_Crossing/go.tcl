# Ridge Crossing: the research-world launcher runs this in the world's
# folder to start a trial.  The chair starts on the start plateau facing
# the bridge: 1945 ft over a canyon 400 ft deep, narrowing from 7 to 5 ft,
# to the end plateau (the meshes and the collision map come from
# tarveldemo).  The trial ends by itself after the crossing time of the
# research team (apps/Tarvel/scripts/startup.tcl).
/sys/servers/gfx.setclearcolor 0.70 0.82 0.95 1
rollway::build_world {
    floor  {0.25 0.35 0.20}
    walls  {0.50 0.42 0.35}
    ground {0.52 0.50 0.40}
    piers  {0.40 0.38 0.36}
    deck   {0.55 0.40 0.25}
}
if {[exists /sys/servers/colmap]} {/sys/servers/colmap.loadmap ridgemap}
if {[exists /sys/servers/data] && [/sys/servers/data.isa Tarvel_Anxiety_Data]
    && [info exists ::tarvel::crossing_seconds]} {
    /sys/servers/data.settraintime $::tarvel::crossing_seconds
}
rollway::make_chair 0 12 0
