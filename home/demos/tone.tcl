# Tone and speech demo: the tone synthesizer glides like a siren, then the
# speech server says what it did.
#
#   build/stage/bin/hxsh home:demos/tone.tcl ?SECONDS? ?RECORD.wav?
#
# For the first 3 seconds the tone rises from 440 Hz to 880 Hz and falls
# back (one rise and fall every 4 seconds); then it stops and a voice says
# "The tone rose to eight hundred and eighty hertz."  The demo runs SECONDS
# (default 6).  No window: the sounds are not placed in a scene, the audio
# server sounds them in every frame.
#
# With RECORD.wav nothing is played: the sound is mixed through the
# loopback device into that file (50 frames per second of demo time, as
# fast as it goes, waiting for the speech to be made).  The tests check the
# recording.

source [/sys/servers/file2.manglepath home:scripts/options.tcl]
opt::parse tone "hxsh demos/tone.tcl" {
    {seconds {number >0 3600} 6.0 SECONDS "how long the demo runs, in seconds"}
    {record text "" RECORD.wav "mix into this file instead of playing"}
} $argv

new naudioserver /sys/servers/audio
if {$record ne ""} {
    /sys/servers/audio.openloopback 44100 2
} else {
    /sys/servers/audio.opendevice ""
}
new hxsynth /sys/servers/synth
new hxspeechserver /sys/servers/speech

# The tone's sound node: a ".dyn" stream fed by the synthesizer.
new nsoundnode /usr/local/scene/tone/snd
sel /usr/local/scene/tone/snd
    .setambient true
    .setvolume 0.4
    .setfile tone.dyn
    .setlooping true
sel /
/sys/servers/synth.link /usr/local/scene/tone/snd
/sys/servers/audio.addfreesound /usr/local/scene/tone/snd

puts "tone: sound device '[/sys/servers/audio.getdevice]'"

set spoken 0
proc demo_frame {t} {
    global spoken record
    if {$t < 3.0} {
        set pi 3.141592653589793
        /sys/servers/synth.setfrequency [expr {660.0 - 220.0 * cos(2.0 * $pi * $t / 4.0)}]
    } elseif {!$spoken} {
        set spoken 1
        /usr/local/scene/tone/snd.stop
        /sys/servers/speech.speak "The tone rose to eight hundred and eighty hertz."
        if {$record ne ""} {
            while {[/sys/servers/speech.isspeaking]} { after 10 }
        }
    }
    /sys/servers/audio.beginscene $t
    /sys/servers/audio.endscene
}

if {$record ne ""} {
    set frames [expr {int($seconds * 50)}]
    for {set i 0} {$i < $frames} {incr i} {
        demo_frame [expr {$i / 50.0}]
        /sys/servers/audio.recordloopback 0.02
    }
    if {![/sys/servers/audio.saverecording $record]} { exit 1 }
    puts "tone: recorded $seconds seconds into $record"
    exit 0
}

set start [clock milliseconds]
while {1} {
    set t [expr {([clock milliseconds] - $start) / 1000.0}]
    if {$t > $seconds} break
    demo_frame $t
    after 20
}
exit 0
