# Rollway's network client: the object /sys/network (class rwnetwork) that
# the main program runs this for the first time it goes online.  A build
# without the network package has no client; the main program then learns
# from the net:: procedures that no server can be reached.
if {![exists /sys/network]} {
    if {[catch {new rwnetwork /sys/network} msg]} {
        puts "Rollway: no network client in this build ($msg)"
    }
}
