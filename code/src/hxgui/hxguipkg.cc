// The hxguiserver package: the GUI server, the widgets and the menu server.

#include "hxgui/hxguiserver.h"
#include "hxgui/hxguitext.h"
#include "hxgui/hxmenuserver.h"
#include "hxgui/hxwbutton.h"
#include "hxgui/hxweditbox.h"
#include "hxgui/hxwidget.h"
#include "hxgui/hxwlabel.h"
#include "hxgui/hxwmenu.h"
#include "hxgui/hxwslider.h"
#include "hxgui/hxwtextfield.h"
#include "hxgui/hxwwindow.h"
#include "kernel/nkernelserver.h"

// Makes each class known to the kernel under the name that scripts and createWidgetNode use for
// it. The font library is started before the first registration, so no label can be created
// through these entries ahead of it.
extern "C" void n_addmodules(nKernelServer* ks) {
    // Labels render their glyphs with SDL_ttf: once per process.
    hxgui_ttf_init();
    ks->AddModule("hxguisrv", n_hxguiserver_init, n_hxguiserver_fini, n_hxguiserver_new);
    // createWidgetNode accepts a class only if it passes IsA("hxwidget"), so a new widget class
    // has to descend from this one as well as be listed here.
    ks->AddModule("hxwidget", n_hxwidget_init, n_hxwidget_fini, n_hxwidget_new);
    ks->AddModule("hxwwindow", n_hxwwindow_init, n_hxwwindow_fini, n_hxwwindow_new);
    ks->AddModule("hxwlabel", n_hxwlabel_init, n_hxwlabel_fini, n_hxwlabel_new);
    ks->AddModule("hxweditbox", n_hxweditbox_init, n_hxweditbox_fini, n_hxweditbox_new);
    ks->AddModule("hxwtextfield", n_hxwtextfield_init, n_hxwtextfield_fini, n_hxwtextfield_new);
    ks->AddModule("hxwmenu", n_hxwmenu_init, n_hxwmenu_fini, n_hxwmenu_new);
    ks->AddModule("hxwbutton", n_hxwbutton_init, n_hxwbutton_fini, n_hxwbutton_new);
    ks->AddModule("hxmenuserver", n_hxmenuserver_init, n_hxmenuserver_fini, n_hxmenuserver_new);
    ks->AddModule("hxwslider", n_hxwslider_init, n_hxwslider_fini, n_hxwslider_new);
}

extern "C" void n_remmodules(nKernelServer*) {}
