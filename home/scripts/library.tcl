# The procedure libraries the programs call by name: net::, skill::, data::.
# A start-up script sources this file once.
set _libdir [file dirname [info script]]
foreach _lib {net.tcl skill.tcl data.tcl} {
    source [file join $_libdir $_lib]
}
unset _libdir _lib
