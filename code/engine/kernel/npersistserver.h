#ifndef N_PERSISTSERVER_H
#define N_PERSISTSERVER_H
// nPersistServer ("npersistserver" at "/sys/servers/persist"): writes an
// object tree as a script that rebuilds it.
//
// An object's SaveCmds asks for a command by its four-character code,
// fills in the arguments and hands it back:
//   nCmd* cmd = ps->GetCmd(this, 'SACT');
//   cmd->In()->SetB(active);
//   ps->PutCmd(cmd);
// The result is one line per command: ".name arg arg", with string
// arguments quoted for Tcl and numbers in the C locale.  Objects appear as
// "new CLASS NAME" / "sel NAME" ... "sel .." blocks.

#include <string>

#include "kernel/ncmd.h"
#include "kernel/nroot.h"

class nPersistServer : public nRoot {
public:
    nPersistServer() = default;

    // A fresh command of obj's class with that code, or null.
    nCmd* GetCmd(nRoot* obj, nFourCC id);
    // Write the command as a script line and delete it.
    bool PutCmd(nCmd* cmd);

    // The script that rebuilds o and its subtree.
    std::string SaveObjectToString(nRoot* o);
    // Write that script to a file (replaced atomically).
    bool SaveObject(nRoot* o, const char* fileName);

    // Quote one word for a Tcl script line.
    static std::string QuoteWord(const std::string& word);

private:
    void saveTree(nRoot* o, int depth);
    std::string out;
    int indent = 0;
    bool saving = false;
};

bool n_persist_init(nClass* cl, nKernelServer* ks);
void* n_persist_new();

#endif
