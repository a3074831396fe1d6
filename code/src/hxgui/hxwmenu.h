#ifndef HX_WMENU_H
#define HX_WMENU_H
// hxwMenu ("hxwmenu"): a hierarchical menu: a background with a title,
// one button per entry of the level shown and a back button ("< Back")
// that leads one level up.
//
// The structure lives in the name tree as plain nodes under the menu's
// data root "/usr/share/data/gui/menu/<menu node name>", one per entry,
// nested for sub-entries.  Every entry's button is a direct child widget
// of the menu, named after the entry's path below the root with ":" for
// "/" (the entry Sound under Options is the button "Options:Sound").
// Entries added while a sub-level is shown become sub-entries of that
// level's entry; activating an entry with sub-entries opens its level.
//
// The menu lays itself out when it is drawn after any change: every row
// as large as the largest entry, a quarter of the row height apart.
// Return activates the default entry; Escape goes one level up, or hides
// the menu at the top.
//
// Main thread only.

#include <string>

#include "hxgui/hxobserver.h"
#include "hxgui/hxwidget.h"
#include "kernel/nautoref.h"

class hxwButton;
class hxwLabel;
class hxwWindow;

class hxwMenu : public hxWidget, public hxObserver {
public:
    hxwMenu();
    ~hxwMenu() override;

    void Initialize() override;
    bool SaveCmds(nPersistServer* ps) override;
    void Compute(nSceneGraph2* sg) override;
    bool handleInput(nInputEvent* event) override;
    void getSize(float* w, float* h) override;
    bool takesInput(bool recurse) override;
    void onAction(hxWidget* w) override;

    // "/" or "": the root; "/A/B": that level below the root; anything
    // else relative to the current level ("..", "Options").  False when
    // the current level or a relative level does not exist.
    bool setLevel(std::string level);
    // A new entry at the current level (its button, not yet shown); the
    // observer (may be null) hears the entry's button.  An entry that
    // exists already gets the new text and observer.  Null without a GUI
    // server, for a name that cannot be an entry ("", or with "/" or ":"),
    // or below the root when the level's own entry is missing.
    hxwButton* addEntry(std::string name, std::string text, hxObserver* observer);
    // Removes the entry, its sub-entries and all their buttons.
    bool removeEntry(std::string name);
    // The button of an entry of the current level, or null.
    hxwButton* getButton(std::string name);
    void setButtonText(std::string name, std::string text);
    void setDefault(std::string name);
    void setTitle(std::string title) { this->title = title; }
    void setTitleTextSize(float s);
    void setColor(float r, float g, float b, float a);
    void setButtonColor(float r, float g, float b);
    hxwButton* getBackButton();
    // The entry's path below the root of one of this menu's buttons
    // ("/Options/Sound").
    std::string getBtnDataName(hxwButton* button);

    // Inspection (tools and tests).
    const std::string& getCurrentLevel() const { return currentLevel; }
    const std::string& getRoot() const { return root; }
    hxwButton* getDefaultButton();
    hxwWindow* getBackground();
    hxwLabel* getTitleLabel();
    float getSpacing() const { return spacing; }
    bool isLayoutNeeded() const { return layoutNeeded; }

    static nKernelServer* kernelServer;

private:
    void update();
    std::string nodePath();
    // The button name of a data path, and the button itself.
    std::string buttonName(const std::string& dataPath);
    hxwButton* buttonOf(const std::string& dataPath);
    void placeRow(hxWidget* w, int row, float maxW, float maxH, float titleH);

    nAutoRef<hxwButton> refBack;
    std::string defaultButton;  // path of the default button's object
    bool layoutNeeded = true;
    bool initialised = false;
    std::string currentLevel;
    std::string root;
    std::string title = "Main";
    float width = 0.5f;
    float height = 0.8f;
    float spacing = 0.02f;
    nAutoRef<hxwWindow> refBackground;
    nAutoRef<hxwLabel> refTitle;
    float titleTextSize = 0.05f;
    float buttonColor[3] = {0.8f, 0.8f, 0.8f};
    float menuColor[4] = {0.7f, 0.7f, 0.7f, 0.7f};
};

bool n_hxwmenu_init(nClass* cl, nKernelServer* ks);
void n_hxwmenu_fini();
void* n_hxwmenu_new();

#endif
