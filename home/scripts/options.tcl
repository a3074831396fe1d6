# The one reader of the program scripts' command lines (drive.tcl, the
# applications' go.tcl and local.tcl, the demos).
#
#   source [/sys/servers/file2.manglepath home:scripts/options.tcl]
#   opt::parse pitchvane "hxsh apps/pitchvane/go.tcl" {
#       {-speed {number 0 323} 20 M/S "the vehicle's speed in metres a second"}
#       {-trial {int 1 ""} -1 FRAME "start a trial at that frame" trialAt}
#       {-tracker flag 0 "" "turn with a head tracker"}
#   } $argv
#
# Each option is {NAME TYPE DEFAULT ARG HELP ?VARIABLE?}: the caller's
# variable (NAME without its dash, or VARIABLE) is set to DEFAULT, then to
# the value given.  A NAME without a dash is an argument given by its
# place, after the options it stands among (ARG names it).  TYPE is one of
#   flag                      no value: 1 when given
#   bool                      1 or 0 (true, false, yes, no, on, off too)
#   {int LOW HIGH ?NOTE?}     a whole decimal number from LOW to HIGH
#   {number LOW HIGH ?NOTE?}  a finite decimal number from LOW to HIGH;
#                             ">X" as LOW: above X
#   text                      any text but the empty one
#   keys                      the keys a demo presses by itself: a list of
#                             KEY@F (down at frame F, up at F+1) or KEY@F-G
#                             (up at frame G)
#   {choice A B ...}          one of these words
#   {check PROC WHAT}         [PROC value] says whether it is good; WHAT
#                             says what it must be
# where "" as LOW or HIGH leaves that side open, and NOTE follows the range
# in the refusal and the usage.
#
# What it cannot use is refused before anything starts, with one line on
# standard error and exit status 2: "NAME: -OPT VALUE refused: it must be
# WHAT"; an unknown option, or one without its value, is said with the
# usage.  -help (or --help) prints the usage on standard output and exits 0.

namespace eval opt {}

# What a value of the type must be, in words.
proc opt::what {type} {
    set kind [lindex $type 0]
    switch -- $kind {
        flag { return "given without a value" }
        bool { return "1 or 0" }
        text { return "a text, not empty" }
        choice {
            set words [lrange $type 1 end]
            if {[llength $words] == 2} { return "[lindex $words 0] or [lindex $words 1]" }
            return "one of [join $words {, }]"
        }
        check { return [lindex $type 2] }
        keys { return "a list of KEY@FRAME or KEY@FROM-TO, frames from 1, TO after FROM" }
        int - number {
            lassign $type kind low high note
            set noun [expr {$kind eq "int" ? "a whole number" : "a number"}]
            if {[string index $low 0] eq ">"} {
                set low [string range $low 1 end]
                if {$high eq ""} {
                    set range "$noun above $low"
                } else {
                    set range "$noun above $low, at most $high"
                }
            } elseif {$low ne "" && $high ne ""} {
                set range "$noun from $low to $high"
            } elseif {$low ne ""} {
                set range "$noun, $low or more"
            } elseif {$high ne ""} {
                set range "$noun, at most $high"
            } else {
                set range $noun
            }
            if {$note ne ""} { append range " ($note)" }
            return $range
        }
    }
    error "opt: no such type: $type"
}

# Whether value is good for the type.
proc opt::good {type value} {
    set kind [lindex $type 0]
    switch -- $kind {
        flag { return 1 }
        bool { return [string is boolean -strict $value] }
        text { return [expr {$value ne ""}] }
        choice { return [expr {$value in [lrange $type 1 end]}] }
        check { return [{*}[lindex $type 1] $value] }
        keys { return [opt::goodKeys $value] }
        int - number {
            lassign $type kind low high
            if {$kind eq "int"} {
                if {![regexp {^[-+]?[0-9]+$} $value]} { return 0 }
                # Far beyond any range of ours (and of a 64-bit number).
                if {[string length [string trimleft $value +-0]] > 18} { return 0 }
                set v [scan $value %lld]
            } else {
                if {![regexp {^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$} $value]} { return 0 }
                if {[catch {expr {double($value)}} v] || ![expr {abs($v) < Inf}]} { return 0 }
            }
            if {[string index $low 0] eq ">"} {
                if {!($v > [string range $low 1 end])} { return 0 }
            } elseif {$low ne "" && $v < $low} {
                return 0
            }
            if {$high ne "" && $v > $high} { return 0 }
            return 1
        }
    }
    return 0
}

# The usage: the command line and a line an option.
proc opt::usage {command table} {
    set text "usage: $command ?option ...?"
    foreach o $table {
        lassign $o name type default arg
        if {[string index $name 0] ne "-"} { append text " ?$arg?" }
    }
    foreach o $table {
        lassign $o name type default arg help
        if {[string index $name 0] eq "-"} {
            set left "  $name[expr {$arg ne "" ? " $arg" : ""}]"
        } else {
            set left "  $arg"
        }
        set line [format "%-22s %s" $left $help]
        if {[lindex $type 0] ne "flag"} {
            append line ": [opt::what $type]"
            if {$default ne "" && $default ne "-1"} { append line "; default $default" }
        }
        append text "\n$line"
    }
    append text "\n[format "%-22s %s" "  -help" "this text"]"
    return $text
}

proc opt::parse {program command table argv} {
    set byName {}
    set places {}
    foreach o $table {
        lassign $o name type default arg help var
        if {$var eq ""} { set var [string trimleft $name -] }
        if {[string index $name 0] eq "-"} {
            dict set byName $name [list $type $var $name]
        } else {
            lappend places [list $type $var $arg]
        }
        uplevel 1 [list set $var $default]
    }
    for {set i 0} {$i < [llength $argv]} {incr i} {
        set word [lindex $argv $i]
        if {$word in {-help --help}} {
            puts [opt::usage $command $table]
            exit 0
        }
        if {[dict exists $byName $word]} {
            lassign [dict get $byName $word] type var shown
            if {[lindex $type 0] eq "flag"} {
                uplevel 1 [list set $var 1]
                continue
            }
            if {$i + 1 >= [llength $argv]} {
                puts stderr "$program: $word needs a value"
                puts stderr [opt::usage $command $table]
                exit 2
            }
            set value [lindex $argv [incr i]]
        } elseif {[llength $places] > 0 && ![regexp {^--?[A-Za-z]} $word]} {
            # The next argument by place (a negative number too).
            set places [lassign $places place]
            lassign $place type var shown
            set value $word
        } else {
            puts stderr "$program: [expr {[regexp {^--?[A-Za-z]} $word] ? "unknown option" : "unexpected argument"}] $word"
            puts stderr [opt::usage $command $table]
            exit 2
        }
        if {![opt::good $type $value]} {
            puts stderr "$program: $shown $value refused: it must be [opt::what $type]"
            exit 2
        }
        uplevel 1 [list set $var $value]
    }
}

proc opt::goodKeys {value} {
    if {[catch {llength $value}]} { return 0 }
    foreach k $value {
        if {![regexp {^([^@\s]+)@([0-9]{1,9})(-([0-9]{1,9}))?$} $k -> key from - to]} { return 0 }
        if {[scan $from %d] < 1 || ($to ne "" && [scan $to %d] <= [scan $from %d])} { return 0 }
    }
    return 1
}
