#ifndef N_ENV_H
#define N_ENV_H
// nEnv ("nenv"): a typed variable object, normally under "/sys/var".
// Holds one value of type int, float, bool, string or object path.
// Access from several threads is guarded by the object's own mutex.

#include <mutex>
#include <string>

#include "kernel/ncmd.h"
#include "kernel/nroot.h"

class nEnv : public nRoot {
public:
    nEnv() = default;

    nArg::Type GetType();
    void SetI(int v);
    int GetI();
    void SetF(float v);
    float GetF();
    void SetB(bool v);
    bool GetB();
    void SetS(const char* v);
    std::string GetS();

    bool SaveCmds(nPersistServer* ps) override;

    static nKernelServer* kernelServer;

private:
    std::mutex mutex;
    nArg value;
};

bool n_env_init(nClass* cl, nKernelServer* ks);
void* n_env_new();

#endif
