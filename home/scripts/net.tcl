# net:: session control over the simulation server's control connection.
#
# This build has no network client: these procedures answer as a client
# that can reach no server.  They keep the results the programs rely on:
#   net::connect                 "9" when cancelled (net::wv_connect set to
#                                9); otherwise net::state says whether the
#                                control connection is up ("connected")
#   net::login NAME PASSWORD     0 logged in, 1 timed out, 2 no such user,
#                                3 name in use, 4 already logged in,
#                                9 cancelled (net::ack_login set to 9)
#   net::leave, net::sendfile FILE USER
#                                0 done
# Here connect leaves net::state "offline", so no login, session or file
# transfer is ever attempted; the others answer "1" (not done).
#
# Variables the programs read: net::state ("connected" once the control
# connection is up, "online" while a session is live), net::wv_connect and
# net::ack_login (9 cancels a wait).
namespace eval net {
    variable state offline
    variable wv_connect 0
    variable ack_login 0
    variable host ""
    variable port ""
    variable joinvars {}
}

proc net::setctrladdress {host port} {
    set net::host $host
    set net::port $port
    return ""
}

proc net::connect {} {
    puts "net: not connected: this build has no network client (server $net::host port $net::port)"
    set net::state offline
    return "1 not connected"
}

proc net::login {name password} { return "1 not connected" }
proc net::createuser {name password} { return "1 not connected" }
proc net::logout {} {
    set net::state offline
    return 0
}
proc net::setJoinVars {world avatar colour gender} {
    set net::joinvars [list $world $avatar $colour $gender]
    return ""
}
proc net::setWorld {world} { return "" }
proc net::join {} { return "" }
proc net::infoPositions {} { return "" }
proc net::infoUsers {} { return "" }
proc net::leave {} { return "1 not connected" }
proc net::sendfile {file user} { return "1 not connected" }
proc net::send_text_chat {text} { return "1 not connected" }
