#ifndef SERVERS_SERVERPEERS_H
#define SERVERS_SERVERPEERS_H
// For tests of our servers and their clients: a pose packet's bytes, and an
// intruder, another program on the same host that sprays a server's UDP
// port from sockets of its own.
//
//   std::string p = simPose(3, 1.0f, 2.0f);      // sender 3, heading 0, -1
//   std::string v = voicePacket(3, {4, 5});      // one frame for 4 and 5
//   for (const std::string& p : packetsOf(bundles)) ...   // what bundles carry
//   UdpIntruder spray(port, {"tracer 2", p}, [](const char*, int) { return 1; });
//   spray.start();                  // a round every few ms, on a thread
//   ...
//   spray.stop();  spray.heard();   // what its sockets heard, as counted

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hxnbundle.h"
#include "hxnsimpacket.h"

// A pose packet of id at (x, z) heading (hx, hz).
inline std::string simPose(int id, float x, float z, float hx = 0.0f, float hz = -1.0f) {
    hxnSimPacket p(PKTTYP_POSITION);
    p.setId((uint8_t)id);
    p.setPosition(x, z);
    p.setHeading(hx, hz);
    p.assemble();
    return std::string(p.getPacket(), (size_t)p.getSize());
}

// One voice frame of 33 bytes for the recipients; with a pose at x, z
// (heading 0, 1) when withPose.
inline std::string voicePacket(int id, std::vector<uint8_t> recipients, bool withPose = false, float x = 1.0f,
                               float z = 2.0f) {
    static const std::string bytes(33, 'v');
    hxnSimPacket p(withPose ? PKTTYP_POSITION_VOICE : PKTTYP_VOICE);
    p.setId((uint8_t)id);
    if (withPose) {
        p.setPosition(x, z);
        p.setHeading(0.0f, 1.0f);
    }
    p.setVoiceData(bytes.data(), 1, 33);
    p.setVoiceRecipients(recipients.data(), (int)recipients.size());
    p.assemble();
    return std::string(p.getPacket(), (size_t)p.getSize());
}

// The packets that the bundles carry, each as its own bytes.
inline std::vector<std::string> packetsOf(const std::vector<std::string>& bundles) {
    std::vector<std::string> all;
    for (const std::string& b : bundles) {
        for (int i = 0; i < hxnBundle::count(b.data(), (int)b.size()); ++i) {
            int at, size;
            if (!hxnBundle::locate(b.data(), (int)b.size(), i, at, size)) break;
            all.push_back(b.substr((size_t)at, (size_t)size));
        }
    }
    return all;
}

// Sends the datagrams to the port on 127.0.0.1 every periodMs, from a fresh
// socket every 50 rounds; every socket stays open, and what it hears is
// counted by count (the bytes of one datagram: how much of it counts).
class UdpIntruder {
public:
    UdpIntruder(int port, std::vector<std::string> datagrams, std::function<int(const char*, int)> count,
                int periodMs = 3)
        : port(port), datagrams(std::move(datagrams)), count(std::move(count)), periodMs(periodMs) {}
    ~UdpIntruder() {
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
    int heard() const { return counted.load(); }

private:
    void run() {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons((uint16_t)port);
        for (int round = 0; !done; ++round) {
            if (round % 50 == 0 && sockets.size() < 200) {
                const int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
                sockaddr_in local{};
                local.sin_family = AF_INET;
                local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(local));
                sockets.push_back(s);
            }
            for (const std::string& d : datagrams)
                sendto(sockets.back(), d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof(server));
            char buf[65536];
            for (int s : sockets)
                for (ssize_t n; (n = recv(s, buf, sizeof(buf), MSG_DONTWAIT)) > 0;) counted += count(buf, (int)n);
            usleep((useconds_t)periodMs * 1000);
        }
    }

    int port;
    std::vector<std::string> datagrams;
    std::function<int(const char*, int)> count;
    int periodMs;
    std::vector<int> sockets;
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<int> counted{0};
};

#endif
