// The naudio package: audio server, sound node and stream.

#include "audio/naudioserver.h"
#include "audio/nsoundnode.h"
#include "audio/nstream.h"
#include "kernel/nkernelserver.h"

// Registers three modules by name, each with its class set-up function and its object constructor;
// the null third argument stands where none is given.
extern "C" void n_addmodules(nKernelServer* ks) {
    ks->AddModule("naudioserver", n_audioserver_init, nullptr, n_audioserver_new);
    ks->AddModule("nstream", n_stream_init, nullptr, n_stream_new);
    ks->AddModule("nsoundnode", n_soundnode_init, nullptr, n_soundnode_new);
}

extern "C" void n_remmodules(nKernelServer*) {}
