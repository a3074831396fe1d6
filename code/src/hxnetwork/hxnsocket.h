#ifndef HXN_SOCKET_H
#define HXN_SOCKET_H
// hxnSocket: a non-blocking client socket to one server address.
//
// A stream (TCP, the default) or datagram (UDP) socket that never blocks
// the tick that uses it:
//   init()            makes the socket (non-blocking);
//   setAddress(a)     "host:port", or "port" alone for localhost;
//   beginConnect()    stream: starts the connect; isConnected() polls it
//                     (at most 100 us);
//   sendMsg(...)      to the server;
//   recvMsg(...)      one receive without waiting;
//   clear()           drains what is waiting;
//   close()           back to no socket (init may run again).
//
// A datagram socket is connected to the server address once both are
// known, so the kernel drops datagrams from anyone else; receives also
// compare the source with the server address and drop strangers.
//
// Stream sends: what the kernel does not take at once is kept and sent
// first by the next send (or flush(), or the next receive or connection
// poll), so lines never interleave.  Sends never raise SIGPIPE.
//
// Threads: sends may come from several threads (they are serialised);
// receives, init, close and setAddress from one.

#include <netinet/in.h>

#include <mutex>
#include <string>

class hxnSocket {
public:
    static const int BufferSize = 32768;
    // Unsent stream bytes beyond this make a send fail.
    static const int MaxPending = 1 << 20;

    hxnSocket();
    virtual ~hxnSocket();
    hxnSocket(const hxnSocket&) = delete;
    hxnSocket& operator=(const hxnSocket&) = delete;

    // Exactly "TCP" selects a stream socket, anything else datagram; takes
    // effect at the next init().
    void setType(const char* type);
    // 1 stream, 2 datagram.
    int getType() const { return type; }
    bool init();
    bool setAddress(const char* address);
    void beginConnect();
    bool isConnected();
    bool sendMsg(const char* data, int length);
    bool sendMsg(const std::string& s);
    // Sends what earlier stream sends left over; true when nothing is left.
    bool flush();
    // On success data points into the socket's buffer (valid until the
    // next receive); on failure data is null and length 0.
    bool recvMsg(char*& data, int& length);
    void clear();
    void close();
    bool bindToPort(int port);
    void debug();

    // -1 while closed.
    int getHandle() const { return handle; }
    bool isEndOfStream() const { return endOfStream; }
    const char* getHost() const { return hostText; }
    const char* getPort() const { return portText; }
    int getPortNumber() const { return portNumber; }
    const sockaddr_in& getServerAddress() const { return serverAddress; }
    int getPendingBytes();

protected:
    // For derived sockets: the class name their messages begin with and
    // the source name of their warnings.
    hxnSocket(const char* className, const char* sourceName, int type);
    // One receive into the buffer; the byte count, 0 for end of stream, -1
    // when nothing was received (errors printed as "<receiveName>(): error
    // recieving  -  %i").
    int receive(const char* receiveName);
    char* getBuffer() { return buffer; }

private:
    void warn(int line, const std::string& what);
    void connectDatagram();
    bool fromServer(const sockaddr_in& from) const;
    // 1 all sent, 0 some left for later, -1 the connection failed.
    int flushLocked();

    std::string className;
    std::string sourceName;
    int handle = -1;
    int type = 1;
    sockaddr_in serverAddress;
    bool haveAddress = false;
    char hostText[64];
    char portText[64];
    uint16_t portNumber = 0;
    char* buffer;
    bool endOfStream = true;
    std::mutex sendMutex;
    std::string pending;
};

#endif
