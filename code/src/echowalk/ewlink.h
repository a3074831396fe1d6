#ifndef EW_LINK_H
#define EW_LINK_H
// ewLink ("ewlink", superclass "nroot", at "/sys/ew/link"): keeps teacher
// and student in step.  Every local action that the partner must see goes
// out as one of the mirrored command lines below, through the hub client
// ("/sys/ew/client"); the partner's lines arrive through the client and
// run here.  Without a client (both avatars in one process) the same lines
// run in the local script server, so the avatars talk to each other through
// identical lines in both modes.  The link also forwards the render
// handler's tick (the client's update) and frame (its remote objects).
//
// The mirrored lines (ids are the sender's local-object ids):
//   /sys/ew/client.regremoteobj ID PATH
//   /sys/ew/link.loadsndobj ID "TYPE"
//   /sys/ew/link.deletesndobj ID
//   /sys/ew/link.setsndobjplaying ID true|false
//   /sys/ew/link.settarget ID              (the target by id; -1: none)
//   /sys/ew/avteacher.step FOOT            (0 stop, 1 left, 2 right)
//   /sys/ew/avstudent.step FOOT
//   /sys/ew/avstudent.settarget "PATH"     (only without a client)
//   /sys/ew/avstudent.setevalmode N
//   /sys/ew/avstudent.setwalkenabled true
//   /sys/ew/avstudent.starttrialtimer
//   /sys/ew/avteacher.foundtarget  "SUMMARY"
//   /sys/ew/avteacher.datanotsaved "WHAT"  (the student's log was not
//                                           saved: what and why)
//
// "When paired" below means: the client exists and isPaired(); otherwise
// the call does nothing.
//
// Script commands: loadsndobj ID TYPE, deletesndobj ID, setsndobjplaying
// ID B, settarget ID.

#include <string>

#include "kernel/nautoref.h"
#include "kernel/nroot.h"

class ewClient;
class ewSndObjLoader;
class nScriptServer;

class ewLink : public nRoot {
public:
    ewLink();
    ~ewLink() override;

    void Initialize() override;

    // Main thread, every frame: the client's renderRemoteObjects.
    virtual void renderFrame();
    // Timer thread, every tick: the client's update.
    virtual void tick();
    // runTclCmd with the result thrown away.
    virtual void runCmd(std::string command);
    // With a client: the command goes to the partner (false when it could
    // not be sent).  Without: it runs in the local script server, with its
    // result.
    virtual bool runTclCmd(const char* command, std::string& result);
    // With a client: registers the local node (its id) and sends
    // regremoteobj with the id and the partner's path for it.
    virtual void registerRemoteObject(std::string localPath, std::string remotePath);
    // When paired: registers the new local sound object and sends
    // loadsndobj with its id and type.
    virtual void sendLoadSndObj(std::string type, std::string localPath);
    // When paired: deletesndobj with the local object's id.
    virtual void sendDeleteSndObj(std::string localPath);
    // Partner's side: a sound object of the type (not a browse object),
    // bound to the id; nothing for an id bound already or past the
    // partner's most sound objects (ewclient.h).
    virtual void loadSndObj(int id, std::string type);
    // Partner's side: the client's deleteRemoteObject(id), for a sound
    // object the partner made here only.
    virtual void deleteSndObj(int id);
    // Partner's side: the sound object the partner made here under the id
    // starts or stops; nothing for any other id.
    virtual void setSndObjPlaying(int id, bool playing);
    // When paired: setsndobjplaying with the local object's id.
    virtual void sendSetSndObjPlaying(std::string localPath, bool playing);
    // When paired: the step to the partner's avatar.
    virtual void sendStep(int foot, bool toStudent);
    // The teacher's target for the student.  The student names its copies
    // of the teacher's objects itself (and the teacher's feet are its
    // partner's feet there), so with a client the target travels by id:
    // when paired, "/sys/ew/link.settarget ID" with the local object's id
    // (-1 for an empty path or an object without an id).  Without a client
    // "/sys/ew/avstudent.settarget "PATH"" runs here.
    virtual void sendSetTarget(std::string localPath);
    // Partner's side of sendSetTarget: the student's target becomes the
    // node bound to the id ("" for -1 or an unknown id).
    virtual void setTarget(int id);

    static nKernelServer* kernelServer;

protected:
    nAutoRef<ewSndObjLoader> refLoader;
    nAutoRef<ewClient> refClient;
    nAutoRef<nScriptServer> refScript;
};

#endif
