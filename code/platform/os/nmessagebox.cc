// The message box.  For now the box goes to the engine log and to standard
// error; the dialog layer replaces this function.
#include "os/nos.h"

#include <cstdio>

#include "kernel/ntypes.h"

namespace {

const char* iconName(nMessageIcon icon) {
    switch (icon) {
    case nMessageIcon::Information: return "information";
    case nMessageIcon::Warning: return "warning";
    case nMessageIcon::Error: return "error";
    case nMessageIcon::Question: return "question";
    case nMessageIcon::None: break;
    }
    return nullptr;
}

}  // namespace

void nShowMessageBox(const std::string& title, const std::string& text, nMessageIcon icon) {
    std::string box = "*** " + title + " ***";
    if (const char* name = iconName(icon)) box += std::string(" [") + name + "]";
    box += "\n" + text + "\n";
    n_puts(box.c_str());
    fputs(box.c_str(), stderr);
    fflush(stderr);
}
