// The classes built into the engine library, registered when the kernel
// is made.  Other classes come from packages (see nkernelserver.h).

#include "file/nfileserver2.h"
#include "kernel/nenv.h"
#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"
#include "script/nscriptserver.h"
#include "script/ntclserver.h"
#include "time/nchannelserver.h"
#include "time/ntimeserver.h"

// Registers the engine's built-in classes with a kernel; the nKernelServer constructor calls it
// before it makes the root object and the servers. Order counts where an init looks up a
// superclass: n_persist_init asks for nroot, so nroot must be registered first.
void n_register_core_classes(nKernelServer* ks) {
    ks->AddModule("nroot", n_root_init, nullptr, n_root_new);
    ks->AddModule("nenv", n_env_init, nullptr, n_env_new);
    ks->AddModule("npersistserver", n_persist_init, nullptr, n_persist_new);
    ks->AddModule("nfileserver2", n_fileserver2_init, nullptr, n_fileserver2_new);
    ks->AddModule("nfileserver", n_fileserver_alias_init, nullptr, n_fileserver_alias_new);
    ks->AddModule("ntimeserver", n_timeserver_init, nullptr, n_timeserver_new);
    ks->AddModule("nchannelserver", n_channelserver_init, nullptr, n_channelserver_new);
    // Registered without a new function, yet FindClass can still return it by name, for instance
    // as a superclass.
    ks->AddModule("nscriptserver", n_scriptserver_init, nullptr, nullptr);
    ks->AddModule("ntclserver", n_tclserver_init, nullptr, n_tclserver_new);
}
