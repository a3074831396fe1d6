/*
 * Sends a folder's .gpg files one after another over a single FTP connection and renames each sent
 * one into a subfolder, which takes it out of the next listing. upload() lists the files first,
 * then connects and enters the remote folder; if either step fails, every file counts as failed.
 * After that, processFile handles one file at a time, and a refused file does not stop the rest.
 * Paths and settings have to be set before upload() is called.
 */
#include "hxdatauploader.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>

#include "ftp/nftpclient.h"
#include "kernel/ntypes.h"

namespace fs = std::filesystem;

hxDataUploader::hxDataUploader() = default;

std::vector<std::string> hxDataUploader::findFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code passed in, a missing or unreadable folder ends the loop instead of
    // throwing, and upload() sees no files.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        // Uses its own error code, so one entry that cannot be examined is skipped without ending
        // the walk through ec.
        if (!it->is_regular_file(sec)) continue;
        std::string name = it->path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gpg") == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void hxDataUploader::logError(const std::string& text) {
    if (!text.empty()) n_printf("    %s\n", text.c_str());
}

int hxDataUploader::upload() {
    numSent = 0;
    numFailed = 0;
    error.clear();
    n_printf("Uploading files to server...\n");

    std::vector<std::string> files = findFiles(srcPath);
    if (files.empty()) {
        n_printf("##hxDataUploader::upload() -  no files to send.\n");
        return 0;
    }

    std::unique_ptr<nFtpClient> ftp = nFtpClient::Create();
    if (!ftp) {
        n_printf("##hxDataUploader::upload() -  InternetOpen failed!!\n");
        logError("cannot start the FTP library");
        numFailed = (int)files.size();
        error = "cannot start the FTP library";
        return -1;
    }

    nFtpLogin login;
    login.host = settings.server;
    login.port = settings.port;
    login.user = settings.user;
    login.password = settings.password;
    login.connectTimeout = settings.connectTimeout;
    login.stallTimeout = settings.stallTimeout;
    if (!ftp->Connect(login)) {
        n_printf("##hxDataUploader::upload() -    InternetConnect failed!!\n");
        logError(ftp->GetLastError());
        error = "cannot connect to " + settings.server + ":" + std::to_string(settings.port) + ": " +
                ftp->GetLastError();
        ftp->Close();
        numFailed = (int)files.size();
        return -1;
    }

    // processFile puts files under their bare names, so the remote folder must be current before
    // the first one goes.
    if (!ftp->ChangeDir(dstPath)) {
        n_printf("##hxDataUploader::upload() -    FtpSetCurrentDirectory failed!!\n");
        logError(ftp->GetLastError());
        error = "the server refused the folder " + dstPath + ": " + ftp->GetLastError();
        ftp->Close();
        numFailed = (int)files.size();
        return -1;
    }

    std::string firstFailure;
    for (const std::string& name : files) {
        if (processFile(*ftp, name)) {
            ++numSent;
        } else {
            // Only the first failure is kept, while numFailed is still 0. With three files and the
            // second refused, numSent is 2, the error starts "1 of 3 files not sent" and the
            // result is -1.
            if (!numFailed) firstFailure = name + ": " + ftp->GetLastError();
            ++numFailed;
        }
    }
    ftp->Close();
    if (numFailed)
        error = std::to_string(numFailed) + " of " + std::to_string(files.size()) + " files not sent (" +
                firstFailure + ")";
    return numFailed == 0 ? numSent : -1;
}

bool hxDataUploader::processFile(nFtpClient& ftp, const std::string& fileName) {
    std::string local = srcPath + fileName;
    n_printf("> uploading:  %s\n", local.c_str());
    if (!ftp.PutFile(local, fileName)) {
        n_printf("##hxDataUploader::processFile()  -   FtpPutFile failed!!\n");
        logError(ftp.GetLastError());
        return false;
    }
    // Sent: keep it out of the next upload.
    std::string done = srcPath + "uploaded";
    std::error_code ec;
    if (!fs::is_directory(done, ec)) fs::create_directory(done, ec);
    // Never over an earlier copy of the same name: that one gets to stay,
    // this one takes the name with "-1", "-2", ... added.
    std::string target = done + "/" + fileName;
    int moved = -1;
    for (int n = 0; n < 1000 && moved != 0; ++n) {
        if (n > 0) target = done + "/" + fileName + "-" + std::to_string(n);
        // Test and move are one step, so a file that appears in between is not overwritten. If
        // a.gpg and a.gpg-1 exist, the third try gives a.gpg-2.
        moved = renameat2(AT_FDCWD, local.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        // Only a taken name is worth another try; any other error would meet the next name as
        // well.
        if (moved != 0 && errno != EEXIST) break;
    }
    if (moved != 0)
        n_printf("    %s was sent but could not be moved to %s: %s\n", local.c_str(), done.c_str(), strerror(errno));
    // A failed move is only logged: the result tells whether the server took the file, and numSent
    // counts it.
    return true;
}
