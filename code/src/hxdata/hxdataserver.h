#ifndef HX_DATASERVER_H
#define HX_DATASERVER_H
// hxDataServer ("hxdata"): the base of every data server, the one object at
// "/sys/servers/data" that an application logs its session through.
//
// It holds the user name and the data folder, owns the session logger,
// hands the finished data files to the Tcl procedure "data::encrypt" and
// uploads the encrypted files by FTP.  Its empty virtual hooks are what the
// driving simulation calls, so any data server can stand behind them:
//   sampleTick, setMapCollisionInitialValues, logMapCollision,
//   setNetCollisionAvatarLocation, logNetCollision   (10 ms timer thread)
//   renderLabels                                       (main thread, per frame)
// Everything else runs on the main thread.  A derived class that writes a
// record of several lines holds logger->lock() around it.
//
// Script commands: startlog, endlog, getuser, setuser, setulenabled,
// setcryptenabled, encryptfiles, uploadfiles, setftpserver, setftpport,
// setftpuser, setftppassword, takelogproblems, closeinterruptedlogs.
//
// A log that could not be created or written whole is not silent: the
// programs read the logger's failures after opening and after ending a log
// and tell their users what was not saved and where (takeFailures; from a
// script takelogproblems, each failure's sentence on a line of its own, ""
// when all went well).

#include <atomic>
#include <memory>
#include <string>

#include "hxdatalogger.h"
#include "hxdatauploader.h"
#include "kernel/nautoref.h"
#include "kernel/nroot.h"
#include "math/matrix.h"
#include "script/nscriptserver.h"

// Where the chair was hit.
enum colLocationEnum {
    COL_NONE = 0,
    COL_LEFT_FRONT = 1,
    COL_RIGHT_FRONT = 2,
    COL_LEFT_REAR = 3,
    COL_RIGHT_REAR = 4,
    COL_FRONT = 5,
    COL_REAR = 6,
    COL_LEFT = 7,
    COL_RIGHT = 8,
};

class hxDataServer : public nRoot {
public:
    hxDataServer();
    // Deletes the logger, which closes an open log without ending it: an
    // unfinished session's log has no closing elements.
    ~hxDataServer() override;

    // The generic log: "generic" log with the user and the date block.
    virtual void startLog();
    // elapsed_time, then "</data>"; nothing when no log is open.
    virtual void endLog();
    // Runs "data::encrypt" when encryption is on.  False when it reported a
    // failure (logged; getLastError tells why).  An answer "2 <why>" means
    // encryption is not set up here (no recipient key): logged, and no
    // failure of this session.  Main thread.
    virtual bool encryptFiles();
    // Sends home:data/*.gpg to "/data/<folder>/" when upload is on.  Returns
    // the number of files sent (0 when upload is off or there was nothing to
    // send), or -1 when the upload failed (getLastError tells why); the
    // files not sent stay.  First the upload settings of home:globalSettings
    // ("ftp-server", "ftp-port", "ftp-user", "ftp-password") are applied
    // through "data::apply_upload_settings" when that procedure is loaded:
    // a key the file holds wins over the value set before, and a value that
    // is not usable (a port that is no port) sends nothing.
    virtual int uploadFiles(std::string folder);
    // Why the last encryptFiles or uploadFiles (or a derived class's save)
    // failed, for the user; "" after one that did not.  Main thread.
    const std::string& getLastError() const { return lastError; }
    virtual void setUploadEnabled(bool b) { uploadEnabled.store(b); }
    virtual void setCryptEnabled(bool b) { cryptEnabled.store(b); }
    // The user's name becomes part of file names, so it must be one path
    // component (see hxDataLogger::isPathComponent).  A name that is not is
    // refused with a warning: the user becomes "" and false is returned.
    virtual bool setUser(const char* name);
    virtual const char* getUser() { return user.c_str(); }
    // Hooks of the driving simulation; the base ignores them.
    virtual void sampleTick(float lin, float ang, const matrix44& body, int difficulty);
    virtual void renderLabels();
    virtual void logMapCollision();
    virtual void setMapCollisionInitialValues(colLocationEnum location, int type, float lin, float ang,
                                              const matrix44& body);
    virtual void setNetCollisionAvatarLocation(const char* side);
    virtual void logNetCollision(float lin, float ang, const matrix44& body);

    // The logger's failures since the last call, each one's sentence on a
    // line of its own ("" when none).
    virtual std::string takeLogProblems();
    // Closes the logs of the data folder that a program left unfinished (it
    // ended before its session did) as interrupted, so that they are
    // encrypted and sent like any other (hxDataLogger::closeInterruptedLogs).
    // What to tell the person: the sentences naming the logs closed, ""
    // when there were none.  The programs call it when they start; a log
    // closed so is finished and never told again.
    std::string closeInterruptedLogs();

    bool getUploadEnabled() const { return uploadEnabled.load(); }
    bool getCryptEnabled() const { return cryptEnabled.load(); }
    hxDataLogger* getLogger() { return logger.get(); }
    const std::string& getDataPath() const { return dataPath; }
    void setDataPath(const std::string& path) { dataPath = path; }

    // Where the uploads go (main thread).
    void setFtpSettings(const hxFtpSettings& s) { ftpSettings = s; }
    const hxFtpSettings& getFtpSettings() const { return ftpSettings; }

    static bool isValidUserName(const char* name) { return hxDataLogger::isPathComponent(name); }

    static nKernelServer* kernelServer;

protected:
    // Runs "data::apply_upload_settings" on this object when it is defined
    // (main thread).  False, with lastError set, when it refused the
    // settings.
    bool applyUploadSettings();
    // For "guest" the data path becomes "" (no logs); otherwise
    // $VELQ_DATA_DIR/users/<user>/ when that variable is set, else
    // users:<user>/.
    virtual void buildUserPath();
    // The expansion of an assign path ("data:"), or "" when the assign is
    // not known.
    static std::string expand(const char* path);

    nAutoRef<nScriptServer> refScript;
    std::unique_ptr<hxDataLogger> logger;
    std::string user;
    std::string dataPath;
    std::atomic<float> avatarSpeed{0.0f};
    std::atomic<float> avatarCenter{-0.75f};
    std::atomic<bool> uploadEnabled{false};
    std::atomic<bool> cryptEnabled{true};
    hxFtpSettings ftpSettings;
    std::string lastError;
};

#endif
