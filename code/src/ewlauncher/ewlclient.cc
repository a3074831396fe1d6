/*
 * Lets scripts log a hub client in and wait for the outcome. Each command handler reads its
 * argument from the nCmd, calls the matching method and, where there is a result, writes it back
 * as a string, with booleans as "true" or "false". A direct login stores the given address and
 * then takes the same path as a normal one, which drives the client's update() itself until the
 * state settles. The hub check stands apart: it opens a throwaway connection and changes nothing
 * in the client.
 */
#include "ewlauncher/ewlclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "kernel/nkernelserver.h"

namespace {

// Splits "host[:port]" (port 1127 when absent).
bool splitAddress(const std::string& address, std::string& host, std::string& port) {
    // Without a colon, npos makes substr take the whole text as host. "hub:2000" gives "hub" and
    // "2000"; "hub:" is refused for its empty port.
    const size_t colon = address.rfind(':');
    host = address.substr(0, colon);
    port = colon == std::string::npos ? "1127" : address.substr(colon + 1);
    return !host.empty() && !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
}

// True when a TCP connection to address is made within ms.
bool answers(const std::string& address, int ms) {
    std::string host, port;
    if (!splitAddress(address, host, port)) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return false;
    bool ok = false;
    // Non-blocking, so that connect returns at once and poll sets the limit; the name lookup above
    // is not counted in ms.
    int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s >= 0) {
        int rc = connect(s, found->ai_addr, found->ai_addrlen);
        if (rc == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            pollfd p = {s, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof(err);
            // A refused connection also wakes poll, so only SO_ERROR being 0 proves success.
            ok = poll(&p, 1, ms) == 1 && getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        close(s);
    }
    freeaddrinfo(found);
    return ok;
}

ewLauncherClient* self(void* o) { return n_self<ewLauncherClient>(o); }
const char* text(bool b) { return b ? "true" : "false"; }
void c_logintoserverhub(void* o, nCmd* c) { c->Out()->SetS(text(self(o)->loginToServerHub())); }
void c_loginp2p(void* o, nCmd* c) {
    std::string address = c->In()->GetStr();
    c->Out()->SetS(text(self(o)->loginP2P(address)));
}
void c_loginuser(void* o, nCmd* c) { c->Out()->SetS(text(self(o)->loginUser())); }
void c_gettype(void* o, nCmd* c) { c->Out()->SetS(self(o)->getType()); }
void c_setperiod(void* o, nCmd* c) { self(o)->setSynchedObjectUpdatePeriod(c->In()->GetF()); }

bool n_ewlauncherclient_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("ewclient", cl);
    cl->BeginCmds();
    // The letters around the name give result and argument types (s string, f float, v none) and
    // must match what the handler reads and writes.
    cl->AddCmd("s_logintoserverhub_v", N_FOURCC('L', 'H', 'U', 'B'), c_logintoserverhub);
    cl->AddCmd("s_loginp2p_s", N_FOURCC('L', 'P', '2', 'P'), c_loginp2p);
    cl->AddCmd("s_loginuser_v", N_FOURCC('L', 'U', 'S', 'R'), c_loginuser);
    cl->AddCmd("s_gettype_v", N_FOURCC('G', 'T', 'Y', 'L'), c_gettype);
    cl->AddCmd("v_setsynchedobjectupdateperiod_f", N_FOURCC('S', 'S', 'O', 'U'), c_setperiod);
    cl->EndCmds();
    return true;
}

void* n_ewlauncherclient_new() { return n_new_object<ewLauncherClient>(); }

}  // namespace

void ewLauncherClientRegister(nKernelServer* kernel) {
    kernel->AddModule("ewlauncherclient", n_ewlauncherclient_init, nullptr, n_ewlauncherclient_new);
}

bool ewLauncherClient::loginToServerHub() { return answers(getHubAddress(), 3000); }

bool ewLauncherClient::loginP2P(std::string address) {
    std::string host, port;
    if (!splitAddress(address, host, port)) {
        setError("BadAddress");
        return false;
    }
    // The port is always written out: "localhost" is stored as "localhost:1127".
    setHubAddress(host + ":" + port);
    return loginUser();
}

bool ewLauncherClient::loginUser() {
    requestLogin();
    if (!getError().empty()) return false;
    // The first update starts the attempt; back to idle means it ended
    // (refused, no connection, or the login's own time limit of 1000
    // ticks).
    for (int tick = 0; tick < 1500; ++tick) {
        update();
        const int s = getState();
        // Relies on the order of the states: Tracing and everything after it count as logged in.
        if (s >= Tracing) return true;
        if (s == Idle) return false;
        // 1500 ticks of at least 10 ms make 15 s or more, so the login's own 1000-tick limit
        // normally ends the wait first.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    setError("Timeout");
    disconnect();
    return false;
}

std::string ewLauncherClient::getType() {
    // Without this check, a teacher id still at 0 would read as "teacher".
    if (!isRoleKnown()) return "";
    return getTeacher() != 0 ? "student" : "teacher";
}
