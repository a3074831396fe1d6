/*
 * Keeps a tree of data nodes, one per entry, beside a flat set of button widgets, and shows the
 * buttons of one level at a time. Paths tie the two together: buttonName() turns a data path into
 * a button name and getBtnDataName() turns it back. Initialize() must run first, as it sets root
 * and creates the background, title and back button. Later calls change nodes, buttons or
 * currentLevel and mostly just set layoutNeeded; the next Compute() then runs update(), which
 * places everything anew. Button presses arrive in onAction(), which changes the level.
 */
#include "hxgui/hxwmenu.h"

#include <algorithm>
#include <vector>

#include "hxgui/hxguiserver.h"
#include "hxgui/hxwbutton.h"
#include "hxgui/hxwlabel.h"
#include "hxgui/hxwwindow.h"
#include "input/ninputevent.h"
#include "input/nkeys.h"
#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"

nKernelServer* hxwMenu::kernelServer = nullptr;

namespace {
nClass* menuClass = nullptr;
const char* const kDataRoot = "/usr/share/data/gui/menu";

void replaceAll(std::string& s, char from, char to) { std::replace(s.begin(), s.end(), from, to); }
}  // namespace

hxwMenu::hxwMenu() = default;

// The data nodes lie outside the menu's own node, so they have to be released here. The root is
// looked up by path, so nothing happens if it has already gone, and an empty root means
// Initialize() never ran.
hxwMenu::~hxwMenu() {
    if (!root.empty() && kernelServer) {
        if (nRoot* r = kernelServer->Lookup(root.c_str())) r->Release();
    }
}

// The path of the node that holds this widget, or an empty string without a parent. Button nodes
// are its direct children.
std::string hxwMenu::nodePath() {
    nRoot* p = GetParent();
    return p ? p->GetFullName() : std::string();
}

hxwButton* hxwMenu::getBackButton() { return hxgui_ref_as(refBack, "hxwbutton"); }
hxwWindow* hxwMenu::getBackground() { return hxgui_ref_as(refBackground, "hxwwindow"); }
hxwLabel* hxwMenu::getTitleLabel() { return hxgui_ref_as(refTitle, "hxwlabel"); }

// Only the path is kept, so a button that has since been removed gives null here instead of a
// dangling pointer.
hxwButton* hxwMenu::getDefaultButton() {
    if (defaultButton.empty()) return nullptr;
    nRoot* o = kernelServer->Lookup(defaultButton.c_str());
    return (o && o->IsA("hxwbutton")) ? static_cast<hxwButton*>(o) : nullptr;
}

void hxwMenu::Initialize() {
    hxWidget::Initialize();
    std::string node = nodePath();
    size_t slash = node.rfind('/');
    // Uses the last part of the node's path: "/gui/main" gives "/usr/share/data/gui/menu/main".
    // Menus whose nodes have the same last name thus share one data root.
    root = std::string(kDataRoot) + (slash == std::string::npos ? "/" + node : node.substr(slash));
    currentLevel = root;
    hxGUIServer* g = gui();
    if (!g) return;
    kernelServer->New("nroot", root.c_str(), "nroot");
    hxWidget* bg = g->createWidgetNode(this, "menu_window", "hxwwindow");
    if (!bg) return;
    refBackground.set(bg->GetFullName());
    bg->setFocusable(false);
    bg->show();
    hxWidget* label = g->createWidgetNode(bg, "label", "hxwlabel");
    if (!label) return;
    refTitle.set(label->GetFullName());
    label->setFocusable(false);
    static_cast<hxwLabel*>(label)->setCentered(true);
    label->show();
    hxWidget* back = g->createWidgetNode(this, "BACKBUTTON", "hxwbutton");
    if (!back) return;
    refBack.set(back->GetFullName());
    // Makes presses of the back button reach onAction().
    back->attachObserver(this);
    static_cast<hxwButton*>(back)->setText("< Back");
    static_cast<hxwButton*>(back)->setMenu(this);
    // Set only once all the parts exist. After any earlier return update() does nothing.
    initialised = true;
}

bool hxwMenu::SaveCmds(nPersistServer* ps) {
    if (!hxWidget::SaveCmds(ps)) return false;
    // The entries belong to whoever built the menu (and registered them);
    // the title is the menu's own.
    if (nCmd* cmd = ps->GetCmd(this, N_FOURCC('S', 'E', 'T', 'T'))) {
        cmd->In()->SetS(title);
        ps->PutCmd(cmd);
    }
    return true;
}

// Expects a path at or below root. The root itself gives an empty name; otherwise the root and the
// slash after it are cut off, so root + "/Options/Sound" gives "Options:Sound".
std::string hxwMenu::buttonName(const std::string& dataPath) {
    if (dataPath.size() <= root.size()) return std::string();
    std::string rel = dataPath.substr(root.size() + 1);
    replaceAll(rel, '/', ':');
    return rel;
}

hxwButton* hxwMenu::buttonOf(const std::string& dataPath) {
    std::string name = buttonName(dataPath);
    if (name.empty()) return nullptr;
    // The button object is the child called "widget" of the node that bears the entry's name.
    std::string path = nodePath() + "/" + name + "/widget";
    nRoot* o = kernelServer->Lookup(path.c_str());
    return (o && o->IsA("hxwbutton")) ? static_cast<hxwButton*>(o) : nullptr;
}

// The reverse of buttonName(). It is unambiguous because addEntry() refuses names with ":" or "/".
// The leading slash makes the result an absolute level for setLevel().
std::string hxwMenu::getBtnDataName(hxwButton* button) {
    if (!button || !button->GetParent()) return std::string();
    std::string node = button->GetParent()->GetFullName();
    std::string mine = nodePath() + "/";
    std::string rel = node.compare(0, mine.size(), mine) == 0 ? node.substr(mine.size()) : node;
    replaceAll(rel, ':', '/');
    return "/" + rel;
}

bool hxwMenu::setLevel(std::string level) {
    nRoot* cur = kernelServer->Lookup(currentLevel.c_str());
    if (!cur) return false;
    // Relative names are looked up from the current level. Every way out below must pop this
    // directory again.
    kernelServer->PushCwd(cur);
    if (level == "/") {
        currentLevel = root;
    } else if (!level.empty() && level[0] == '/') {
        // This form is not looked up here. If no such node exists, update() finds none and tries
        // again at the next draw.
        currentLevel = root + level;
    } else {
        nRoot* target = nullptr;
        // ".." at the root stays at the root, so a step up cannot leave the menu's data.
        if (level.empty() || (level == ".." && currentLevel == root)) target = kernelServer->Lookup(root.c_str());
        else target = kernelServer->Lookup(level.c_str());
        if (!target) {
            kernelServer->PopCwd();
            return false;
        }
        currentLevel = target->GetFullName();
    }
    kernelServer->PopCwd();
    layoutNeeded = true;
    return true;
}

hxwButton* hxwMenu::addEntry(std::string name, std::string text, hxObserver* observer) {
    hxGUIServer* g = gui();
    if (!g) return nullptr;
    if (name.empty() || name.find_first_of("/:") != std::string::npos) {
        n_printf("hxwMenu::addEntry - \"%s\" cannot name an entry\n", name.c_str());
        return nullptr;
    }
    if (currentLevel != root) {
        if (!kernelServer->Lookup(currentLevel.c_str())) return nullptr;
        // The level's own button must open the level when pressed, so it is marked as having
        // children and the menu observes it. Its presses then reach onAction().
        hxwButton* parentButton = buttonOf(currentLevel);
        if (!parentButton) return nullptr;
        parentButton->setHasChildren(true);
        parentButton->attachObserver(this);
    }
    std::string dataPath = currentLevel + "/" + name;
    // Adding a name twice updates the first button and makes no second node. A null observer
    // leaves the attached ones in place.
    if (hxwButton* existing = buttonOf(dataPath)) {
        existing->setText(text.c_str());
        if (observer) existing->attachObserver(observer);
        layoutNeeded = true;
        return existing;
    }
    // The data node is what update() lists; the button is found from its path.
    kernelServer->New("nroot", dataPath.c_str(), "nroot");
    hxWidget* w = g->createWidgetNode(this, buttonName(dataPath), "hxwbutton");
    if (!w) return nullptr;
    auto* b = static_cast<hxwButton*>(w);
    b->setResizeToText(true);
    b->setText(text.c_str());
    b->setMenu(this);
    if (observer) b->attachObserver(observer);
    layoutNeeded = true;
    return b;
}

// Works on the current level only, and gives false if no entry there has the name.
bool hxwMenu::removeEntry(std::string name) {
    hxGUIServer* g = gui();
    if (!g) return false;
    nRoot* level = kernelServer->Lookup(currentLevel.c_str());
    if (!level) return false;
    for (nRoot* c = level->GetHead(); c; c = c->GetSucc()) {
        if (name != c->GetName()) continue;
        // The buttons of the entry and of every sub-entry below it.
        std::vector<nRoot*> todo{c};
        while (!todo.empty()) {
            nRoot* d = todo.back();
            todo.pop_back();
            for (nRoot* k = d->GetHead(); k; k = k->GetSucc()) todo.push_back(k);
            if (hxwButton* b = buttonOf(d->GetFullName())) {
                // The path must be compared while the button still exists.
                if (b->GetFullName() == defaultButton) defaultButton.clear();
                g->removeWidget(b, true);
            }
        }
        // Comes after the walk, which needs the nodes' paths to find the buttons. The loop must
        // not go on from here, as c can no longer be asked for its successor.
        c->Release();
        layoutNeeded = true;
        return true;
    }
    return false;
}

hxwButton* hxwMenu::getButton(std::string name) { return buttonOf(currentLevel + "/" + name); }

void hxwMenu::setButtonText(std::string name, std::string text) {
    if (hxwButton* b = getButton(name)) {
        b->setText(text.c_str());
        layoutNeeded = true;
    }
}

// Only marks the button. update() reads the marks and records the path that Return uses.
void hxwMenu::setDefault(std::string name) {
    if (hxwButton* b = getButton(name)) {
        n_printf("  ====  found btn\n");
        b->setDefault(true);
    }
}

void hxwMenu::setTitleTextSize(float s) {
    titleTextSize = s;
    if (hxwLabel* l = getTitleLabel()) l->setSize(s);
}

void hxwMenu::setColor(float r, float g, float b, float a) {
    menuColor[0] = r;
    menuColor[1] = g;
    menuColor[2] = b;
    menuColor[3] = a;
    layoutNeeded = true;
}

void hxwMenu::setButtonColor(float r, float g, float b) {
    buttonColor[0] = r;
    buttonColor[1] = g;
    buttonColor[2] = b;
    layoutNeeded = true;
}

// The background spans the whole menu, so its size is the menu's. Without one the size is 0.
void hxwMenu::getSize(float* w, float* h) {
    if (hxwWindow* bg = getBackground()) {
        bg->getSize(w, h);
        return;
    }
    if (w) *w = 0.0f;
    if (h) *h = 0.0f;
}

bool hxwMenu::takesInput(bool) { return false; }

// Called for the back button and for entries that have sub-entries; addEntry() attaches the menu
// to the latter.
void hxwMenu::onAction(hxWidget* w) {
    if (!w) return;
    if (w == getBackButton()) {
        setLevel("..");
    } else if (w->IsA("hxwbutton")) {
        setLevel(getBtnDataName(static_cast<hxwButton*>(w)));
    }
}

bool hxwMenu::handleInput(nInputEvent* e) {
    if (!e || e->GetType() != N_INPUT_KEY_DOWN) return false;
    switch (e->GetKey()) {
        case N_KEY_RETURN:
            // Return counts as handled even when there is no default button.
            if (hxwButton* b = getDefaultButton()) b->notify(ACTION);
            return true;
        case N_KEY_ESCAPE:
            if (currentLevel == root) hide();
            else setLevel("..");
            return true;
        default: return false;
    }
}

void hxwMenu::Compute(nSceneGraph2* sg) {
    // Must come before the base class call, so that this draw already uses the new layout.
    if (layoutNeeded) update();
    hxWidget::Compute(sg);
}

// Rows go downwards, so y is negative. With a title height of 0.05, spacing 0.02 and row height
// 0.08, row 0 lies at -0.07 and row 1 at -0.17. Needs width and spacing to be set for the current
// layout.
void hxwMenu::placeRow(hxWidget* w, int row, float maxW, float maxH, float titleH) {
    w->setPos((width - maxW) * 0.5f, -(titleH + spacing + (float)row * (maxH + spacing)));
}

void hxwMenu::update() {
    if (!initialised) return;
    hxwWindow* bg = getBackground();
    hxwLabel* label = getTitleLabel();
    hxwButton* back = getBackButton();
    if (!bg || !label || !back) return;
    bg->setColor(menuColor[0], menuColor[1], menuColor[2], menuColor[3]);
    label->setSize(titleTextSize);
    back->setColor(buttonColor[0], buttonColor[1], buttonColor[2]);
    // Copied so that the loop holds no iterators into the child list while hide() runs. Everything
    // is hidden first; only the parts of the current level are shown again.
    std::vector<hxWidget*> kids(getChildren().begin(), getChildren().end());
    for (hxWidget* c : kids) c->hide();
    bg->show();

    nRoot* level = kernelServer->Lookup(currentLevel.c_str());
    // layoutNeeded stays set here, so the next draw tries again.
    if (!level) return;
    if (currentLevel == root) {
        label->setText(title);
    } else if (hxwButton* own = buttonOf(currentLevel)) {
        label->setText(own->getText());
    }

    std::vector<std::string> entries;
    for (nRoot* c = level->GetHead(); c; c = c->GetSucc()) entries.push_back(c->GetFullName());
    float maxW = 0.0f, maxH = 0.0f;
    // First pass: finds the largest width and height, which every row then gets. A node without a
    // button is skipped.
    for (const std::string& e : entries) {
        hxwButton* b = buttonOf(e);
        if (!b) continue;
        b->setColor(buttonColor[0], buttonColor[1], buttonColor[2]);
        float w, h;
        b->getSize(&w, &h);
        maxW = std::max(maxW, w);
        maxH = std::max(maxH, h);
    }
    spacing = maxH * 0.25f;
    float tw, th;
    // The label rebuilds its glyphs when measured after a change, so this is the size of the text
    // set above. A long title widens the rows too.
    label->getSize(&tw, &th);
    maxW = std::max(maxW, tw);
    width = maxW + 2.0f * spacing;

    int row = 0;
    // Below the root the back button takes row 0 and the entries start at row 1.
    if (currentLevel != root) {
        back->show();
        back->setSize(maxW, maxH);
        placeRow(back, row, maxW, maxH, th);
        row = 1;
    }
    // The default entry is the one of the level shown.
    defaultButton.clear();
    for (const std::string& e : entries) {
        if (hxwButton* b = buttonOf(e)) {
            if (b->isDefault()) defaultButton = b->GetFullName();
            b->show();
            b->setSize(maxW, maxH);
            placeRow(b, row, maxW, maxH, th);
        }
        // Counts a node without a button too, which leaves its row empty.
        ++row;
    }
    // Three rows of 0.08 with spacing 0.02 and a title of 0.05 give 0.3 + 0.05 + 0.02 = 0.37, one
    // spacing below the last row.
    height = (float)row * (maxH + spacing) + th + spacing;
    bg->setSize(width, height);
    // The label is centred on its origin, so half the width puts the title in the middle.
    label->setPos(width * 0.5f, 0.0f);
    // Reached only after a full layout; the early returns keep the request alive.
    layoutNeeded = false;
    if (isVisible()) setFocused(true);
}

namespace {

hxwMenu* self(void* o) { return n_self<hxwMenu>(o); }
void c_setlevel(void* o, nCmd* c) { self(o)->setLevel(c->In()->GetS()); }
void c_addentry(void* o, nCmd* c) {
    // Read one by one, since the name must come off the command before the text. Entries added by
    // script get no observer of their own.
    std::string name = c->In()->GetS();
    std::string text = c->In()->GetS();
    self(o)->addEntry(name, text, nullptr);
}
void c_removeentry(void* o, nCmd* c) { self(o)->removeEntry(c->In()->GetS()); }
void c_settitle(void* o, nCmd* c) { self(o)->setTitle(c->In()->GetS()); }
void c_setdefault(void* o, nCmd* c) { self(o)->setDefault(c->In()->GetS()); }

}  // namespace

bool n_hxwmenu_init(nClass* cl, nKernelServer* ks) {
    hxwMenu::kernelServer = ks;
    menuClass = cl;
    ks->AddClass("hxwidget", cl);
    cl->BeginCmds();
    cl->AddCmd("v_setlevel_s", N_FOURCC('S', 'L', 'V', 'L'), c_setlevel);
    cl->AddCmd("v_addentry_ss", N_FOURCC('A', 'D', 'D', 'E'), c_addentry);
    cl->AddCmd("v_removeentry_s", N_FOURCC('R', 'E', 'M', 'E'), c_removeentry);
    cl->AddCmd("v_settitle_s", N_FOURCC('S', 'E', 'T', 'T'), c_settitle);
    cl->AddCmd("v_setdefault_s", N_FOURCC('S', 'E', 'T', 'D'), c_setdefault);
    cl->EndCmds();
    return true;
}

void n_hxwmenu_fini() {
    if (hxwMenu::kernelServer && menuClass) hxwMenu::kernelServer->RemClass(menuClass);
}

void* n_hxwmenu_new() { return n_new_object<hxwMenu>(); }
