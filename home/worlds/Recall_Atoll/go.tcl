# Recall Atoll: the research-world launcher runs this in the world's folder
# to start a trial (then the target's scripts and the collision map of the
# trial's mode).  The chair starts in the middle of the island; the
# launcher turns it.  The trial's times are the research team's: see
# apps/Tarvel/scripts/startup.tcl.
source atoll.tcl
atoll::build
if {[exists /sys/servers/colmap]} {/sys/servers/colmap.loadmap atollmap}
atoll::trial_times
rollway::make_chair 0 0 0
