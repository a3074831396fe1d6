// Script interfaces of ewavatar, ewavstudent and ewavteacher.

#include "echowalk/ewavatar.h"
#include "echowalk/ewavstudent.h"
#include "echowalk/ewavteacher.h"
#include "echowalk/ewpkg.h"
#include "kernel/nkernelserver.h"

namespace {

// ewavatar
void c_settarget(void* o, nCmd* c) { n_self<ewAvatar>(o)->setTarget(c->In()->GetStr()); }
// The foot number is 1 for left, 2 for right and 0 for stopped. partnerStep is virtual, so a
// subclass's own version is the one that runs.
void c_step(void* o, nCmd* c) { n_self<ewAvatar>(o)->partnerStep(c->In()->GetI()); }

// ewavstudent
ewAvStudent* student(void* o) { return n_self<ewAvStudent>(o); }
// The argument follows the avatar's mode numbering: 0 for none, -2 for pre-trial 2, 2 for
// evaluation trial 2.
void s_setevalmode(void* o, nCmd* c) { student(o)->setEvalMode(c->In()->GetI()); }
void s_setwalkenabled(void* o, nCmd* c) { student(o)->setWalkEnabled(c->In()->GetB()); }
void s_starttrialtimer(void* o, nCmd*) { student(o)->startTrialTimer(); }

// ewavteacher
ewAvTeacher* teacher(void* o) { return n_self<ewAvTeacher>(o); }
void t_startsoundbrowsing(void* o, nCmd*) { teacher(o)->startSoundBrowsing(); }
void t_finishsoundbrowsing(void* o, nCmd*) { teacher(o)->finishSoundBrowsing(); }
void t_delallsndobj(void* o, nCmd*) { teacher(o)->delAllSndObj(); }
void t_muteallsndobj(void* o, nCmd*) { teacher(o)->muteAllSndObj(); }
void t_delcursndobj(void* o, nCmd*) { teacher(o)->delCurSndObj(); }
void t_toggleplay(void* o, nCmd*) { teacher(o)->togglePlay(); }
void t_setcurastarget(void* o, nCmd*) { teacher(o)->setCurAsTarget(); }
void t_endmenu(void* o, nCmd*) { teacher(o)->endMenu(); }
void t_setevalmode(void* o, nCmd* c) { teacher(o)->setEvalMode(c->In()->GetI()); }
void t_toggleevalmode(void* o, nCmd*) { teacher(o)->toggleEvalMode(); }
void t_continuetrial(void* o, nCmd*) { teacher(o)->continueTrial(); }
void t_resettrial(void* o, nCmd*) { teacher(o)->resetTrial(); }
void t_foundtarget(void* o, nCmd* c) { teacher(o)->foundTarget(c->In()->GetS()); }
void t_datanotsaved(void* o, nCmd* c) { teacher(o)->dataNotSaved(c->In()->GetStr()); }
// The one command in these tables that answers something: the leading s of its signature promises
// a string, which has to be set on Out rather than read from In.
void t_takestudentdataproblems(void* o, nCmd* c) { c->Out()->SetS(teacher(o)->takeStudentDataProblems()); }
// Script integers are signed, so the cast maps a negative seed onto the upper half of the unsigned
// range: -1 becomes 4294967295.
void t_setseed(void* o, nCmd* c) { teacher(o)->setSeed((uint32_t)c->In()->GetI()); }

}  // namespace

// settarget and step are registered here once and reach the student and teacher classes through
// their superclass ewavatar.
bool n_ewavatar_init(nClass* cl, nKernelServer* ks) {
    ewAvatar::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_settarget_s", N_FOURCC('S', 'T', 'G', 'T'), c_settarget);
    cl->AddCmd("v_step_i", N_FOURCC('S', 'T', 'E', 'P'), c_step);
    cl->EndCmds();
    return true;
}

void n_ewavatar_fini() {}

void* n_ewavatar_new() { return n_new_object<ewAvatar>(); }

// Naming ewavatar as the superclass makes settarget and step available on the student too, so only
// the student's additional commands are listed.
bool n_ewavstudent_init(nClass* cl, nKernelServer* ks) {
    ewAvStudent::kernelServer = ks;
    ks->AddClass("ewavatar", cl);
    cl->BeginCmds();
    // The letters after the last underscore must agree with the getter in the handler: i goes with
    // GetI here, b with GetB in setwalkenabled, and v means that there is no argument.
    cl->AddCmd("v_setevalmode_i", N_FOURCC('S', 'E', 'V', 'M'), s_setevalmode);
    cl->AddCmd("v_setwalkenabled_b", N_FOURCC('S', 'W', 'E', 'N'), s_setwalkenabled);
    cl->AddCmd("v_starttrialtimer_v", N_FOURCC('S', 'T', 'R', 'T'), s_starttrialtimer);
    cl->EndCmds();
    return true;
}

void n_ewavstudent_fini() {}

void* n_ewavstudent_new() { return n_new_object<ewAvStudent>(); }

// Like the student, the teacher builds on ewavatar. A new command needs a handler above and an
// entry between BeginCmds and EndCmds, with a four-letter code that no other entry of this list
// uses.
bool n_ewavteacher_init(nClass* cl, nKernelServer* ks) {
    ewAvTeacher::kernelServer = ks;
    ks->AddClass("ewavatar", cl);
    cl->BeginCmds();
    cl->AddCmd("v_startsoundbrowsing_v", N_FOURCC('S', 'T', 'B', 'R'), t_startsoundbrowsing);
    cl->AddCmd("v_finishsoundbrowsing_v", N_FOURCC('F', 'N', 'B', 'R'), t_finishsoundbrowsing);
    cl->AddCmd("v_delallsndobj_v", N_FOURCC('D', 'A', 'S', 'O'), t_delallsndobj);
    cl->AddCmd("v_muteallsndobj_v", N_FOURCC('M', 'A', 'S', 'O'), t_muteallsndobj);
    cl->AddCmd("v_delcursndobj_v", N_FOURCC('D', 'C', 'S', 'O'), t_delcursndobj);
    // The code TLKD does not follow from the command's name, so it cannot be derived by the
    // pattern of its neighbours.
    cl->AddCmd("v_toggleplay_v", N_FOURCC('T', 'L', 'K', 'D'), t_toggleplay);
    cl->AddCmd("v_setcurastarget_v", N_FOURCC('S', 'C', 'A', 'T'), t_setcurastarget);
    cl->AddCmd("v_endmenu_v", N_FOURCC('E', 'N', 'D', 'M'), t_endmenu);
    // The student has a command of the same name under the code SEVM. Scripts can use one name for
    // both avatars, but the codes are not interchangeable.
    cl->AddCmd("v_setevalmode_i", N_FOURCC('E', 'V', 'A', 'L'), t_setevalmode);
    cl->AddCmd("v_toggleevalmode_v", N_FOURCC('T', 'E', 'V', 'L'), t_toggleevalmode);
    cl->AddCmd("v_continuetrial_v", N_FOURCC('C', 'T', 'N', 'T'), t_continuetrial);
    cl->AddCmd("v_resettrial_v", N_FOURCC('R', 'S', 'T', 'T'), t_resettrial);
    cl->AddCmd("v_foundtarget_s", N_FOURCC('F', 'T', 'G', 'T'), t_foundtarget);
    cl->AddCmd("v_datanotsaved_s", N_FOURCC('D', 'N', 'S', 'V'), t_datanotsaved);
    cl->AddCmd("s_takestudentdataproblems_v", N_FOURCC('T', 'S', 'D', 'P'), t_takestudentdataproblems);
    cl->AddCmd("v_setseed_i", N_FOURCC('S', 'S', 'E', 'D'), t_setseed);
    cl->EndCmds();
    return true;
}

void n_ewavteacher_fini() {}

void* n_ewavteacher_new() { return n_new_object<ewAvTeacher>(); }
