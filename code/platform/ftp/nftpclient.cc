// nFtpClient over libcurl.  One easy handle per client: libcurl keeps the
// control connection of the handle open between transfers, so the login,
// the folder change and every file travel over one connection.

#include "ftp/nftpclient.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdio>
#include <mutex>

namespace {

// Sends files through a libcurl easy handle, with Connect, ChangeDir and PutFile called in that
// order. Connect sets the options that later requests inherit and visits the root URL without a
// body, which performs the login. ChangeDir tries a folder by visiting it and keeps its escaped
// path in dirPart, from which PutFile builds the upload URL. Requests go through perform, and
// failures through fail, which stores the text with the password masked. The library's global
// start-up is done once per process, however many clients are created.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Host names and IPv4/IPv6 literals only: the host is put into a URL, where
// "@", "/" or "?" would change what it means.
bool validHost(const std::string& h) {
    if (h.empty()) return false;
    for (char c : h) {
        // The colon is allowed for IPv6 literals such as "::1", which Connect then puts in
        // brackets.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// connected is true only while curl holds a logged-in handle: Connect sets it last, and Close
// clears both together. A failed Connect may leave a handle behind, but ChangeDir and PutFile test
// connected and refuse.
class nCurlFtpClient : public nFtpClient {
public:
    nCurlFtpClient() {
        globalInit();
        curl = curl_easy_init();
    }
    ~nCurlFtpClient() override { Close(); }

    bool valid() const { return curl != nullptr; }

    bool Connect(const nFtpLogin& l) override {
        // Runs before the checks, so even a refused login ends the previous session. It also nulls
        // the handle, and a new one is made below.
        Close();
        lastError.clear();
        // Stored before the first possible failure, because fail masks the password found in this
        // member.
        login = l;
        if (!validHost(login.host)) return fail("invalid FTP server name");
        if (login.port <= 0 || login.port > 65535) return fail("invalid FTP port");
        if (!curl) curl = curl_easy_init();
        if (!curl) return fail("cannot start the FTP library");
        std::string host = login.host.find(':') != std::string::npos ? "[" + login.host + "]" : login.host;
        base = "ftp://" + host + ":" + std::to_string(login.port) + "/";
        dirPart.clear();

        curl_easy_reset(curl);
        errbuf[0] = 0;
        // libcurl keeps this pointer and writes to it during later requests, so the buffer is a
        // member and not a local.
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
        // Keeps libcurl from using signals for its timeouts, which would disturb a program with
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");  // direct connection
        // A .netrc file of the user must not supply other credentials than the ones in login.
        curl_easy_setopt(curl, CURLOPT_NETRC, (long)CURL_NETRC_IGNORED);
        curl_easy_setopt(curl, CURLOPT_USERNAME, login.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, login.password.c_str());
        curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");  // active mode
        // The whole folder goes out in a single CWD, so "%2Fdata/rollway/" reaches the server as
        // /data/rollway. With the next option a missing folder is an error and is not created.
        curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, (long)CURLFTPMETHOD_SINGLECWD);
        curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, (long)CURLFTP_CREATE_DIR_NONE);
        curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);  // binary
        if (login.connectTimeout > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, login.connectTimeout);
        // These cover different ways to hang: no reply to a command, no data connection back from
        // the server (in milliseconds, so 60 becomes 60000), and a transfer below 1 byte per
        // second for the whole period. With 0 libcurl's defaults stay.
        if (login.stallTimeout > 0) {
            curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, login.stallTimeout);
            curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, login.stallTimeout * 1000L);
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, login.stallTimeout);
        }
        // Log in without a transfer.
        if (!perform(base)) return false;
        connected = true;
        return true;
    }

    bool ChangeDir(const std::string& dir) override {
        lastError.clear();
        if (!connected) return fail("not connected");
        std::string part = escapePath(dir);
        if (part.empty() && !dir.empty()) return fail("invalid remote folder");
        if (!perform(base + part)) return false;
        // Changed only on success; after a failed call PutFile would still use the earlier folder,
        // so callers check the result before sending.
        dirPart = part;
        return true;
    }

    bool PutFile(const std::string& localPath, const std::string& remoteName) override {
        lastError.clear();
        if (!connected) return fail("not connected");
        // The name becomes the last part of the URL, where a slash would select another folder.
        if (remoteName.empty() || remoteName.find('/') != std::string::npos) return fail("invalid remote file name");
        FILE* f = fopen(localPath.c_str(), "rb");
        if (!f) return fail("cannot open " + localPath);
        struct stat st;
        // The size is taken from the open file and not from the path, so it belongs to the file
        // that is read.
        if (fstat(fileno(f), &st) != 0) {
            fclose(f);
            return fail("cannot read " + localPath);
        }
        std::string url = base + dirPart + escape(remoteName);
        // The handle is shared with ChangeDir, so the upload settings made here are undone after
        // the transfer. No read callback is set, so libcurl reads from the FILE itself.
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READDATA, f);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, (curl_off_t)st.st_size);
        bool ok = perform(url, false);
        curl_off_t sent = 0;
        if (ok) curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &sent);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
        // Cleared before fclose, so the handle never keeps a pointer to a closed file.
        curl_easy_setopt(curl, CURLOPT_READDATA, (void*)nullptr);
        fclose(f);
        // Catches a file that changed size while it was read: 4100 bytes at the start must be 4100
        // bytes sent. An empty file passes with 0 on both sides.
        if (ok && sent != (curl_off_t)st.st_size) return fail("transfer of " + remoteName + " incomplete");
        return ok;
    }

    void Close() override {
        connected = false;
        dirPart.clear();
        // The null check makes a second call harmless. lastError is left alone, so the reason for
        // a failure can still be read after closing.
        if (curl) {
            // Cleaning up the handle sends QUIT and closes the connection.
            curl_easy_cleanup(curl);
            curl = nullptr;
        }
    }

    bool IsConnected() const override { return connected; }
    std::string GetLastError() const override { return lastError; }

private:
    // Returns false so that callers can record the text and leave in one statement.
    bool fail(const std::string& text) {
        lastError = redact(text);
        return false;
    }

    bool perform(const std::string& url, bool noBody = true) {
        // libcurl fills the buffer only when it has something to say, so the text of an earlier
        // request has to be cleared first.
        errbuf[0] = 0;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOBODY, noBody ? 1L : 0L);
        CURLcode rc = curl_easy_perform(curl);
        if (rc == CURLE_OK) return true;
        // libcurl's error buffer keeps the first note of a transfer; in active
        // mode that can be a harmless one about the data address, which
        // would hide the real reason.
        std::string text = errbuf[0] ? std::string(errbuf) : std::string();
        if (text.empty() || text.find("inet_ntop") != std::string::npos) text = curl_easy_strerror(rc);
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        // The code is added only when the text lacks it: a message already containing "530" stays
        // as it is. 0 means that no reply came.
        if (code > 0 && text.find(std::to_string(code)) == std::string::npos)
            text += " (server reply " + std::to_string(code) + ")";
        return fail(text);
    }

    // A server message could echo what it was sent; the password is never
    // passed on.
    std::string redact(std::string text) const {
        const std::string& p = login.password;
        if (p.size() < 3) return text;
        // The search resumes 4 characters on, behind the inserted "****", so a replacement is
        // never matched again. The length check above also keeps an empty password out of this
        // loop, as it would match everywhere.
        for (size_t at = text.find(p); at != std::string::npos; at = text.find(p, at + 4)) text.replace(at, p.size(), "****");
        return text;
    }

    std::string escape(const std::string& s) {
        // The result is allocated by libcurl and must be released with curl_free. A slash would be
        // escaped too, which is why escapePath passes one segment at a time. "b c.gpg" becomes
        // "b%20c.gpg".
        char* e = curl_easy_escape(curl, s.data(), (int)s.size());
        std::string r = e ? e : "";
        curl_free(e);
        return r;
    }

    // "/data/rollway/" -> "%2Fdata/rollway/" (an absolute folder, changed to
    // in one step).
    std::string escapePath(const std::string& dir) {
        std::string out;
        size_t i = 0;
        if (!dir.empty() && dir[0] == '/') {
            out = "%2F";
            i = 1;
        }
        while (i < dir.size()) {
            size_t slash = dir.find('/', i);
            std::string seg = dir.substr(i, slash == std::string::npos ? std::string::npos : slash - i);
            // Empty segments are skipped, so "/data//x" gives "%2Fdata/x/". The slash after each
            // segment lets PutFile append the file name directly.
            if (!seg.empty()) out += escape(seg) + "/";
            if (slash == std::string::npos) break;
            i = slash + 1;
        }
        return out;
    }

    CURL* curl = nullptr;
    nFtpLogin login;
    // Ends with a slash, and dirPart is appended to it without a separator.
    std::string base;
    std::string dirPart;
    std::string lastError;
    bool connected = false;
    char errbuf[CURL_ERROR_SIZE] = {0};
};

}  // namespace

std::unique_ptr<nFtpClient> nFtpClient::Create() {
    auto c = std::make_unique<nCurlFtpClient>();
    // The constructor cannot return a failure, so a missing handle is detected here and turned
    // into null.
    if (!c->valid()) return nullptr;
    return c;
}
