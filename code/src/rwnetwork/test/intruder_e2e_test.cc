// A user drives the yard online (a headless engine-shell world through the
// simulation server, each its own process) while another program on the
// same host sprays the server with datagrams for the ids it can guess
// (the lowest free ones): hellos, poses, binds with made-up tokens and with
// a token of its own account, from fresh sockets, from before the user's
// first datagram on.  The user is placed and drives, another user sees
// where, and the intruder hears nothing.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "hxnbundle.h"
#include "hxnsimpacket.h"
#include "simserverfixture.h"
#include "test/ntestsupport.h"

namespace {

std::string pose(int id, float x, float z) {
    hxnSimPacket p(PKTTYP_POSITION);
    p.setId((uint8_t)id);
    p.setPosition(x, z);
    p.setHeading(0.0f, -1.0f);
    p.assemble();
    return std::string(p.getPacket(), (size_t)p.getSize());
}

// Sprays from a thread of its own, a fresh socket every 50 rounds; every
// socket stays open and counts the packets it hears.  (Its binds with its
// own token for its own id bind its own session, which is in no world: the
// server's answers to that are empty bundles.)
class Intruder {
public:
    Intruder(int serverPort, std::string ownToken) : port(serverPort), token(std::move(ownToken)) {}
    ~Intruder() {
        stop();
        for (int s : sockets) close(s);
    }
    void start() {
        thread = std::thread([this] { run(); });
    }
    void stop() {
        done = true;
        if (thread.joinable()) thread.join();
    }
    int heard() const { return packetsHeard.load(); }

private:
    void run() {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons((uint16_t)port);
        for (int round = 0; !done; ++round) {
            if (round % 50 == 0 && sockets.size() < 200) {
                int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
                sockaddr_in local{};
                local.sin_family = AF_INET;
                local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(local));
                sockets.push_back(s);
            }
            const int s = sockets.back();
            for (int id = 1; id <= 5; ++id) {
                const std::string bind = "bind " + std::to_string(id) + " ";
                for (const std::string& d : {SimTestClient::helloPacket(id), pose(id, 66.0f, 66.0f),
                                             bind + std::string(32, '0'), bind + token})
                    sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof(server));
            }
            char buf[65536];
            for (int each : sockets) {
                for (ssize_t n; (n = recv(each, buf, sizeof(buf), MSG_DONTWAIT)) > 0;)
                    packetsHeard += hxnBundle::count(buf, (int)n);
            }
            usleep(3000);
        }
    }

    int port;
    std::string token;
    std::vector<int> sockets;
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<int> packetsHeard{0};
};

std::string reportValue(const std::string& report, const std::string& key) {
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + " ") == 0) return line.substr(key.size() + 1);
    return "";
}

TEST(Intruder, AUserDrivesWhileAnotherProgramSpraysTheirGuessableIds) {
    SimServerProcess server;
    ASSERT_TRUE(server.start()) << server.log();
    // The intruder's own account gives it a token (not anyone else's).
    SimTestClient mallory;
    ASSERT_TRUE(mallory.connect(server.port()));
    ASSERT_GT(mallory.login("mallory", "pw-mallory"), 0);
    // bob watches the yard.
    SimTestClient bob;
    ASSERT_TRUE(bob.connect(server.port()));
    ASSERT_GT(bob.login("bob", "pw-bob"), 0);
    ASSERT_EQ(bob.request({"JOINVARS", "yard", "chair", "Blue", "male"})[1], "0");
    ASSERT_FALSE(bob.announce().empty());
    ASSERT_EQ(bob.request({"JOIN"})[1], "0");

    Intruder intruder(server.port(), mallory.token);
    intruder.start();

    // What bob hears of each sender.
    std::mutex seenMutex;
    std::map<int, std::vector<std::pair<float, float>>> seen;
    std::atomic<bool> listening{true};
    std::thread listener([&] {
        while (listening) {
            for (const std::string& b : bob.udpDrain(50)) {
                for (int i = 0; i < hxnBundle::count(b.data(), (int)b.size()); ++i) {
                    int at, size;
                    if (!hxnBundle::locate(b.data(), (int)b.size(), i, at, size)) break;
                    hxnSimPacket p(b.data() + at, size);
                    std::lock_guard<std::mutex> l(seenMutex);
                    if (p.isValid() && p.hasPose()) seen[p.getId()].emplace_back(p.getPositionX(), p.getPositionZ());
                }
            }
        }
    });

    ntest::TempDir dir("intruder");
    const std::string report = dir.file("anna.txt");
    const std::string hxsh = std::string(getenv("HX_STAGE_BIN")) + "/hxsh";
    const std::string script = std::string(getenv("HX_SOURCE_DIR")) + "/code/src/rwnetwork/test/e2e_client.tcl";
    pid_t pid = -1;
    ASSERT_EQ(ntest::runProcess({hxsh, script, "-server", server.address(), "-user", "anna", "-password", "pw-anna",
                                 "-role", "roll", "-timeout", "60", "-report", report},
                                {{"HX_GFX", "null"}}, "", &pid),
              0);
    EXPECT_EQ(ntest::finishProcess(pid, 100000), 0);
    listening = false;
    listener.join();
    intruder.stop();

    const std::string r = ntest::readFile(report);
    EXPECT_EQ(reportValue(r, "ended"), "rolled") << r << server.log();
    const int anna = atoi(reportValue(r, "id").c_str());
    ASSERT_GT(anna, 0) << r;
    EXPECT_EQ(intruder.heard(), 0) << "the intruder heard the yard";
    // bob saw anna roll, and only where she was.
    const auto& poses = seen[anna];
    ASSERT_GE(poses.size(), 5u) << server.log();
    for (const auto& [x, z] : poses) EXPECT_LT(std::max(std::fabs(x), std::fabs(z)), 60.0f) << x << " " << z;
    const float rolled = std::hypot(poses.back().first - poses.front().first, poses.back().second - poses.front().second);
    EXPECT_GT(rolled, 3.0f);
    EXPECT_EQ(reportValue(r, "leave"), "0");
}

}  // namespace
