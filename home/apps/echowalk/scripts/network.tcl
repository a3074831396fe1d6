# Echowalk's network objects, made by the start-up script when the
# Echowalk launcher runs it (the launcher sets ::ew_launcher and knows the
# two classes; a world started in the engine shell runs without a hub):
#
#   /sys/servers/orb    the ORB (hxorb), started at once; the launcher waits
#                       until it is ready
#   /sys/ew/client      the hub client (ewlauncherclient); the launcher sets
#                       its hub address and logs it in

if {[info exists ::ew_launcher]} {
    if {![exists /sys/servers/orb]} {
        new hxorb /sys/servers/orb
        /sys/servers/orb.runorb
    }
    if {![exists /sys/ew/client]} { new ewlauncherclient /sys/ew/client }
}
