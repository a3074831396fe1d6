# The head tracker: the object /sys/servers/tracker (class hxtracker) that
# the programs run this for at start-up when "use-head-tracker" is on in
# their global settings.
#
# The tracker's driver library is loaded from the absolute path of the key
# "head-tracker-library" of home:globalSettings (or of the environment
# variable HX_TRACKER_LIBRARY when the key is absent).  Without a library
# or a device the tracker says "Unable to find head tracker device" and the
# camera follows the mouse and keys alone.
if {![exists /sys/servers/tracker]} {
    if {[info procs ::data::setting] ne ""} {
        set _lib [data::setting head-tracker-library]
        if {$_lib ne ""} {set ::env(HX_TRACKER_LIBRARY) $_lib}
        unset _lib
    }
    if {[catch {new hxtracker /sys/servers/tracker} msg]} {
        puts "Rollway: no head tracker ($msg)"
    }
}
