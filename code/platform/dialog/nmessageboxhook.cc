// nShowMessageBox (os/nos.h) shows the dialog layer's box while the layer
// is open.  Kept apart from the X11 headers, whose macros clash with the
// icon names.

#include "dialog/ndialog.h"
#include "dialog/ndlgsystem.h"
#include "os/nos.h"

namespace {

void showBox(const std::string& title, const std::string& text, nMessageIcon icon) {
    nBoxIcon i = nBoxIcon::NoIcon;
    switch (icon) {
        case nMessageIcon::Information: i = nBoxIcon::Information; break;
        case nMessageIcon::Warning: i = nBoxIcon::Warning; break;
        case nMessageIcon::Error: i = nBoxIcon::Error; break;
        case nMessageIcon::Question: i = nBoxIcon::Question; break;
        case nMessageIcon::None: break;
    }
    nMessageBox(nullptr, text, title, i, nBoxButtons::Ok);
}

}  // namespace

void nInstallMessageBoxHook(bool on) { nSetMessageBoxHook(on ? showBox : nullptr); }
