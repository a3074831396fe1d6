// The non-blocking client socket against real sockets on 127.0.0.1.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "hxnsocket.h"
#include "test/ntestsupport.h"

namespace {

// A listening or datagram socket of the test on 127.0.0.1 and a free port.
struct Peer {
    // Owned and closed by the destructor. A test that closes it earlier must set it to -1, or a
    // descriptor opened since under the same number could be closed.
    int fd = -1;
    int port = 0;
    explicit Peer(int type) {
        fd = socket(AF_INET, type, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so the system picks a free one; getsockname() then tells
        // which.
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        socklen_t len = sizeof(a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // The system completes connections from the backlog by itself, so a client can be
        // connected before the test calls accept().
        if (type == SOCK_STREAM) listen(fd, 4);
    }
    ~Peer() { close(fd); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
};

// Waits (briefly) until fd is readable.
bool readable(int fd, int ms = 2000) {
    pollfd p = {fd, POLLIN, 0};
    // poll() also returns 1 for an error or a hang-up, so a stream whose peer has closed counts as
    // readable.
    return poll(&p, 1, ms) == 1;
}

// Polls a condition for up to two seconds (scaled).
template <class F>
bool eventually(F f) {
    return ntest::waitUntil(f, ntest::ceiling(2));
}

// A stream socket connected to a listening peer of the test.
struct StreamPair {
    Peer server{SOCK_STREAM};
    hxnSocket s;
    // The accepted end of the connection, closed by the destructor unless a test has closed it and
    // set it to -1.
    int peer = -1;
    // Connects; false when it did not.
    bool connect() {
        if (!s.init() || !s.setAddress(server.address().c_str())) return false;
        // Only starts the connection; the wait below polls isConnected() until it stands.
        s.beginConnect();
        if (!eventually([&] { return s.isConnected(); })) return false;
        peer = accept(server.fd, nullptr, nullptr);
        return peer >= 0;
    }
    // Reads what the peer gets until it holds size bytes (flushing the
    // socket meanwhile).
    std::string peerReads(size_t size) {
        std::string got;
        // A blocking recv() could wait for bytes that still lie in the socket's own queue, and the
        // loop would never come back to flush() them.
        fcntl(peer, F_SETFL, O_NONBLOCK);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ntest::ceilingMs(4));
        while (got.size() < size && std::chrono::steady_clock::now() < end) {
            s.flush();
            char buf[65536];
            ssize_t n = recv(peer, buf, sizeof(buf), 0);
            if (n > 0)
                got.append(buf, (size_t)n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // May be shorter than size when the time runs out, so callers compare the length.
        return got;
    }
    ~StreamPair() {
        if (peer >= 0) close(peer);
    }
};

TEST(SocketAddress, ParsingTable) {
    struct Case {
        std::string address;
        bool ok;
        const char* host;
        const char* port;
        // -1 leaves the port number unchecked, as in the rows that fail.
        int number;
        // nullptr means that nothing at all may be logged.
        const char* warning;
    };
    const std::string longName = std::string(130, 'h') + ":99" + std::string(67, '9');  // 200 characters
    // Without a colon the whole text is the port and the host is localhost. The number comes from
    // the leading digits, so "80x" gives 80 and a name gives 0. The name under .invalid is
    // reserved never to resolve.
    const Case cases[] = {
        {"127.0.0.1:3152", true, "127.0.0.1", "3152", 3152, nullptr},
        {"localhost:80x", true, "localhost", "80x", 80, nullptr},
        {"4000", true, "localhost", "4000", 4000, nullptr},
        {"simserver", true, "localhost", "simserver", 0, nullptr},
        {":1127", false, "", "1127", -1, "hxnSocket::setAddress(): hostname broken (before ':')"},
        {"127.0.0.1:", false, "127.0.0.1", "", -1, "hxnSocket::setAddress(): portname broken or no portname"},
        {"127.0.0.1:70000", false, "127.0.0.1", "70000", -1, "hxnSocket::setAddress(): portname broken or no portname"},
        {"no-such-host.invalid:1", false, "no-such-host.invalid", "1", -1, "hxnSocket::setAddress(): unknown host!"},
        // Cut to 127 characters before the colon: no colon is left.
        {longName, true, "localhost", "", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        ntest::LogCapture log;
        hxnSocket s;
        EXPECT_EQ(s.setAddress(c.address.c_str()), c.ok);
        if (c.address == longName) {
            EXPECT_EQ(std::string(s.getHost()), "localhost");
            // The 127 characters left are all 'h' and are taken as a port, which is cut again to
            // 63.
            EXPECT_EQ(std::string(s.getPort()), std::string(63, 'h'));
        } else {
            EXPECT_EQ(std::string(s.getHost()), c.host);
            EXPECT_EQ(std::string(s.getPort()), c.port);
        }
        if (c.number >= 0) {
            EXPECT_EQ(s.getPortNumber(), c.number);
        }
        if (c.warning)
            EXPECT_TRUE(log.contains(std::string("WARN hxnsocket/")) && log.contains(c.warning)) << log.text();
        else
            EXPECT_EQ(log.text(), "");
    }
}

TEST(SocketAddress, AFailedAddressKeepsThePreviousServer) {
    hxnSocket s;
    ASSERT_TRUE(s.setAddress("127.0.0.1:5000"));
    EXPECT_FALSE(s.setAddress("127.0.0.1:"));
    // A failed call does replace the host and port texts, as the empty port below shows, but the
    // address used for sending stays at 5000.
    EXPECT_EQ(ntohs(s.getServerAddress().sin_port), 5000);
    EXPECT_STREQ(s.getPort(), "");
}

TEST(SocketType, OnlyExactlyTCPIsAStream) {
    hxnSocket s;
    // 1 is the stream type, which a new socket has; 2 is what any other name tried here gives.
    // Case matters, so "tcp" gives 2.
    EXPECT_EQ(s.getType(), 1);
    s.setType("tcp");
    EXPECT_EQ(s.getType(), 2);
    s.setType("TCP");
    EXPECT_EQ(s.getType(), 1);
    s.setType("UDP");
    EXPECT_EQ(s.getType(), 2);
}

TEST(DatagramSocket, SendsToTheServerAndHearsOnlyIt) {
    Peer server(SOCK_DGRAM), stranger(SOCK_DGRAM);
    hxnSocket s;
    s.setType("UDP");
    ASSERT_TRUE(s.init());
    ASSERT_TRUE(s.setAddress(server.address().c_str()));
    EXPECT_FALSE(s.isConnected());

    // Values that recvMsg() must overwrite: a failed call has to leave a null pointer and a length
    // of 0.
    char* data = reinterpret_cast<char*>(1);
    int length = 99;
    ntest::LogCapture log;
    EXPECT_FALSE(s.recvMsg(data, length));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(log.text(), "") << "nothing waiting is silent";

    ASSERT_TRUE(s.sendMsg(std::string("hello")));
    ASSERT_TRUE(readable(server.fd));
    char buf[64];
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    // The test never chose the client's port, so it learns the address to answer from this first
    // datagram.
    ssize_t n = recvfrom(server.fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    EXPECT_EQ(std::string(buf, (size_t)n), "hello");

    // A stranger's datagram never arrives; the server's does.
    sendto(stranger.fd, "spoof", 5, 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    // Sent after the stranger's datagram, so a socket that let both in would hand out "spoof"
    // first. The second recvMsg() below shows that nothing else is left.
    sendto(server.fd, "reply", 5, 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    ASSERT_TRUE(readable(s.getHandle()));
    ASSERT_TRUE(s.recvMsg(data, length));
    EXPECT_EQ(std::string(data, (size_t)length), "reply");
    EXPECT_FALSE(s.recvMsg(data, length));
}

TEST(DatagramSocket, ClearDrainsAndARefusedPeerIsSilent) {
    Peer server(SOCK_DGRAM);
    hxnSocket s;
    s.setType("UDP");
    ASSERT_TRUE(s.setAddress(server.address().c_str()));  // before init
    ASSERT_TRUE(s.init());
    ASSERT_TRUE(s.sendMsg("x", 1));
    ASSERT_TRUE(readable(server.fd));
    char buf[16];
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    recvfrom(server.fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    for (int i = 0; i < 5; ++i) sendto(server.fd, "y", 1, 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    ASSERT_TRUE(readable(s.getHandle()));
    // readable() returns with the first datagram; the pause gives the other four time to arrive
    // before clear().
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s.clear();
    char* data;
    int length;
    EXPECT_FALSE(s.recvMsg(data, length));

    // The server goes away: the refusal that comes back is not an error.
    close(server.fd);
    // Keeps the destructor from closing this number a second time.
    server.fd = -1;
    ntest::LogCapture log;
    s.sendMsg("z", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Receives twice, so that neither the call that may meet the refusal nor the one after it
    // reports a message or logs anything.
    EXPECT_FALSE(s.recvMsg(data, length));
    EXPECT_FALSE(s.recvMsg(data, length));
    EXPECT_EQ(log.text(), "");
}

TEST(StreamSocket, ConnectsSendsLinesAndSeesTheEnd) {
    StreamPair pair;
    ASSERT_TRUE(pair.connect());
    hxnSocket& s = pair.s;
    const int peer = pair.peer;

    ASSERT_TRUE(s.sendMsg(std::string("line one\n")));
    ASSERT_TRUE(readable(peer));
    char buf[64];
    ssize_t n = recv(peer, buf, sizeof(buf), 0);
    EXPECT_EQ(std::string(buf, (size_t)n), "line one\n");

    send(peer, "answer\n", 7, 0);
    ASSERT_TRUE(readable(s.getHandle()));
    char* data;
    int length;
    ASSERT_TRUE(s.recvMsg(data, length));
    EXPECT_EQ(std::string(data, (size_t)length), "answer\n");

    // The peer closes: the end of the stream is seen, clear returns at once,
    // and a send afterwards raises no SIGPIPE.
    close(pair.peer);
    // The pair's destructor must not close it again; the local copy named peer is stale from here
    // on.
    pair.peer = -1;
    ASSERT_TRUE(readable(s.getHandle()));
    // The end is noticed by reading: the socket is readable, but recvMsg() has no data to give and
    // marks the end of the stream.
    EXPECT_FALSE(s.recvMsg(data, length));
    EXPECT_TRUE(s.isEndOfStream());
    EXPECT_FALSE(s.isConnected());
    s.clear();
    // One send would not be enough, because the first after the peer's close can still be taken by
    // the system. A later one meets the broken connection, where an unguarded write would end the
    // process.
    for (int i = 0; i < 3; ++i) s.sendMsg(std::string(1000, 'x'));
    SUCCEED();
}

TEST(StreamSocket, ARefusedConnectIsNeverConnected) {
    int port;
    {
        // Binds and listens only to get a port number; at the end of the block the socket is
        // closed and a connect to that port is refused.
        Peer gone(SOCK_STREAM);
        port = gone.port;
    }
    hxnSocket s;
    ASSERT_TRUE(s.init());
    ASSERT_TRUE(s.setAddress(("127.0.0.1:" + std::to_string(port)).c_str()));
    ntest::LogCapture log;
    s.beginConnect();
    // The refusal may come after beginConnect() has returned, so the state is asked again and
    // again for about 200 ms. A failed connect also makes a socket writable, which must not pass
    // for connected.
    for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(s.isConnected());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(s.isEndOfStream());
}

TEST(StreamSocket, APartialSendKeepsItsRestAheadOfTheNextLine) {
    StreamPair pair;
    ASSERT_TRUE(pair.connect());
    // Small buffers at both ends fill after fewer lines, so a partial send comes soon.
    int small = 4096;
    setsockopt(pair.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    setsockopt(pair.s.getHandle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));

    // Lines until the kernel takes no more at once; the peer reads nothing yet.
    std::string expected;
    int lines = 0;
    // sendMsg() still returns true when the system takes only part of a line; the rest shows up as
    // pending bytes. The bound on lines ends the loop if that never happens, and the ASSERT_GT
    // below then fails.
    while (pair.s.getPendingBytes() == 0 && lines < 100000) {
        std::string line = "line " + std::to_string(lines) + " " + std::string(300, (char)('a' + lines % 26)) + "\n";
        ++lines;
        ASSERT_TRUE(pair.s.sendMsg(line));
        expected += line;
    }
    ASSERT_GT(pair.s.getPendingBytes(), 0);
    // These lines are sent while the rest of an earlier one waits. They must queue behind it, or
    // their text would land in the middle of that line.
    for (int i = 0; i < 20; ++i) {
        std::string line = "after " + std::to_string(i) + "\n";
        ASSERT_TRUE(pair.s.sendMsg(line));
        expected += line;
    }
    const std::string got = pair.peerReads(expected.size());
    EXPECT_EQ(got.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a failure does not print both long texts.
    EXPECT_TRUE(got == expected) << "lines were split or reordered";
}

TEST(StreamSocket, SendsFromTwoThreadsDoNotInterleave) {
    StreamPair pair;
    ASSERT_TRUE(pair.connect());
    auto sender = [&](char c) {
        for (int i = 0; i < 200; ++i) pair.s.sendMsg(std::string(100, c) + "\n");
    };
    std::thread a(sender, 'a'), b(sender, 'b');
    // Both threads can finish before the peer reads anything, since what the system does not take
    // stays queued until peerReads() flushes it.
    a.join();
    b.join();
    const std::string got = pair.peerReads(2u * 200 * 101);
    // Each thread sends 200 lines of 100 letters and a newline, 40400 bytes in all. The loop steps
    // by 101, so the total must be right first.
    ASSERT_EQ(got.size(), 2u * 200 * 101);
    for (size_t at = 0; at < got.size(); at += 101) {
        const std::string line = got.substr(at, 101);
        // The two threads' lines may come in any order; only a line that mixes both letters or is
        // broken fails.
        ASSERT_TRUE(line == std::string(100, 'a') + "\n" || line == std::string(100, 'b') + "\n") << at;
    }
}

TEST(Socket, CloseAndInitAgain) {
    Peer server(SOCK_DGRAM);
    hxnSocket s;
    s.setType("UDP");
    ASSERT_TRUE(s.init());
    EXPECT_GE(s.getHandle(), 0);
    s.close();
    EXPECT_EQ(s.getHandle(), -1);
    // A closed socket reports the end of the stream even when its type is datagram.
    EXPECT_TRUE(s.isEndOfStream());
    // A closed socket is never 0 (standard input) and sends fail cleanly.
    EXPECT_FALSE(s.sendMsg("x", 1));
    // The same object can be opened again after close(); the address is then set anew before
    // sending.
    ASSERT_TRUE(s.init());
    ASSERT_TRUE(s.setAddress(server.address().c_str()));
    EXPECT_TRUE(s.sendMsg("x", 1));
}

}  // namespace
