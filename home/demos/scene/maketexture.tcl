# Writes the demo's floor texture: a 64 x 64 checker of sand and slate with
# a thin dark border around every square, as a 24-bit BMP.
#
#   hxsh maketexture.tcl OUTPUT.bmp      (also: source it and call
#                                         demo_write_checker PATH)

proc demo_write_checker {path} {
    set size 64
    set cell 16
    set light {214 196 150}
    set dark {88 98 112}
    set line {40 40 40}
    set rowpad [expr {(4 - ($size * 3) % 4) % 4}]
    set imgbytes [expr {($size * 3 + $rowpad) * $size}]
    set data [binary format a2issi BM [expr {54 + $imgbytes}] 0 0 54]
    append data [binary format iiissiiiiii 40 $size $size 1 24 0 $imgbytes 2835 2835 0 0]
    # BMP rows run from the bottom up, pixels as blue, green, red.
    for {set y [expr {$size - 1}]} {$y >= 0} {incr y -1} {
        for {set x 0} {$x < $size} {incr x} {
            if {$x % $cell == 0 || $y % $cell == 0} {
                set c $line
            } elseif {(($x / $cell) + ($y / $cell)) % 2 == 0} {
                set c $light
            } else {
                set c $dark
            }
            lassign $c r g b
            append data [binary format ccc $b $g $r]
        }
        append data [string repeat \0 $rowpad]
    }
    file mkdir [file dirname $path]
    set tmp $path.tmp
    set f [open $tmp wb]
    puts -nonewline $f $data
    close $f
    file rename -force $tmp $path
}

if {[info exists argv0] && [file tail $argv0] eq "maketexture.tcl"} {
    if {[llength $argv] != 1} {
        puts stderr "usage: hxsh maketexture.tcl OUTPUT.bmp"
        exit 2
    }
    demo_write_checker [lindex $argv 0]
}
