// Package rwdata: the class "rwdata" (rwDataServer) and its script commands.

#include "kernel/nkernelserver.h"
#include "rwdataserver.h"

namespace {

// The handlers below get their object as void* and reach the server through this cast; arguments
// come from cmd->In(), results go to cmd->Out().
rwDataServer* self(void* o) { return n_self<rwDataServer>(o); }

void setavspeed(void* o, nCmd* cmd) { self(o)->setAvatarSpeed(cmd->In()->GetF()); }
void getavspeed(void* o, nCmd* cmd) { cmd->Out()->SetF(self(o)->getAvatarSpeed()); }
void setavcenter(void* o, nCmd* cmd) { self(o)->setAvatarCenter(cmd->In()->GetF()); }
void getavcenter(void* o, nCmd* cmd) { cmd->Out()->SetF(self(o)->getAvatarCenter()); }
void startperflog(void* o, nCmd*) { self(o)->startPerfLog(); }
void endperflog(void* o, nCmd*) { self(o)->endPerfLog(); }
void writetoperflog(void* o, nCmd* cmd) { self(o)->writeToPerfLog(cmd->In()->GetS()); }
void setidentity(void* o, nCmd* cmd) {
    // Each In() call takes the next argument, so the three reads are separate statements: inside
    // one call their order would be unspecified and the texts could change places.
    std::string state = cmd->In()->GetS();
    std::string org = cmd->In()->GetS();
    std::string id = cmd->In()->GetS();
    self(o)->setIdentity(state.c_str(), org.c_str(), id.c_str());
}
// A reset profile reads 0 until the next updateScore, where score 0 passes the goal of -1 and
// lifts it to level 1.
void getlevel(void* o, nCmd* cmd) { cmd->Out()->SetI(self(o)->getLevel()); }

// Beyond the main program's calls, for worlds and sessions run by scripts.
void setworld(void* o, nCmd* cmd) { self(o)->setWorld(cmd->In()->GetS()); }
void getworld(void* o, nCmd* cmd) { cmd->Out()->SetS(self(o)->getWorld()); }
void logportal(void* o, nCmd* cmd) { self(o)->logPortal(cmd->In()->GetS()); }
void loadprofile(void* o, nCmd*) { self(o)->loadProfile(); }
// True for a guest as well, though nothing is written then; false if there is no profile name or
// the file cannot be replaced.
void saveprofile(void* o, nCmd* cmd) { cmd->Out()->SetB(self(o)->saveProfile()); }
// Seconds from the profile; the running session counts only once calcProfileValues has added it.
void gettotaltime(void* o, nCmd* cmd) { cmd->Out()->SetI(self(o)->getTotalTime()); }
// Never negative: a stored -30 gives 0. A guest gets 0 too, so 0 here does not mean that
// istimeforperftest is true.
void getperftesttime(void* o, nCmd* cmd) { cmd->Out()->SetI(self(o)->getPerftestTime()); }
void istimeforperftest(void* o, nCmd* cmd) { cmd->Out()->SetB(self(o)->isTimeForPerftest()); }

}  // namespace

extern "C" bool n_init(nClass* cl, nKernelServer* ks) {
    // The static pointer starts as null, so it is set before the class is registered.
    rwDataServer::kernelServer = ks;
    ks->AddClass("hxdata", cl);
    cl->BeginCmds();
    // The letters before the name give the result and those after it the arguments (v none, f
    // float, i int, b bool, s string); they must agree with the handler's Get and Set calls.
    cl->AddCmd("v_setavspeed_f", N_FOURCC('S', 'A', 'V', 'S'), setavspeed);
    cl->AddCmd("f_getavspeed_v", N_FOURCC('G', 'A', 'V', 'S'), getavspeed);
    cl->AddCmd("v_setavcenter_f", N_FOURCC('S', 'A', 'V', 'C'), setavcenter);
    cl->AddCmd("f_getavcenter_v", N_FOURCC('G', 'A', 'V', 'C'), getavcenter);
    cl->AddCmd("v_startperflog_v", N_FOURCC('S', 'P', 'L', 'G'), startperflog);
    cl->AddCmd("v_endperflog_v", N_FOURCC('E', 'P', 'L', 'G'), endperflog);
    cl->AddCmd("v_writetoperflog_s", N_FOURCC('W', 'P', 'L', 'G'), writetoperflog);
    cl->AddCmd("v_setidentity_sss", N_FOURCC('S', 'I', 'D', 'T'), setidentity);
    cl->AddCmd("i_getlevel_v", N_FOURCC('G', 'E', 'T', 'L'), getlevel);
    cl->AddCmd("v_setworld_s", N_FOURCC('S', 'W', 'L', 'D'), setworld);
    cl->AddCmd("s_getworld_v", N_FOURCC('G', 'W', 'L', 'D'), getworld);
    cl->AddCmd("v_logportal_s", N_FOURCC('L', 'P', 'R', 'T'), logportal);
    cl->AddCmd("v_loadprofile_v", N_FOURCC('L', 'P', 'R', 'F'), loadprofile);
    cl->AddCmd("b_saveprofile_v", N_FOURCC('S', 'P', 'R', 'F'), saveprofile);
    cl->AddCmd("i_gettotaltime_v", N_FOURCC('G', 'T', 'T', 'M'), gettotaltime);
    cl->AddCmd("i_getperftesttime_v", N_FOURCC('G', 'P', 'T', 'M'), getperftesttime);
    cl->AddCmd("b_istimeforperftest_v", N_FOURCC('I', 'T', 'P', 'T'), istimeforperftest);
    cl->EndCmds();
    return true;
}

extern "C" void n_fini() {}

// The constructor already resets the profile, computes the score and runs the level script this
// queues, if a script server is there.
extern "C" void* n_create() { return n_new_object<rwDataServer>(); }

extern "C" const char* n_version() { return "2.1"; }
