// The hxguiserver package: the GUI server, the widgets and the menu server.

#include "hxgui/hxguiserver.h"
#include "hxgui/hxguitext.h"
#include "hxgui/hxwidget.h"
#include "hxgui/hxwlabel.h"
#include "hxgui/hxwwindow.h"
#include "kernel/nkernelserver.h"

extern "C" void n_addmodules(nKernelServer* ks) {
    // Labels render their glyphs with SDL_ttf: once per process.
    hxgui_ttf_init();
    ks->AddModule("hxguisrv", n_hxguiserver_init, n_hxguiserver_fini, n_hxguiserver_new);
    ks->AddModule("hxwidget", n_hxwidget_init, n_hxwidget_fini, n_hxwidget_new);
    ks->AddModule("hxwwindow", n_hxwwindow_init, n_hxwwindow_fini, n_hxwwindow_new);
    ks->AddModule("hxwlabel", n_hxwlabel_init, n_hxwlabel_fini, n_hxwlabel_new);
}

extern "C" void n_remmodules(nKernelServer*) {}
