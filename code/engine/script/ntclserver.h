#ifndef N_TCLSERVER_H
#define N_TCLSERVER_H
// nTclServer ("ntclserver"): the script server on a Tcl 8.6 interpreter.
//
// Script forms besides plain Tcl:
//   new CLASS PATH        make an object (returns its full name)
//   sel PATH              make it the working object (returns its full name)
//   delete PATH           release an object and its children
//   psel                  the working object's full name
//   exists PATH           1 when an object is there, else 0
//   dir ?PATH?            names of the children
//   PATH.COMMAND args     run an object's script command
//   PATH/.COMMAND args    the same
//   .COMMAND args         on the working object
//   exit ?CODE?           ask the application to quit (Trigger then fails);
//                         the running script unwinds
// Results: bool "true"/"false", numbers in the C locale, objects by full
// name, several results as a list.

#include <tcl.h>

#include "script/nscriptserver.h"

class nTclServer : public nScriptServer {
public:
    nTclServer();
    ~nTclServer() override;

    Tcl_Interp* GetInterp() const { return interp; }

protected:
    bool runLine(const std::string& line, std::string& result) override;
    bool runWords(const std::vector<std::string>& words, std::string& result) override;
    bool runFile(const std::string& path, std::string& result) override;
    void serviceEvents() override;

private:
    bool finish(int code, const std::string& what, std::string& result);
    Tcl_Interp* interp = nullptr;
};

bool n_tclserver_init(nClass* cl, nKernelServer* ks);
void* n_tclserver_new();

#endif
