# net:: session control over the simulation server's control connection.
#
# The connection is a TCP socket to the server (net::setctrladdress); its
# lines are tab-separated fields with "\\", "\t", "\n" and "\r" escaped
# (the server's protocol is described in code/servers/simserver/simserver.h).
# Requests wait for their answer in a bounded vwait, so the program's
# dialogs keep working; setting net::wv_connect (connecting) or
# net::ack_login (logging in) to 9 cancels the wait.
#
#   net::setctrladdress HOST PORT
#   net::connect                 "0" connected, "9" cancelled, "1 why";
#                                then net::state is "connected"
#   net::login NAME PASSWORD     0 logged in, 1 timed out, 2 no such user,
#                                3 name in use, 4 already logged in,
#                                9 cancelled, anything else the server's
#                                answer; sets the session's id and token
#                                on /sys/network and net::state "online"
#                                (after 1 or 9 the connection is closed;
#                                a connection the server has closed, as it
#                                does with one not logged in for a while,
#                                is made again first)
#   net::createuser NAME PASSWORD, net::logout
#   net::setJoinVars WORLD AVATAR COLOUR GENDER, net::setWorld WORLD
#   net::infoPositions           asks for the members of the world: each
#                                becomes a guest of /sys/network
#   net::join                    joins the world (the session runs it once
#                                the chair is placed; it does not wait)
#   net::infoUsers               every user online, through
#                                /sys/network.adduserinfo NAME WORLD
#   net::leave                   leaves the world and stops the session
#   net::sendfile FILE USER      sends users:USER/FILE to the server
#   net::send_text_chat TEXT     a chat line to the world
#   net::disconnect              closes the connection
# Results are "0" for done, else a code and the reason.
#
# What the server sends on its own (users joining and leaving the world,
# chat lines, messages) goes to /sys/network (addguest, removeguest) and,
# when it exists, to the chat /sys/servers/chat (userjoin, userleave,
# newtextchat, sysmessage), always as literal arguments, and cut to the
# lengths of the texts users send each other (net::maxchat characters for
# a chat line or message, net::maxname for a name; the chat and the guests
# cut again, see code/src/hxnetwork/hxntext.h).
#
# A connection that goes while logged in (the server ended the session, it
# went down, the line broke) is told at once (net::lost): the other users'
# chairs go (/sys/network.stop), the chat and the log say so, and
# rollway::connection_lost, where a world defines it, shows it in the view;
# net::lostconnection is then 1 until the session's net::leave (or the next
# one's net::setJoinVars), so that the end of the session can say it too.
#
# Variables: net::state ("offline", "connected" while the control
# connection is up, "online" while logged in), net::id (the session's id),
# net::timeout (ms to wait for an answer, 5000), net::connecttimeout (ms),
# net::keepalive (ms between the "PING" lines that tell the server, while
# logged in, that the client is there when its chair stands still and
# sends nothing; 20000, the server ends a session silent for 60 s).
#
# The login's answer carries a token besides the id: the proof with which
# /sys/network binds its UDP address to the session (rwnetwork.h).  It is
# kept only while logged in, and never logged.
namespace eval net {
    variable state offline
    variable wv_connect 0
    variable ack_login 0
    variable ack 0
    variable host ""
    variable port ""
    variable sock ""
    variable id 0
    variable token ""
    variable user ""
    variable joinvars {}
    variable timeout 5000
    variable connecttimeout 5000
    variable keepalive 20000
    variable keepalivetimer ""
    variable answers
    array set answers {}
    # Requests whose answers nobody waits for: their failures are logged.
    variable unwaited {}
    variable maxchat 255
    variable maxname 511
    variable lostconnection 0
}

# A log line holds at most a thousand characters of what a server sent.
proc net::log {text} { puts "net: [string range $text 0 999]" }

# ---- lines ---------------------------------------------------------------

proc net::escape {field} {
    return [string map [list \\ \\\\ \t \\t \n \\n \r \\r] $field]
}

proc net::unescape {field} {
    return [string map [list \\\\ \\ \\t \t \\n \n \\r \r] $field]
}

proc net::encode {fields} {
    set out {}
    foreach f $fields {lappend out [::net::escape $f]}
    return [::join $out \t]
}

proc net::decode {line} {
    set fields {}
    foreach f [split [string trimright $line \r] \t] {lappend fields [::net::unescape $f]}
    return $fields
}

proc net::write {fields} {
    variable sock
    if {$sock eq ""} {return 0}
    if {[catch {puts $sock [::net::encode $fields]; flush $sock} msg]} {
        ::net::log "connection lost: $msg"
        ::net::closed
        return 0
    }
    return 1
}

# ---- the connection ------------------------------------------------------

proc net::setctrladdress {host port} {
    set ::net::host $host
    set ::net::port $port
    return ""
}

proc net::connect {} {
    variable sock
    if {$sock ne ""} {::net::disconnect}
    set ::net::wv_connect 0
    if {[catch {socket -async $::net::host $::net::port} s]} {
        ::net::log "cannot reach $::net::host port $::net::port: $s"
        set ::net::state offline
        return "1 $s"
    }
    set sock $s
    fconfigure $s -blocking 0 -buffering none -translation lf -encoding utf-8
    fileevent $s writable [list ::net::connected $s]
    set timer [after $::net::connecttimeout {set ::net::wv_connect 1}]
    vwait ::net::wv_connect
    after cancel $timer
    fileevent $s writable {}
    set result $::net::wv_connect
    if {$result == 2} {
        set ::net::state connected
        fileevent $s readable [list ::net::readable $s]
        ::net::log "connected to $::net::host port $::net::port"
        return 0
    }
    ::net::disconnect
    if {$result == 9} {return 9}
    ::net::log "cannot reach $::net::host port $::net::port"
    return "1 could not connect"
}

proc net::connected {s} {
    fileevent $s writable {}
    if {[fconfigure $s -error] eq ""} {
        set ::net::wv_connect 2
    } else {
        set ::net::wv_connect 1
    }
}

proc net::disconnect {} {
    variable sock
    if {$sock ne ""} {catch {close $sock}}
    set sock ""
    set ::net::state offline
    set ::net::id 0
    ::net::stopkeepalive
    ::net::settoken ""
    return 0
}

# The session's token, here and on /sys/network.
proc net::settoken {token} {
    set ::net::token $token
    if {[exists /sys/network]} {/sys/network.settoken $token}
}

proc net::closed {} {
    variable sock
    set was $::net::state
    if {$sock ne ""} {catch {close $sock}}
    set sock ""
    set ::net::state offline
    ::net::stopkeepalive
    ::net::settoken ""
    # Whoever waits for an answer hears that none will come.
    foreach var {ack ack_login} {
        if {[set ::net::$var] == 0} {set ::net::$var 3}
    }
    if {$was eq "online"} {::net::lost}
}

# The session lost its server: nobody else is there any more, and nothing
# this user does reaches anyone.
proc net::lost {} {
    set ::net::lostconnection 1
    if {[exists /sys/network]} {/sys/network.stop}
    set text "The connection to the server is lost: the other users are gone.  You drive on alone; this session is saved on this computer."
    ::net::log $text
    ::net::chat sysmessage $text
    if {[llength [info commands ::rollway::connection_lost]]} {::rollway::connection_lost}
}

proc net::readable {s} {
    if {[catch {gets $s line} n] || $n < 0} {
        if {[catch {eof $s} atEnd] || $atEnd} {
            ::net::log "the server closed the connection"
            ::net::closed
        } elseif {[chan pending input $s] > 8388608} {
            ::net::log "the server sent a line too long"
            ::net::closed
        }
        return
    }
    ::net::dispatch [::net::decode $line]
}

# A "PING" line every net::keepalive ms while logged in (its answer is
# dropped in net::push).
proc net::sayalive {} {
    set ::net::keepalivetimer ""
    if {$::net::state ne "online"} return
    ::net::write [list PING]
    set ::net::keepalivetimer [after $::net::keepalive ::net::sayalive]
}

proc net::stopkeepalive {} {
    after cancel $::net::keepalivetimer
    set ::net::keepalivetimer ""
}

# ---- requests ------------------------------------------------------------

# Sends a request and waits for its answer (on net::VAR, default net::ack);
# the answer's fields after the verb, or {1 reason}.
proc net::request {fields {var ack}} {
    variable answers
    set verb [lindex $fields 0]
    if {$::net::sock eq ""} {return [list 1 "not connected"]}
    array unset answers $verb
    set ::net::$var 0
    set ::net::waiting($verb) $var
    if {![::net::write $fields]} {
        unset -nocomplain ::net::waiting($verb)
        return [list 1 "not connected"]
    }
    set timer [after $::net::timeout [list set ::net::$var 1]]
    while {![info exists answers($verb)] && [set ::net::$var] == 0} {
        vwait ::net::$var
    }
    after cancel $timer
    unset -nocomplain ::net::waiting($verb)
    if {[info exists answers($verb)]} {
        set a $answers($verb)
        unset answers($verb)
        return $a
    }
    switch -- [set ::net::$var] {
        9 {return [list 9 cancelled]}
        3 {return [list 1 "connection lost"]}
        default {return [list 1 "timed out"]}
    }
}

# Sends a request without waiting; a failing answer is logged.
proc net::post {fields} {
    lappend ::net::unwaited [lindex $fields 0]
    return [::net::write $fields]
}

proc net::result {answer} {
    if {[lindex $answer 0] eq "0"} {return 0}
    return [::join $answer " "]
}

# The server closes a connection that has not logged in within its
# deadline (also after a logout): a login or a new account connects again
# when the connection is gone, or went while the request was under way.
# "" once connected, else what to return: "9" cancelled, "1" no server.
proc net::reconnect {} {
    if {$::net::host eq ""} {return 1}
    set c [::net::connect]
    if {$c eq "0"} {return ""}
    if {$c eq "9"} {return 9}
    return 1
}

proc net::requestconnected {fields {var ack}} {
    set fresh [expr {$::net::sock eq ""}]
    if {$fresh} {
        set r [::net::reconnect]
        if {$r ne ""} {return [list $r "not connected"]}
    }
    set a [::net::request $fields $var]
    if {!$fresh && $a eq {1 {connection lost}}} {
        set r [::net::reconnect]
        if {$r ne ""} {return [list $r "not connected"]}
        set a [::net::request $fields $var]
    }
    return $a
}

proc net::login {name password} {
    set a [::net::requestconnected [list LOGIN $name $password] ack_login]
    set code [lindex $a 0]
    if {$code eq "0" && [string is integer -strict [lindex $a 1]]} {
        set ::net::id [lindex $a 1]
        set ::net::user $name
        set ::net::state online
        if {[exists /sys/network]} {/sys/network.setid $::net::id}
        ::net::stopkeepalive
        set ::net::keepalivetimer [after $::net::keepalive ::net::sayalive]
        ::net::settoken [lindex $a 2]
        ::net::log "logged in as $name (id $::net::id)"
        return 0
    }
    # A login given up may still be answered later: the connection goes,
    # so that the server ends the session it would make, and the next
    # login (which connects again) is not told the user is logged in.
    if {$code eq "1" && [lindex $a 1] eq "timed out"} {
        ::net::disconnect
        return 1
    }
    if {$code eq "9"} {
        ::net::disconnect
        return 9
    }
    if {$code in {2 3 4}} {return $code}
    return [::join $a " "]
}

proc net::createuser {name password} {
    return [::net::result [::net::requestconnected [list CREATE $name $password]]]
}

proc net::logout {} {
    if {$::net::state ne "online"} {return 0}
    set r [::net::result [::net::request [list LOGOUT]]]
    ::net::settoken ""
    if {$::net::sock ne ""} {set ::net::state connected}
    ::net::stopkeepalive
    return $r
}

proc net::setJoinVars {world avatar colour gender} {
    set ::net::lostconnection 0
    set ::net::joinvars [list $world $avatar $colour $gender]
    set fields [list JOINVARS $world $avatar $colour $gender]
    if {[info exists ::rollway::center]} {lappend fields $::rollway::center}
    return [::net::result [::net::request $fields]]
}

proc net::setWorld {world} {
    lset ::net::joinvars 0 $world
    return [::net::result [::net::request [list WORLD $world]]]
}

proc net::infoPositions {} {
    ::net::post [list POSITIONS]
    return ""
}

proc net::join {} {
    ::net::post [list JOIN]
    return ""
}

proc net::infoUsers {} {
    return [::net::result [::net::request [list USERS]]]
}

proc net::leave {} {
    if {[exists /sys/network]} {/sys/network.stop}
    set ::net::lostconnection 0
    return [::net::result [::net::request [list LEAVE]]]
}

proc net::sendfile {file user} {
    foreach n [list $file $user] {
        if {$n eq "" || [string match .* $n] || [string first / $n] >= 0 || [string first \\ $n] >= 0} {
            return "1 not a file or user name: $n"
        }
    }
    set path [file join [/sys/servers/file2.manglepath users:] $user $file]
    if {[catch {
        set f [open $path rb]
        set bytes [read $f]
        close $f
    } msg]} {
        return "1 $msg"
    }
    return [::net::result [::net::request [list SENDFILE $file [binary encode base64 $bytes]]]]
}

proc net::send_text_chat {text} {
    if {![::net::post [list CHAT $text]]} {return "1 not connected"}
    return 0
}

# ---- what the server sends -----------------------------------------------

proc net::dispatch {fields} {
    variable answers
    set verb [lindex $fields 0]
    set rest [lrange $fields 1 end]
    if {[info exists ::net::waiting($verb)]} {
        set answers($verb) $rest
        set ::net::[set ::net::waiting($verb)] 2
        return
    }
    set i [lsearch -exact $::net::unwaited $verb]
    if {$i >= 0} {
        set ::net::unwaited [lreplace $::net::unwaited $i $i]
        if {[lindex $rest 0] ne "0"} {::net::log "$verb failed: [::join $rest { }]"}
        return
    }
    if {[catch {::net::push $verb $rest} msg]} {::net::log "$verb: $msg"}
}

proc net::cut {text length} {
    return [string range $text 0 [expr {$length - 1}]]
}

proc net::chat {cmd args} {
    if {[exists /sys/servers/chat]} {/sys/servers/chat.$cmd {*}$args}
}

proc net::guest {fields} {
    lassign $fields id name avatar colour gender center
    set name [::net::cut $name $::net::maxname]
    if {![string is integer -strict $id] || $id < 1 || $id > 255 || $id == 100} {error "bad id $id"}
    if {![string is double -strict $center] || $center < -1.0 || $center > 1.0} {set center -0.75}
    if {[exists /sys/network]} {/sys/network.addguest $id $name $avatar $colour $gender $center}
    return $name
}

proc net::push {verb fields} {
    switch -- $verb {
        MEMBER {::net::guest $fields}
        USERJOIN {
            set name [::net::guest $fields]
            ::net::chat userjoin $name ""
        }
        USERLEAVE {
            lassign $fields id name
            if {![string is integer -strict $id]} {error "bad id $id"}
            if {[exists /sys/network]} {/sys/network.removeguest $id}
            ::net::chat userleave [::net::cut $name $::net::maxname]
        }
        USER {
            lassign $fields name world
            set name [::net::cut $name $::net::maxname]
            if {$world eq ""} {set world "(not in a world)"}
            if {[exists /sys/network]} {/sys/network.adduserinfo $name $world}
        }
        TEXTCHAT {
            lassign $fields id text
            if {![string is integer -strict $id]} {error "bad id $id"}
            ::net::chat newtextchat $id [::net::cut $text $::net::maxchat]
        }
        SYSMSG {
            set text [::net::cut [lindex $fields 0] $::net::maxchat]
            ::net::log "server: $text"
            ::net::chat sysmessage $text
        }
        PING {}
        ERROR {::net::log "the server refused a line: [lindex $fields 0]"}
        default {::net::log "unknown line from the server: $verb"}
    }
}
