/*
 * Runs script commands for activated menu entries and plays sounds for buttons under the cursor.
 * Registering an entry or setting a sound stores records keyed by widget serial, and the observer
 * callbacks look them up by the serial of the widget they receive. For sounds, onMouseOver and
 * onMouseOut only arm or cancel a per-menu timer until the visit has started; trigger() then
 * starts the due sound, and later buttons speak straight from onMouseOver. Stored widgets are
 * resolved again through find() before they are used, and trigger() purges the records of those
 * that are gone.
 */
#include "hxgui/hxmenuserver.h"

#include <vector>

#include "audio/nsoundnode.h"
#include "hxgui/hxguiserver.h"
#include "hxgui/hxwbutton.h"
#include "hxgui/hxwmenu.h"
#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"
#include "script/nscriptserver.h"
#include "time/ntimeserver.h"

// Null until n_hxmenuserver_init runs; find() and now() both check for that.
nKernelServer* hxMenuServer::kernelServer = nullptr;

namespace {
nClass* menuServerClass = nullptr;
const float kFadeTime = 0.25f;
}  // namespace

hxMenuServer::hxMenuServer() : refScript("/sys/servers/script"), refGui("/sys/servers/gui") {}

hxMenuServer::~hxMenuServer() {
    // Widgets that outlive the server must not call it any more.
    for (auto& kv : observed) {
        Ref r{kv.first, kv.second};
        // Widgets already gone, or replaced by another at the same path, fail the serial check in
        // find() and are skipped.
        if (hxWidget* w = find(r)) w->detachObserver(this);
    }
    observed.clear();
    registrations.clear();
    sounds.clear();
    menuStates.clear();
    menuPaths.clear();
}

hxMenuServer::Ref hxMenuServer::refOf(hxWidget* w) {
    Ref r;
    if (w) {
        r.serial = w->getSerial();
        r.path = w->GetFullName();
    }
    return r;
}

// Resolves the path first, then checks class and serial. If a widget with serial 7 was remembered
// and the path now leads to one with serial 12, the result is null, so the newcomer inherits
// nothing.
hxWidget* hxMenuServer::find(const Ref& r) {
    if (!r.serial || r.path.empty() || !kernelServer) return nullptr;
    nRoot* o = kernelServer->Lookup(r.path.c_str());
    if (!o || !o->IsA("hxwidget")) return nullptr;
    hxWidget* w = static_cast<hxWidget*>(o);
    return w->getSerial() == r.serial ? w : nullptr;
}

// Without a time server the clock stands at 0.0, so an armed timer of 0.0 + 2.0 never comes due.
double hxMenuServer::now() {
    nTimeServer* t = kernelServer ? kernelServer->GetTimeServer() : nullptr;
    return t ? t->GetTime() : 0.0;
}

// Null when the GUI server is absent, when no widget has that name, or when the widget is not a
// menu; callers must check.
hxwMenu* hxMenuServer::menuByName(const std::string& name) {
    nRoot* g = refGui.getOrNull();
    if (!g || !g->IsA("hxguisrv")) return nullptr;
    hxWidget* w = static_cast<hxGUIServer*>(g)->getWidget(name);
    return (w && w->IsA("hxwmenu")) ? static_cast<hxwMenu*>(w) : nullptr;
}

// The serial and path are recorded beside the attachment because the destructor walks this record
// to detach. Observing the same widget again overwrites its one entry.
void hxMenuServer::observe(hxWidget* w) {
    w->attachObserver(this);
    observed[w->getSerial()] = w->GetFullName();
}

nSoundNode* hxMenuServer::soundOf(uint64_t buttonSerial) {
    auto it = sounds.find(buttonSerial);
    if (it == sounds.end()) return nullptr;
    return hxgui_ref_as(it->second.node, "nsoundnode");
}

// Does nothing for a button without a sound, so callers need not check first.
void hxMenuServer::fade(uint64_t buttonSerial) {
    if (nSoundNode* s = soundOf(buttonSerial)) s->FadeOut(kFadeTime, 0.0f, true);
}

void hxMenuServer::purge() {
    // Entries go when their widgets leave the name tree, and that moves the
    // tree's generation (the rule nAutoRef caches by): while it stays, there
    // is nothing to look up.  Read before the look-ups, so that a change
    // meanwhile is seen next time.
    uint64_t generation = kernelServer ? kernelServer->GetTreeGeneration() : 0;
    // Generation 0 means there is no kernel server to ask, so it never counts as unchanged.
    if (generation != 0 && generation == purgedGeneration) return;
    purgedGeneration = generation;
    for (auto it = registrations.begin(); it != registrations.end();) {
        if (!find(it->second.button)) it = registrations.erase(it);
        else ++it;
    }
    for (auto it = sounds.begin(); it != sounds.end();) {
        if (!find(it->second.button)) it = sounds.erase(it);
        else ++it;
    }
    for (auto it = menuStates.begin(); it != menuStates.end();) {
        Ref m{it->first, menuPaths[it->first]};
        if (!find(m)) {
            // The path goes first because its key is read through the iterator that the next line
            // invalidates.
            menuPaths.erase(it->first);
            it = menuStates.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = observed.begin(); it != observed.end();) {
        if (!find(Ref{it->first, it->second})) it = observed.erase(it);
        else ++it;
    }
}

bool hxMenuServer::isStarted(hxwMenu* menu) {
    // A null menu maps to the end iterator, so it reads as not started.
    auto it = menu ? menuStates.find(menu->getSerial()) : menuStates.end();
    return it != menuStates.end() && it->second.started;
}

// ---------------------------------------------------------------------------
// Registrations

void hxMenuServer::registerButton(std::string menu, std::string entry, std::string text, std::string command,
                                  bool hide) {
    hxwMenu* m = menuByName(menu);
    if (!m) {
        n_printf("hxMenuServer::registerButton - Unable to look up menu with path: %s\n", menu.c_str());
        return;
    }
    hxwButton* b = m->addEntry(entry, text, this);
    if (!b) return;
    // The server was handed to addEntry as observer, so only the record is made here, without a
    // call to observe().
    observed[b->getSerial()] = b->GetFullName();
    Registration r;
    r.button = refOf(b);
    r.menu = refOf(m);
    r.command = command;
    r.hide = hide;
    // Keyed by the button's serial: registering again for the same button replaces its command and
    // hide flag.
    registrations[b->getSerial()] = r;
}

void hxMenuServer::unRegisterButton(std::string menu, std::string entry) {
    hxwMenu* m = menuByName(menu);
    if (!m) {
        n_printf("hxMenuServer::unRegisterButton - Unable to look up menu with path: %s\n", menu.c_str());
        return;
    }
    hxwButton* b = m->getButton(entry);
    // The registration is erased while the button can still be asked for its serial; removeEntry
    // comes afterwards, and runs even if no registration was found.
    if (!b || registrations.erase(b->getSerial()) == 0) {
        n_printf("hxMenuServer::unRegisterButton - button \"%s\" not found in callbackMap\n", entry.c_str());
    }
    m->removeEntry(entry);
}

// Drops only the commands. The buttons stay in the menu with their sounds, and onAction then finds
// nothing to run for them.
void hxMenuServer::removeMenuRegistration(std::string menu) {
    hxwMenu* m = menuByName(menu);
    if (!m) return;
    for (auto it = registrations.begin(); it != registrations.end();) {
        if (it->second.menu.serial == m->getSerial()) it = registrations.erase(it);
        else ++it;
    }
}

bool hxMenuServer::setButtonSound(std::string menu, std::string button, std::string file) {
    hxwMenu* m = menuByName(menu);
    if (!m) {
        n_printf("hxMenuServer::setButtonSound - Unable to look up menu with path: %s\n", menu.c_str());
        return false;
    }
    observe(m);
    // An existing state is kept, so giving another button a sound does not reset a visit in
    // progress.
    if (!menuStates.count(m->getSerial())) {
        menuStates[m->getSerial()] = MenuState();
        menuPaths[m->getSerial()] = m->GetFullName();
    }
    hxwButton* b = button == "builtinback" ? m->getBackButton() : m->getButton(button);
    if (!b) {
        n_printf("hxMenuServer::setButtonSound - Unable to look up button with name: %s\n", button.c_str());
        return false;
    }
    observe(b);
    // The menu name and the button's data name form the path: "main" and "play" give
    // "/usr/local/scene/sounds/main/play", with the sound node below it as "/sound". The parent
    // node is created first.
    std::string p = "/usr/local/scene/sounds/" + menu + "/" + m->getBtnDataName(b);
    nRoot* node = kernelServer->NewNoFail("n3dnode", p.c_str(), "n3dnode");
    if (!node) {
        n_printf("hxMenuServer::setButtonSound - Unable to create soundnode's 3dnode: %s\n", p.c_str());
        return false;
    }
    std::string sp = p + "/sound";
    nRoot* o = kernelServer->NewNoFail("nsoundnode", sp.c_str(), "n3dnode");
    if (!o || !o->IsA("nsoundnode")) {
        n_printf("hxMenuServer::setButtonSound - Unable to create soundnode: %s\n", sp.c_str());
        return false;
    }
    auto* s = static_cast<nSoundNode*>(o);
    s->SetFile(file.c_str());
    s->SetLooping(false);
    s->SetVolume(1.0f);
    s->SetAmbient(true);
    // A second call for the same button reuses this entry and points it at the node just
    // configured.
    Sound& entry = sounds[b->getSerial()];
    entry.button = refOf(b);
    entry.node.set(s->GetFullName());
    return true;
}

// ---------------------------------------------------------------------------
// The frame and the observer

void hxMenuServer::trigger() {
    // Purging first keeps buttons and menus that have vanished from being considered below.
    purge();
    double t = now();
    for (auto& kv : menuStates) {
        MenuState& st = kv.second;
        // Idle states hold 0.0 or -1.0 in due, which the first test rejects. A cursor arriving at
        // 10.0 sets due to 12.0, so a frame at 11.9 does nothing and the first frame at or after
        // 12.0 fires.
        if (st.due > 0.0 && t >= st.due && st.button.serial && !st.played) {
            // Set even if the button has no sound: the delay has been served, so the next button
            // speaks at once.
            st.started = true;
            if (nSoundNode* s = soundOf(st.button.serial)) {
                s->SetVolume(1.0f);
                s->Start();
            }
            // The due time stays in the past from here on; this flag is what stops the sound from
            // restarting every frame.
            st.played = true;
        }
    }
}

void hxMenuServer::speakSound(hxwButton* newButton, hxwButton* previous, bool on) {
    if (on) {
        // The fade comes before the start, so if both buttons are the same one, the start has the
        // last word.
        if (previous) fade(previous->getSerial());
        if (newButton) {
            if (nSoundNode* s = soundOf(newButton->getSerial())) {
                s->SetVolume(1.0f);
                s->Start();
            }
        }
    } else if (newButton) {
        fade(newButton->getSerial());
    }
}

void hxMenuServer::onMouseOver(hxWidget* w) {
    if (!w || !w->IsInstanceOf("hxwbutton")) return;
    auto* b = static_cast<hxwButton*>(w);
    hxwMenu* m = b->getMenu();
    if (!m) return;
    auto it = menuStates.find(m->getSerial());
    // Only menus that went through setButtonSound have a state; the others stay silent.
    if (it == menuStates.end()) return;
    MenuState& st = it->second;
    if (!st.started) {
        st.due = now() + mouseOverDelay;
        st.button = refOf(b);
        st.played = false;
    } else {
        // The previous button must be resolved before st.button is overwritten below. It may have
        // been removed meanwhile, in which case there is nothing to fade.
        hxWidget* prev = find(st.button);
        speakSound(b, (prev && prev->IsA("hxwbutton")) ? static_cast<hxwButton*>(prev) : nullptr, true);
        // The old due time has already passed, so without this trigger() could start the same
        // sound a second time.
        st.played = true;
        st.button = refOf(b);
    }
}

void hxMenuServer::onMouseOut(hxWidget* w) {
    if (!w) return;
    if (w->IsInstanceOf("hxwbutton")) {
        hxwMenu* m = static_cast<hxwButton*>(w)->getMenu();
        if (!m) return;
        auto it = menuStates.find(m->getSerial());
        if (it == menuStates.end()) return;
        MenuState& st = it->second;
        if (!st.started) {
            // Leaving early cancels the wait, and the next button waits in full: over one at 10.0,
            // out at 11.0, over another at 11.5 gives a due time of 13.5.
            st.due = -1.0;
            st.button = Ref();
            st.played = false;
        } else {
            // The visit stays started and st.button is kept, so moving to another button of the
            // menu sounds without delay.
            fade(w->getSerial());
        }
    } else if (w->IsInstanceOf("hxwmenu")) {
        auto it = menuStates.find(w->getSerial());
        if (it == menuStates.end() || !it->second.started) return;
        MenuState& st = it->second;
        st.due = -1.0;
        st.started = false;
        // The fade needs the stored serial, so it precedes the reset of st.button.
        if (st.button.serial) fade(st.button.serial);
        st.button = Ref();
        st.played = false;
    }
}

void hxMenuServer::onAction(hxWidget* w) {
    if (!w) return;
    // The command may remove its own entry, the menu or this server.
    nDeferReleaseScope defer(kernelServer);
    if (w->IsInstanceOf("hxwbutton")) {
        if (hxwMenu* m = static_cast<hxwButton*>(w)->getMenu()) {
            auto it = menuStates.find(m->getSerial());
            if (it != menuStates.end()) {
                // Activating a button ends the visit, so the next hover in this menu waits the
                // full delay again. The played flag needs no reset here because onMouseOver clears
                // it when it arms the timer.
                it->second.button = Ref();
                it->second.due = -1.0;
                it->second.started = false;
            }
        }
    }
    auto it = registrations.find(w->getSerial());
    if (it == registrations.end() || !find(it->second.button)) return;
    // A copy, not a reference: the command may erase this registration, yet hide and menu are
    // still read after it has run.
    Registration reg = it->second;
    nScriptServer* script = refScript.getOrNull();
    if (!script) return;
    // The command is the world author's script line.
    std::string result;
    script->Run(reg.command, result);
    if (reg.hide) {
        // Looked up only after the command has run, since the command may have deleted the menu;
        // then there is nothing to hide or unfocus.
        hxWidget* menu = find(reg.menu);
        if (menu) {
            menu->hide();
            nRoot* g = refGui.getOrNull();
            if (g && g->IsA("hxguisrv")) static_cast<hxGUIServer*>(g)->unfocus(menu);
        }
    }
}

// ---------------------------------------------------------------------------
// Script commands

namespace {

hxMenuServer* self(void* o) { return n_self<hxMenuServer>(o); }

void c_registerbutton(void* o, nCmd* c) {
    // Each In() takes the next argument, so the reads must follow the order in the command's
    // signature. Separate statements fix that order, which C++ does not guarantee among the
    // arguments of one call.
    std::string menu = c->In()->GetS();
    std::string entry = c->In()->GetS();
    std::string text = c->In()->GetS();
    std::string command = c->In()->GetS();
    bool hide = c->In()->GetB();
    self(o)->registerButton(menu, entry, text, command, hide);
}
void c_unregisterbutton(void* o, nCmd* c) {
    std::string menu = c->In()->GetS();
    std::string entry = c->In()->GetS();
    self(o)->unRegisterButton(menu, entry);
}
void c_removemenureg(void* o, nCmd* c) { self(o)->removeMenuRegistration(c->In()->GetS()); }
void c_setbuttonsound(void* o, nCmd* c) {
    std::string menu = c->In()->GetS();
    std::string button = c->In()->GetS();
    std::string file = c->In()->GetS();
    // The success flag is dropped because the command returns nothing to the script; failures show
    // only in the log.
    self(o)->setButtonSound(menu, button, file);
}

}  // namespace

bool n_hxmenuserver_init(nClass* cl, nKernelServer* ks) {
    // Set before the class is registered, so objects created from it can already resolve widgets
    // and read the time.
    hxMenuServer::kernelServer = ks;
    menuServerClass = cl;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_registerbutton_ssssb", N_FOURCC('R', 'E', 'G', 'B'), c_registerbutton);
    cl->AddCmd("v_unregisterbutton_ss", N_FOURCC('U', 'R', 'G', 'B'), c_unregisterbutton);
    cl->AddCmd("v_removemenureg_s", N_FOURCC('R', 'E', 'M', 'R'), c_removemenureg);
    cl->AddCmd("v_setbuttonsound_sss", N_FOURCC('S', 'B', 'S', 'D'), c_setbuttonsound);
    cl->EndCmds();
    return true;
}

void n_hxmenuserver_fini() {
    // Both pointers are set by init, so this does nothing if init never ran.
    if (hxMenuServer::kernelServer && menuServerClass) hxMenuServer::kernelServer->RemClass(menuServerClass);
}

void* n_hxmenuserver_new() { return n_new_object<hxMenuServer>(); }
