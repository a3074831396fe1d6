# Echowalk's start-up: the launcher runs this once, from home:, after it has
# made the graphics server; the local demo (apps/echowalk/local.tcl) runs
# it too.  It sets the assigns of Echowalk's data and makes the servers and
# the application's objects:
#
#   world:    the world the launcher enters (go.tcl there): the room
#   sndobj:   the sound types, one folder each with its load.tcl
#   /sys/ew/sol, /sys/ew/link, /sys/ew/app     loader, partner link, application
#   /sys/handlers/input                        Echowalk's input handler
#   /sys/servers/data                          the trial log (ewdataserver)
#
# The network objects (the ORB object and the hub client at
# "/sys/ew/client") come from apps/echowalk/scripts/network.tcl when it is
# there; without a hub client the teacher and the student run together in
# this one process ("local" role).

proc ew_need {class path} {
    if {![exists $path]} { new $class $path }
}

set fs /sys/servers/file2
$fs.setassign sndobj [$fs.manglepath home:apps/echowalk/sndobj]/
if {[$fs.getassign world] eq ""} { $fs.setassign world [$fs.manglepath home:apps/echowalk/worlds/echoroom]/ }

ew_need nscenegraph2 /sys/servers/sgraph2
ew_need nconserver /sys/servers/console
ew_need ninputserver /sys/servers/input
if {![exists /sys/servers/audio] && [catch {new naudioserver /sys/servers/audio} msg]} {
    puts "Echowalk: no sound ($msg)"
}
ew_need nopcodeserver /sys/servers/collide
ew_need hxcollisionmgr /sys/servers/hxcollmgr
/sys/servers/hxcollmgr.createcontext gui_pick
/sys/servers/hxcollmgr.createcontext browse_pick
ew_need hxpickserver /sys/servers/pick
ew_need hxguisrv /sys/servers/gui
ew_need hxmenuserver /sys/servers/menuserver
ew_need ewdataserver /sys/servers/data
# The data:: procedures: the data server applies the upload settings of
# home:globalSettings through them before it sends a trial log.
if {![llength [info commands ::data::apply_upload_settings]]} {
    source [$fs.manglepath scripts:data.tcl]
}

# The scene trees: the world's under /usr/local/scene (drawn through the
# link /usr/share/scene/world), the browser's under /usr/share/browser.
ew_need n3dnode /usr/share/scene
ew_need n3dnode /usr/local/scene

ew_need ewsndobjloader /sys/ew/sol
ew_need ewlink /sys/ew/link
ew_need ewapp /sys/ew/app
ew_need ewinputhandler /sys/handlers/input

set network [$fs.manglepath home:apps/echowalk/scripts/network.tcl]
if {[file exists $network]} { source $network }
unset network
