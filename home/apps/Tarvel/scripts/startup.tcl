# The research worlds' start-up: the research-world launcher runs this once
# when it starts.  The research worlds drive the wheelchair as Rollway does,
# so this is Rollway's start-up (servers, procedure libraries, scene, input
# mapping) with the window's title, the in-world GUI for the prompts and
# the trials' times.  The research worlds' avatars are in
# home:apps/Tarvel/avatars/ (the "avatars:" assign of this program).
#
# Times of a trial, in seconds (the research team's to change):
#   tarvel::train_seconds     Recall Atoll, train trials: the compass shows
#                             after this
#   tarvel::probe_seconds     Recall Atoll, probe trials: the trial ends
#   tarvel::crossing_seconds  Ridge Crossing: the trial ends
namespace eval ::rollway {variable program tarvel}
namespace eval ::tarvel {
    variable train_seconds 120
    variable probe_seconds 30
    variable crossing_seconds 600
}
source [/sys/servers/file2.manglepath home:apps/rollway/scripts/startup.tcl]
/sys/servers/file2.setassign avatars [/sys/servers/file2.manglepath home:apps/Tarvel/avatars]/
/sys/servers/gfx.settitle "Tarvel"
rollway::server hxguisrv /sys/servers/gui
