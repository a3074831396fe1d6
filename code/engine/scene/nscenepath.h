#ifndef N_SCENEPATH_H
#define N_SCENEPATH_H
// A file name as nodes keep it: assigns expanded, and a relative name made
// absolute against the working directory of the moment (world scripts set
// their files while they run in the world's folder).

#include <unistd.h>

#include <climits>
#include <string>

#include "file/nfileserver2.h"
#include "kernel/nkernelserver.h"

inline std::string n_scene_abs_path(const std::string& name) {
    std::string p = name;
    nKernelServer* ks = nKernelServer::ks;
    if (ks && ks->GetFileServer()) p = ks->GetFileServer()->ManglePath(p);
    if (!p.empty() && p[0] != '/') {
        char buf[PATH_MAX];
        if (getcwd(buf, sizeof(buf))) p = std::string(buf) + "/" + p;
    }
    return p;
}

#endif
