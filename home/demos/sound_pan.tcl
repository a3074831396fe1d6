# Sound demo: a looping hum placed in the scene, heard through the camera.
#
#   build/stage/bin/hxsh home:demos/sound_pan.tcl ?SECONDS? ?RECORD.wav?
#
# An orange box hums 4 units to the right of the camera.  The camera turns
# right on the spot, once every 10 seconds, so the hum moves from the right
# ear to the front, to the left ear, behind and back to the right.  The demo runs
# SECONDS (default 20) or until the window is closed.
#
# With RECORD.wav nothing is shown or played: the frames are drawn on the
# null graphics server and the sound is mixed through the loopback device
# into that file (50 frames per second of demo time, as fast as it goes).
# The tests check the recording.
#
# The hum is made here (220 Hz with a few harmonics, pulsing twice a
# second) and written to a temporary WAV file.

source [/sys/servers/file2.manglepath home:scripts/options.tcl]
opt::parse sound_pan "hxsh demos/sound_pan.tcl" {
    {seconds {number >0 3600} 20.0 SECONDS "how long the demo runs, in seconds"}
    {record text "" RECORD.wav "mix into this file instead of playing"}
} $argv

# ---- the hum --------------------------------------------------------------

proc demo_write_hum {channel} {
    set rate 22050
    # Half a second holds whole periods of every part, so it loops seamlessly.
    set n [expr {$rate / 2}]
    set pi 3.141592653589793
    set samples {}
    for {set i 0} {$i < $n} {incr i} {
        set t [expr {double($i) / $rate}]
        set w [expr {2.0 * $pi * 220.0 * $t}]
        set env [expr {0.6 + 0.4 * abs(sin(2.0 * $pi * 2.0 * $t))}]
        set v [expr {$env * (0.6 * sin($w) + 0.25 * sin(2.0 * $w) + 0.12 * sin(3.0 * $w) + 0.05 * sin(5.0 * $w))}]
        lappend samples [expr {int(round($v * 16000.0))}]
    }
    set data [binary format s* $samples]
    set len [string length $data]
    # RIFF header: PCM, mono, 16 bits (all numbers little-endian).
    set header [binary format a4ia4a4issiissa4i \
        RIFF [expr {36 + $len}] WAVE "fmt " 16 1 1 $rate [expr {$rate * 2}] 2 16 data $len]
    fconfigure $channel -translation binary
    puts -nonewline $channel $header$data
    close $channel
}

set humFile ""
demo_write_hum [file tempfile humFile hxhum.wav]

# ---- servers --------------------------------------------------------------

if {$record ne ""} {
    new nnullgfxserver /sys/servers/gfx
} else {
    new nglserver /sys/servers/gfx
}
/sys/servers/gfx.setdisplaymode "dev(0)-type(win)-w(640)-h(480)"
/sys/servers/gfx.settitle "Sound demo: the hum turns round you"
if {![/sys/servers/gfx.opendisplay]} {
    puts "sound_pan: cannot open the display"
    file delete $humFile
    exit 1
}
/sys/servers/gfx.setclearcolor 0.1 0.1 0.15 1.0
new nscenegraph2 /sys/servers/sgraph2
new naudioserver /sys/servers/audio
if {$record ne ""} {
    /sys/servers/audio.openloopback 44100 2
} else {
    /sys/servers/audio.opendevice ""
}

# ---- scene ----------------------------------------------------------------

new n3dnode /usr/share/scene
sel /usr/share/scene

new n3dnode camera
/usr/share/scene/camera.ty 1.7

new n3dnode light
sel light
    .rx -60
    .ry 30
    new nlightnode l
    sel l
        .settype directional
        .setcolor 1.0 1.0 1.0 1.0
        .setambient 0.35 0.35 0.35 1.0
    sel ..
sel ..

new n3dnode floor
sel floor
    new nshadernode shader
    sel shader
        .setdiffuse 0.25 0.45 0.25 1.0
        .setcullmode none
    sel ..
    new nmeshnode mesh
    mesh.setfilename home:demos/soundfloor.obj
sel ..

# The hum: a box with the sound node beside it, 4 units to the right of the
# camera at the height of its eyes.
new n3dnode hum
sel hum
    .txyz 4.0 1.7 0.0
    new nshadernode shader
    sel shader
        .setdiffuse 1.0 0.55 0.1 1.0
        .setcullmode none
    sel ..
    new nmeshnode mesh
    mesh.setfilename home:demos/soundbox.obj
    new nsoundnode snd
    sel snd
        .setfile $humFile
        .setlooping true
        .setminmaxdist 2.0 100.0
        .start
    sel ..
sel /

puts "sound_pan: the hum is 4 units to the right; the camera turns once every 10 seconds"
puts "sound_pan: sound device '[/sys/servers/audio.getdevice]'"

# ---- frames ---------------------------------------------------------------

proc demo_frame {t} {
    # Turning right: the hum comes from the right ear to the front, then to
    # the left ear and round behind.
    /usr/share/scene/camera.ry [expr {-36.0 * $t}]
    /sys/servers/audio.beginscene $t
    set open [/sys/servers/sgraph2.renderframe /usr/share/scene /usr/share/scene/camera]
    /sys/servers/audio.endscene
    return $open
}

if {$record ne ""} {
    set frames [expr {int($seconds * 50)}]
    for {set i 0} {$i < $frames} {incr i} {
        demo_frame [expr {$i / 50.0}]
        /sys/servers/audio.recordloopback 0.02
    }
    set ok [/sys/servers/audio.saverecording $record]
    file delete $humFile
    if {!$ok} { exit 1 }
    puts "sound_pan: recorded $seconds seconds into $record"
    exit 0
}

set start [clock milliseconds]
while {1} {
    set t [expr {([clock milliseconds] - $start) / 1000.0}]
    if {$t > $seconds} break
    if {![demo_frame $t]} break
    after 16
}
file delete $humFile
exit 0
