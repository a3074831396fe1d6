# net:: session control with the simulation server's control connection.
# Variables the programs read: net::state ("online" while a session is live),
# net::wv_connect and net::ack_login (9 cancels a wait).
namespace eval net {
    variable state offline
    variable wv_connect 0
    variable ack_login 0
}
