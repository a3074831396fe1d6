#ifndef RWN_NETWORKTEST_H
#define RWN_NETWORKTEST_H
// Fixture for the network session's tests: an engine with a Tcl script
// server, a home with a test avatar model, the session at /sys/network and
// a stand-in server: a UDP socket on 127.0.0.1 that hears the session and
// answers it with bundles.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "enginetest.h"
#include "kernel/nenv.h"
#include "file/nfileserver2.h"
#include "hxnbundle.h"
#include "hxnsimpacket.h"
#include "rwnetwork.h"
#include "test/ntestsupport.h"

namespace fs = std::filesystem;

// One packet's wire bytes.
inline std::string packetBytes(pkttyp_t type, int id, float x, float z, float hx = 0.0f, float hz = -1.0f) {
    hxnSimPacket p(type);
    p.setId((uint8_t)id);
    if (p.hasPose()) {
        p.setPosition(x, z);
        p.setHeading(hx, hz);
    }
    p.assemble();
    return std::string(p.getPacket(), (size_t)p.getSize());
}

// A bundle of packets.
inline std::string bundleOf(const std::vector<std::string>& packets) {
    hxnBundleWriter w(1 << 14);
    for (const auto& p : packets) w.add(p.data(), (int)p.size());
    return std::string(w.data(), (size_t)w.size());
}

class NetworkTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        nFileServer2* fs = kernel->GetFileServer();
        fs->SetAssign("home", home.slash().c_str());
        fs->SetAssign("avatars", (home.str() + "/avatars/").c_str());
        fs::create_directories(home.file("avatars/chair"));
        // The test model: records that it ran and builds the parts the
        // guest uses (a label when the GUI package is there).
        ntest::writeFile(home.file("avatars/chair/avatar.tcl"),
                         "set m [psel]\n"
                         "lappend ::built $m\n"
                         "new nroot $m/matlib\n"
                         "new nshadernode $m/matlib/dynamic_color\n"
                         "new nshadernode $m/matlib/talking_map\n"
                         "new nshadernode $m/matlib/inrange_map\n"
                         "new n3dnode $m/labelnode/talk\n"
                         "new nlinknode $m/labelnode/talk/texmap\n"
                         "new n3dnode $m/labelnode/flip\n"
                         "if {[catch {new hxwlabel $m/labelnode/flip/label}]} {puts {no label class}}\n");
        run("set ::built {}; set ::diffuse {}; set ::joins 0");
        run("proc set_diffuse_by_name {c} {lappend ::diffuse [psel] $c}");
        run("namespace eval net {}; proc net::join {} {incr ::joins}");

        server = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(server, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
        serverPort = ntohs(a.sin_port);

        net = static_cast<rwNetwork*>(kernel->New("rwnetwork", "/sys/network"));
        ASSERT_NE(net, nullptr);
        net->setRandomSeed(7);
        ASSERT_TRUE(net->setSimAddress(("127.0.0.1:" + std::to_string(serverPort)).c_str()));
        body.ident();
        body.m[3][0] = 10.0f;
        body.m[3][2] = 20.0f;
    }
    void TearDown() override {
        close(server);
        EngineTest::TearDown();
    }

    // The next datagram the stand-in server hears (and its sender), "" when
    // none comes within ms.
    std::string serverReceive(int ms = 2000) {
        pollfd p = {server, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return "";
        char buf[65536];
        socklen_t len = sizeof(client);
        ssize_t n = recvfrom(server, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&client), &len);
        return n > 0 ? std::string(buf, (size_t)n) : "";
    }
    // Everything waiting at the server now.
    std::vector<std::string> serverDrain() {
        std::vector<std::string> all;
        for (;;) {
            std::string d = serverReceive(2);
            if (d.empty()) return all;
            all.push_back(d);
        }
    }
    void serverSend(const std::string& datagram) {
        sendto(server, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&client), sizeof(client));
    }
    // Waits until the session's socket has something to read.
    void waitForClient() {
        pollfd p = {net->socket.getHandle(), POLLIN, 0};
        poll(&p, 1, 2000);
    }
    // Starts the session and answers its hello with a bundle; the tick
    // then places the chair.
    void startAndPlace(const std::vector<std::string>& others = {}) {
        net->start();
        ASSERT_FALSE(serverReceive().empty()) << "no hello";
        serverSend(bundleOf(others));
        waitForClient();
        net->tick(body, -0.75f);
        ASSERT_FALSE(net->isPlacementPending());
    }
    void addGuest(int id, const std::string& name = "anna", const std::string& colour = "Blue") {
        net->addGuest(id, name.c_str(), "chair", colour.c_str(), "female", -0.75f);
    }
    int envInt(const char* path) {
        nRoot* o = kernel->Lookup(path);
        return o ? static_cast<nEnv*>(o)->GetI() : -999;
    }

    ntest::TempDir home{"rwnet"};
    rwNetwork* net = nullptr;
    int server = -1;
    int serverPort = 0;
    sockaddr_in client{};
    matrix44 body;
};

#endif
