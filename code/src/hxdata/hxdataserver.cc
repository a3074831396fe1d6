/*
 * Builds the data folder from the user's name, opens and ends the generic log in it, and passes
 * finished files to a Tcl encryption procedure and then to an FTP uploader. startLog and
 * closeInterruptedLogs work on dataPath, so it has to be settled before they run. setUser does not
 * change it; buildUserPath derives it from the name. encryptFiles and uploadFiles clear lastError
 * on entry and leave the reason there on failure. The upload reads home:data/, not dataPath.
 */
#include "hxdataserver.h"

#include <cstdlib>

#include "file/nfileserver2.h"
#include "kernel/nkernelserver.h"

nKernelServer* hxDataServer::kernelServer = nullptr;

hxDataServer::hxDataServer() : refScript("/sys/servers/script"), logger(std::make_unique<hxDataLogger>()) {
    refScript.setowner("hxDataServer");
    dataPath = expand("data:");
}

hxDataServer::~hxDataServer() = default;

// The assign is looked up before the path is expanded: "users:" is cut at the colon and "users"
// must be known, otherwise the answer is "". A path without a colon skips that check.
std::string hxDataServer::expand(const char* path) {
    nKernelServer* k = kernelServer ? kernelServer : nKernelServer::ks;
    nFileServer2* fs = k ? k->GetFileServer() : nullptr;
    if (!fs) return std::string();
    std::string p(path);
    size_t colon = p.find(':');
    if (colon != std::string::npos && fs->GetAssign(p.substr(0, colon).c_str()).empty()) return std::string();
    return fs->ManglePath(p);
}

void hxDataServer::startLog() {
    // Held across the whole opening, so a record from the timer thread cannot land between the
    // user and the date.
    auto hold = logger->lock();
    if (logger->startLog(dataPath.c_str(), "generic", user.c_str(), 0, "0")) {
        logger->xmlPrint("user", "%s", user.c_str());
        logger->logDate();
    }
    logger->resetSET();
}

void hxDataServer::endLog() {
    auto hold = logger->lock();
    if (!logger->isLogging()) return;
    // Has to come before endLog, which finishes the file; the elapsed time belongs inside the data
    // element.
    logger->logSET();
    logger->endLog();
}

std::string hxDataServer::takeLogProblems() {
    std::string out;
    for (const hxLogFailure& f : logger->takeFailures()) out += (out.empty() ? "" : "\n") + f.sentence();
    return out;
}

std::string hxDataServer::closeInterruptedLogs() {
    return hxDataLogger::interruptedSentence(hxDataLogger::closeInterruptedLogs(dataPath, logger->getClock()));
}

bool hxDataServer::encryptFiles() {
    lastError.clear();
    if (!cryptEnabled.load()) return true;
    // A missing procedure is reported like any other failure, never as a
    // script error that would end the program.
    static const char* const line =
        "if {[llength [info commands ::data::encrypt]]} {::data::encrypt} "
        "else {list 1 {data::encrypt is not defined}}";
    std::string result;
    bool ok = refScript->Run(std::string(line), result);
    // Off the interpreter's thread, true means only that the script was accepted. Its answer is
    // not known here, so a later failure does not reach lastError.
    if (ok && !refScript->IsInterpreterThread()) return true;  // queued for the main thread
    if (ok && !result.empty() && result[0] == '0') return true;
    // The answer's code and its message as plain text (a list that is none
    // is its own message).
    std::string message = result;
    if (ok) {
        std::string words;
        // Drops the code and flattens the rest: "1 {no key}" becomes "no key". If the answer does
        // not parse as a list, message keeps the raw text.
        if (refScript->RunWords({"apply", "{r} {join [lrange $r 1 end]}", result}, words)) message = words;
        if (result.rfind("2 ", 0) == 0) {
            n_printf("hxDataServer::encryptFiles() - data::encrypt: not set up here: %s\n", message.c_str());
            return true;
        }
    }
    n_printf("hxDataServer::encryptFiles() - data::encrypt failed: %s\n", result.c_str());
    // Never left empty on failure, because an empty lastError reads as success.
    lastError = message.empty() ? std::string("data::encrypt gave no answer") : message;
    return false;
}

int hxDataServer::uploadFiles(std::string folder) {
    lastError.clear();
    if (!uploadEnabled.load()) return 0;
    // The name is pasted into the remote path, so a separator in it would lead to another folder
    // than the one under /data/.
    if (!hxDataLogger::isPathComponent(folder.c_str())) {
        n_printf("hxDataServer::uploadFiles() - refused upload folder \"%s\": not one path component\n",
                 folder.c_str());
        lastError = "the upload folder \"" + folder + "\" is not one folder name";
        return -1;
    }
    std::string home = expand("home:");
    if (home.empty()) {
        n_printf("hxDataServer::uploadFiles() - the assign home: is not set\n");
        lastError = "the home folder is not known";
        return -1;
    }
    // Must run before setSettings below, which copies ftpSettings: the procedure may change them
    // on this object.
    if (!applyUploadSettings()) return -1;
    hxDataUploader up;
    up.setSrcPath(home + "data/");
    up.setDstPath("/data/" + folder + "/");
    up.setSettings(ftpSettings);
    int sent = up.upload();
    if (sent < 0) lastError = up.getError();
    return sent;
}

bool hxDataServer::applyUploadSettings() {
    nScriptServer* script = refScript.getOrNull();
    if (!script || !script->IsInterpreterThread()) return true;
    std::string result;
    // No such procedure is not a failure: the count is then "0" and the settings stay as they were
    // set before.
    if (!script->Run("llength [info commands ::data::apply_upload_settings]", result) || result != "1") return true;
    if (script->RunWords({"::data::apply_upload_settings", GetFullName()}, result) && !result.empty() &&
        result[0] == '0')
        return true;
    // "1 <why>": nothing is sent where the settings did not say.
    std::string why = result;
    std::string words;
    // An answer of just "1" leaves no words after the code, so why keeps the raw answer.
    if (script->RunWords({"apply", "{r} {join [lrange $r 1 end]}", result}, words) && !words.empty()) why = words;
    n_printf("hxDataServer::uploadFiles() - data::apply_upload_settings: %s\n", why.c_str());
    lastError = "the upload settings of globalSettings are not usable: " + why;
    return false;
}

bool hxDataServer::setUser(const char* name) {
    if (!name) name = "";
    if (*name && !isValidUserName(name)) {
        std::string msg = std::string("Refused user name \"") + name +
                          "\": a user name must be one path component (no \"/\", \"\\\", \"..\" or leading \".\")";
        n_warn_at("hxdataserver", __LINE__, msg.c_str());
        // The earlier name is dropped too, so later logs are not filed under the previous user.
        user.clear();
        return false;
    }
    user = name;
    return true;
}

void hxDataServer::sampleTick(float, float, const matrix44&, int) {}
void hxDataServer::renderLabels() {}
void hxDataServer::logMapCollision() {}
void hxDataServer::setMapCollisionInitialValues(colLocationEnum, int, float, float, const matrix44&) {}
void hxDataServer::setNetCollisionAvatarLocation(const char*) {}
void hxDataServer::logNetCollision(float, float, const matrix44&) {}

void hxDataServer::buildUserPath() {
    if (user == "guest") {
        dataPath.clear();
        return;
    }
    // Checked again because derived classes can write user directly, and it is about to become a
    // folder name.
    if (!isValidUserName(user.c_str())) {
        dataPath.clear();
        return;
    }
    const char* env = getenv("VELQ_DATA_DIR");
    if (env && *env) {
        dataPath = std::string(env) + "/users/" + user + "/";
    } else {
        std::string users = expand("users:");
        // An unknown users: must give "", since joining would leave a relative path such as "u7/".
        dataPath = users.empty() ? std::string() : users + user + "/";
    }
}
