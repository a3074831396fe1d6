#ifndef N_FTPCLIENT_H
#define N_FTPCLIENT_H
// nFtpClient: a small FTP client for sending files to a data server.
//
// One client holds one control connection:
//   auto ftp = nFtpClient::Create();
//   if (ftp->Connect(login) && ftp->ChangeDir("/data/rollway/"))
//       ftp->PutFile("/home/x/data/a.gpg", "a.gpg");
//   ftp->Close();
// Connect logs in (a wrong password fails here).  ChangeDir makes the
// folder current; a folder that does not exist fails and nothing is sent.
// PutFile sends a local file in binary mode into the current folder, with
// the server connecting back to us for the data (active mode).  Every
// failure leaves a text in GetLastError(); the password never appears in
// it, and the client writes nothing to the log itself.
//
// Calls block the calling thread; connecting gives up after the connect
// timeout, a stalled transfer after the stall timeout.

#include <memory>
#include <string>

struct nFtpLogin {
    std::string host;
    int port = 21;
    std::string user;
    std::string password;
    // Seconds to wait for the server to answer a connection (0: default).
    long connectTimeout = 20;
    // Seconds a transfer may make no progress before it is given up.
    long stallTimeout = 60;
};

class nFtpClient {
public:
    virtual ~nFtpClient() = default;

    virtual bool Connect(const nFtpLogin& login) = 0;
    // An absolute remote folder ("/data/rollway/"); the trailing slash is
    // optional.
    virtual bool ChangeDir(const std::string& dir) = 0;
    // Sends localPath as remoteName into the current folder.
    virtual bool PutFile(const std::string& localPath, const std::string& remoteName) = 0;
    // Ends the session (QUIT) and the connection; safe to call twice.
    virtual void Close() = 0;
    virtual bool IsConnected() const = 0;
    // Text of the latest failure, "" when there was none.
    virtual std::string GetLastError() const = 0;

    // The client over libcurl; null when the library cannot be started.
    static std::unique_ptr<nFtpClient> Create();
};

#endif
