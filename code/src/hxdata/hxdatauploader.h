#ifndef HX_DATAUPLOADER_H
#define HX_DATAUPLOADER_H
// hxDataUploader: sends the encrypted data files (names ending in ".gpg") of
// a local folder to the research data server by FTP and moves every file
// that was sent into the folder's "uploaded/" subfolder, so each file is
// sent once.
//
//   hxDataUploader up;
//   up.setSrcPath(home + "data/");        // ends in a separator
//   up.setDstPath("/data/rollway/");
//   up.setSettings(settings);             // server, port, user, password
//   int sent = up.upload();               // -1: failed, files kept
//
// One control connection per upload, active mode, binary.  No ".gpg" file:
// no connection at all.  A remote folder that cannot be entered: nothing is
// sent.  Blocks the calling thread.  The password is never logged.

#include <string>
#include <vector>

class nFtpClient;

// Where the data files go.  The defaults are the system's; every value can
// be changed (the data server's "setftp..." commands).
struct hxFtpSettings {
    std::string server = "localhost";
    int port = 21;
    std::string user = "datasink";
    std::string password = "velq4Dat";
    // Seconds to wait for the server (connect) and for a stalled transfer.
    long connectTimeout = 20;
    long stallTimeout = 60;
};

class hxDataUploader {
public:
    hxDataUploader();

    // A missing trailing separator is added.
    void setSrcPath(std::string path) {
        if (!path.empty() && path.back() != '/') path += '/';
        srcPath = std::move(path);
    }
    void setDstPath(std::string path) { dstPath = std::move(path); }
    void setFtpServer(std::string host) { settings.server = std::move(host); }
    void setSettings(const hxFtpSettings& s) { settings = s; }
    const hxFtpSettings& getSettings() const { return settings; }

    // Sends every ".gpg" file of the source folder.  Returns how many files
    // were sent when all of them were (0 when there were none), or -1 when
    // anything failed; getNumSent() then tells how many went before.
    int upload();
    int getNumSent() const { return numSent; }
    int getNumFailed() const { return numFailed; }
    // Why the last upload failed, for the user ("" when it did not): the
    // first failure, with how many files stayed behind.
    const std::string& getError() const { return error; }

    // Names of the regular files in folder that end in ".gpg", sorted.
    static std::vector<std::string> findFiles(const std::string& folder);

private:
    bool processFile(nFtpClient& ftp, const std::string& fileName);
    void logError(const std::string& text);

    std::string srcPath;
    std::string dstPath;
    hxFtpSettings settings;
    int numSent = 0;
    int numFailed = 0;
    std::string error;
};

#endif
