// Package hxdata: the class "hxdata" (hxDataServer) and its script commands.

#include "hxdataserver.h"
#include "kernel/nkernelserver.h"

namespace {

// Script command handlers: the kernel passes the object as a plain pointer, n_self turns it back
// into the hxDataServer, arguments are taken from In() and a result is put into Out().
void startlog(void* o, nCmd*) { n_self<hxDataServer>(o)->startLog(); }
void endlog(void* o, nCmd*) { n_self<hxDataServer>(o)->endLog(); }
void getuser(void* o, nCmd* cmd) { cmd->Out()->SetS(n_self<hxDataServer>(o)->getUser()); }
void setuser(void* o, nCmd* cmd) { cmd->Out()->SetB(n_self<hxDataServer>(o)->setUser(cmd->In()->GetS())); }
void setulenabled(void* o, nCmd* cmd) { n_self<hxDataServer>(o)->setUploadEnabled(cmd->In()->GetB()); }
void setcryptenabled(void* o, nCmd* cmd) { n_self<hxDataServer>(o)->setCryptEnabled(cmd->In()->GetB()); }
void encryptfiles(void* o, nCmd* cmd) { cmd->Out()->SetB(n_self<hxDataServer>(o)->encryptFiles()); }
void uploadfiles(void* o, nCmd* cmd) { cmd->Out()->SetI(n_self<hxDataServer>(o)->uploadFiles(cmd->In()->GetS())); }
// The returned string is a temporary that lives until SetS has returned.
void takelogproblems(void* o, nCmd* cmd) { cmd->Out()->SetS(n_self<hxDataServer>(o)->takeLogProblems().c_str()); }
void closeinterruptedlogs(void* o, nCmd* cmd) {
    cmd->Out()->SetS(n_self<hxDataServer>(o)->closeInterruptedLogs().c_str());
}

// The four FTP commands each copy the current settings, change one field and hand the whole set
// back. The other fields keep their values, so scripts may give server, port, user and password in
// any order.
void setftpserver(void* o, nCmd* cmd) {
    hxDataServer* s = n_self<hxDataServer>(o);
    hxFtpSettings f = s->getFtpSettings();
    f.server = cmd->In()->GetS();
    s->setFtpSettings(f);
}
void setftpport(void* o, nCmd* cmd) {
    hxDataServer* s = n_self<hxDataServer>(o);
    hxFtpSettings f = s->getFtpSettings();
    f.port = cmd->In()->GetI();
    s->setFtpSettings(f);
}
void setftpuser(void* o, nCmd* cmd) {
    hxDataServer* s = n_self<hxDataServer>(o);
    hxFtpSettings f = s->getFtpSettings();
    f.user = cmd->In()->GetS();
    s->setFtpSettings(f);
}
void setftppassword(void* o, nCmd* cmd) {
    hxDataServer* s = n_self<hxDataServer>(o);
    hxFtpSettings f = s->getFtpSettings();
    f.password = cmd->In()->GetS();
    s->setFtpSettings(f);
}

}  // namespace

// Sets the class up for the kernel: the server pointer is stored, the superclass named, then the
// commands added between BeginCmds and EndCmds.
extern "C" bool n_init(nClass* cl, nKernelServer* ks) {
    hxDataServer::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    // The text reads result type, name, argument types, and must agree with what the handler does
    // with Out() and In(): "b_setuser_s" goes with SetB and GetS. The four-letter codes are all
    // different and a new command needs one of its own.
    cl->AddCmd("v_startlog_v", N_FOURCC('S', 'L', 'O', 'G'), startlog);
    cl->AddCmd("v_endlog_v", N_FOURCC('E', 'L', 'O', 'G'), endlog);
    cl->AddCmd("s_getuser_v", N_FOURCC('G', 'U', 'S', 'R'), getuser);
    cl->AddCmd("v_setulenabled_b", N_FOURCC('S', 'U', 'L', 'E'), setulenabled);
    cl->AddCmd("v_setcryptenabled_b", N_FOURCC('S', 'C', 'P', 'T'), setcryptenabled);
    cl->AddCmd("b_setuser_s", N_FOURCC('S', 'U', 'S', 'R'), setuser);
    cl->AddCmd("b_encryptfiles_v", N_FOURCC('E', 'N', 'C', 'F'), encryptfiles);
    cl->AddCmd("i_uploadfiles_s", N_FOURCC('U', 'P', 'L', 'F'), uploadfiles);
    cl->AddCmd("v_setftpserver_s", N_FOURCC('S', 'F', 'T', 'S'), setftpserver);
    cl->AddCmd("v_setftpport_i", N_FOURCC('S', 'F', 'T', 'P'), setftpport);
    cl->AddCmd("v_setftpuser_s", N_FOURCC('S', 'F', 'T', 'U'), setftpuser);
    // Breaks the pattern of the other FTP codes because the port command already uses S, F, T, P.
    cl->AddCmd("v_setftppassword_s", N_FOURCC('S', 'F', 'P', 'W'), setftppassword);
    cl->AddCmd("s_takelogproblems_v", N_FOURCC('T', 'L', 'P', 'R'), takelogproblems);
    cl->AddCmd("s_closeinterruptedlogs_v", N_FOURCC('C', 'I', 'L', 'G'), closeinterruptedlogs);
    cl->EndCmds();
    return true;
}

extern "C" void n_fini() {}

// The pointer goes out untyped; it is the object that the handlers above get back as their first
// argument.
extern "C" void* n_create() { return n_new_object<hxDataServer>(); }

extern "C" const char* n_version() { return "unknown"; }
