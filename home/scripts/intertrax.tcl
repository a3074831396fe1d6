# The head tracker: the object /sys/servers/tracker (class hxtracker) that
# the programs run this for at start-up when "use-head-tracker" is on in
# their global settings.  A build without the tracker class drives with the
# mouse and keyboard camera alone.
if {![exists /sys/servers/tracker]} {
    if {[catch {new hxtracker /sys/servers/tracker} msg]} {
        puts "Rollway: no head tracker in this build ($msg)"
    }
}
