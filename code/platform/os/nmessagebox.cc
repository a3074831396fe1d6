// The message box: the dialog layer's while it is open, else a printout to
// the engine log and to standard error.
#include "os/nos.h"

#include <atomic>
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

std::atomic<nMessageBoxHook> boxHook{nullptr};

}  // namespace

void nSetMessageBoxHook(nMessageBoxHook hook) { boxHook = hook; }

void nShowMessageBox(const std::string& title, const std::string& text, nMessageIcon icon) {
    if (nMessageBoxHook hook = boxHook.load()) {
        hook(title, text, icon);
        return;
    }
    std::string box = "*** " + title + " ***";
    if (const char* name = iconName(icon)) box += std::string(" [") + name + "]";
    box += "\n" + text + "\n";
    n_puts(box.c_str());
    fputs(box.c_str(), stderr);
    fflush(stderr);
}
