#ifndef HX_MENUSERVER_H
#define HX_MENUSERVER_H
// hxMenuServer ("hxmenuserver" at "/sys/servers/menuserver"): menu entries
// bound to script commands, and menu buttons that speak.
//
// registerButton adds an entry to a menu (a top-level hxwmenu widget named
// by its name) and runs the entry's command when it is activated, hiding
// the menu afterwards when asked.  setButtonSound gives a menu button a
// sound file ("builtinback" names the back button): the first button the
// cursor rests on in a visit to a menu sounds after 2 seconds; once one
// has sounded every further button sounds at once (the previous one fades
// over 0.25 s); leaving the menu fades the sound and the next visit starts
// afresh.  The render handler calls trigger() every iteration.
//
// Widgets are remembered by identity (their serial) and path, never as
// bare pointers: entries of widgets that are gone are dropped, and a
// widget made later at the same place does not inherit them.  Sound
// nodes ("/usr/local/scene/sounds/<menu>/<entry path>/sound") are held by
// path.
//
// Main thread only.

#include <cstdint>
#include <map>
#include <string>

#include "hxcore/hxloopparts.h"
#include "hxgui/hxobserver.h"
#include "kernel/nautoref.h"
#include "kernel/nroot.h"

class hxGUIServer;
class hxWidget;
class hxwButton;
class hxwMenu;
class nScriptServer;
class nSoundNode;

class hxMenuServer : public nRoot, public hxObserver, public hxLoopMenu {
public:
    hxMenuServer();
    ~hxMenuServer() override;

    void registerButton(std::string menu, std::string entry, std::string text, std::string command, bool hide);
    void unRegisterButton(std::string menu, std::string entry);
    void removeMenuRegistration(std::string menu);
    bool setButtonSound(std::string menu, std::string button, std::string file);
    // Once per frame: starts sounds that are due.
    void trigger() override;

    void onMouseOver(hxWidget* w) override;
    void onMouseOut(hxWidget* w) override;
    void onAction(hxWidget* w) override;

    // Inspection (tools and tests).
    int getNumRegistrations() const { return (int)registrations.size(); }
    int getNumSounds() const { return (int)sounds.size(); }
    int getNumMenuStates() const { return (int)menuStates.size(); }
    bool isStarted(hxwMenu* menu);
    double getMouseOverDelay() const { return mouseOverDelay; }

    static nKernelServer* kernelServer;

protected:
    void speakSound(hxwButton* newButton, hxwButton* previous, bool on);

private:
    struct Ref {
        uint64_t serial = 0;
        std::string path;
    };
    struct Registration {
        Ref button;
        Ref menu;
        std::string command;
        bool hide = false;
    };
    struct MenuState {
        double due = 0.0;
        bool started = false;
        Ref button;
        bool played = false;
    };

    static Ref refOf(hxWidget* w);
    // The widget, when it is still the one remembered.
    static hxWidget* find(const Ref& r);
    hxwMenu* menuByName(const std::string& name);
    nSoundNode* soundOf(uint64_t buttonSerial);
    void fade(uint64_t buttonSerial);
    void observe(hxWidget* w);
    void purge();
    double now();

    nAutoRef<nScriptServer> refScript;
    nAutoRef<hxGUIServer> refGui;
    std::map<uint64_t, Registration> registrations;  // by button
    struct Sound {
        Ref button;
        nAutoRef<nSoundNode> node;
    };
    std::map<uint64_t, Sound> sounds;                // by button
    std::map<uint64_t, MenuState> menuStates;        // by menu
    std::map<uint64_t, std::string> menuPaths;       // by menu, for purging
    std::map<uint64_t, std::string> observed;        // widgets this server listens to
    const double mouseOverDelay = 2.0;
    // The name tree's generation at the last purge.
    uint64_t purgedGeneration = 0;
};

bool n_hxmenuserver_init(nClass* cl, nKernelServer* ks);
void n_hxmenuserver_fini();
void* n_hxmenuserver_new();

#endif
