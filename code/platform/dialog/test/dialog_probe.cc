// A small dialog program for the tests that script a program in its own
// process (HX_DIALOG=headless, HX_DIALOG_SCRIPT, HX_DIALOG_TRANSCRIPT).
#include <cstdio>
#include <string>

#include "dialog/ndialog.h"

namespace {

const nDlgTemplate kAsk = {"ask", "Your name", 160, 70, {
    {-1, nCtl::Static, "Name:", 7, 9, 30, 8},
    {1000, nCtl::Edit, "", 40, 7, 110, 12, nStyle::UpperCase, 12},
    {1001, nCtl::StatusLine, "--", 7, 26, 146, 8},
    {nIdOk, nCtl::DefButton, "OK", 40, 50, 50, 14},
    {nIdCancel, nCtl::Button, "Cancel", 100, 50, 50, 14}}};

struct Ask : nDialogHandler {
    void OnInit(nDialog& d) override { d.SetText(1001, "Ready."); }
    // OK reads the name while the dialog still exists, asks, and prints only on Yes; the dialog is
    // destroyed after either answer.
    void OnCommand(nDialog& d, int id, nNotify) override {
        if (id == nIdOk) {
            std::string name = d.GetText(1000);
            if (nMessageBox(&d, "Greet " + name + "?", "Greeting", nBoxIcon::Question, nBoxButtons::YesNo) ==
                nBoxResult::Yes)
                printf("hello %s\n", name.c_str());
            d.Destroy();
        }
        if (id == nIdCancel) d.Destroy();
    }
    // Both buttons end in Destroy, so this one place stops the message loop, with code 0.
    void OnDestroy(nDialog&) override { nPostQuitMessage(0); }
};

}  // namespace

int main() {
    std::string err;
    if (!nDialogOpen(nDialogBackendKind::Auto, &err)) {
        fprintf(stderr, "dialog_probe: %s\n", err.c_str());
        return 2;
    }
    // Lives in main because the dialog keeps calling it through the pointer until the layer is
    // closed.
    Ask ask;
    nDialog* d = nCreateDialog(kAsk, &ask);
    d->ShowWindow();
    int rc = nRunMessageLoop();
    nDialogClose();
    // A failed loop returns a negative code, turned into exit status 1; status 2 means the layer
    // did not open.
    return rc < 0 ? 1 : rc;
}
