# Rollway's sound: the audio server, with the chair's camera as listener,
# and the speech server that speaks chat lines and notices.
# The main program runs this at start-up when "sound-enabled" is true in
# its global settings; the start-up script runs it when the engine shell
# drives a world alone.
if {![exists /sys/servers/audio]} {
    if {[catch {new naudioserver /sys/servers/audio} msg]} {
        puts "Rollway: no sound ($msg)"
        return
    }
}
/sys/servers/audio.setcamerapath /usr/share/avatar/camera

# Speech.  Without a synthesizer the server says so once and stays quiet.
if {![exists /sys/servers/speech]} {
    if {[catch {new hxspeechserver /sys/servers/speech} msg]} {
        puts "Rollway: no speech ($msg)"
    }
}
