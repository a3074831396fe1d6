// Menus: entries as data nodes, layout, levels, Return and Escape.

#include "guitest.h"
#include "hxgui/hxwbutton.h"
#include "hxgui/hxwlabel.h"
#include "hxgui/hxwmenu.h"
#include "hxgui/hxwwindow.h"
#include "kernel/npersistserver.h"

namespace {

// Runs hxwMenu inside a live GUI: every test starts with a shown, empty menu M, fills it by script
// commands or through entry(), draws frames so that layout, focus and keys take effect, and then
// reads the result back. Entries exist twice, as data nodes under /usr/share/data/gui/menu/M and
// as button widgets under /usr/share/gui/M, and the tests follow both. The expected layout numbers
// rest on the fixed button size that entry() sets, so they do not depend on the width of the text.
class MenuTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        menu = make<hxwMenu>(nullptr, "M", "hxwmenu");
        menu->setPos(-0.5f, 0.5f);
        menu->show();
    }
    // Buttons of a fixed size.
    hxwButton* entry(const std::string& name, const std::string& text, hxObserver* obs = nullptr) {
        hxwButton* b = menu->addEntry(name, text, obs);
        // addEntry() gives null when it makes no entry, so the size is set on a real button and
        // the null still reaches the caller to be checked.
        if (b) {
            b->setResizeToText(false);
            b->setSize(0.3f, 0.1f);
        }
        return b;
    }
    // The translation of the widget's own node is relative to its parent. The menu stands at x
    // -0.5, yet its buttons are expected at x 0.025.
    vector3 at(hxWidget* w) { return w->get3DNode()->GetT(); }
    hxwMenu* menu = nullptr;
};

TEST_F(MenuTest, EntriesAreDataNodesWithOneButtonEach) {
    EXPECT_EQ(menu->getRoot(), "/usr/share/data/gui/menu/M");
    EXPECT_EQ(run("/usr/share/data/gui/menu/M.getclass"), "nroot");
    run("/usr/share/gui/M/widget.addentry play Play");
    run("/usr/share/gui/M/widget.addentry Options Options");
    // The script command has made both halves: the data node is found here by path, the button
    // below by its bare entry name, though the widget itself sits one step deeper, at
    // M/play/widget.
    ASSERT_NE(kernel->Lookup("/usr/share/data/gui/menu/M/play"), nullptr);
    hxwButton* play = menu->getButton("play");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->GetFullName(), "/usr/share/gui/M/play/widget");
    EXPECT_EQ(play->getText(), "Play");
    EXPECT_EQ(play->getMenu(), menu);
    EXPECT_EQ(menu->getBtnDataName(play), "/play");
    EXPECT_FALSE(play->getVisibleFlag());  // shown by the layout
    frame();
    EXPECT_TRUE(play->isVisible());
    EXPECT_FALSE(menu->getBackButton()->isVisible());
    EXPECT_EQ(menu->getTitleLabel()->getText(), "Main");
    // Names that cannot be entries make nothing.
    captureLog();
    EXPECT_EQ(menu->addEntry("", "x", nullptr), nullptr);
    EXPECT_EQ(menu->addEntry("a/b", "x", nullptr), nullptr);
    EXPECT_EQ(menu->addEntry("a:b", "x", nullptr), nullptr);
    EXPECT_TRUE(logged("cannot name an entry"));
    // An entry added twice is the same entry with the new text.
    EXPECT_EQ(menu->addEntry("play", "Play again", nullptr), play);
    EXPECT_EQ(play->getText(), "Play again");
}

TEST_F(MenuTest, LayoutOfThreeEntries) {
    hxwButton* b[3] = {entry("a", "A"), entry("b", "B"), entry("c", "C")};
    // A fixed title height makes the rows predictable: every offset below is built from 0.05 for
    // the title, 0.1 for a button and 0.025 of spacing.
    menu->setTitleTextSize(0.05f);
    frame();
    float tw, th;
    menu->getTitleLabel()->getSize(&tw, &th);
    ASSERT_FLOAT_EQ(th, 0.05f);
    // The title must be narrower than a button, or it could be the title that decides the menu's
    // width.
    ASSERT_LT(tw, 0.3f);
    EXPECT_FLOAT_EQ(menu->getSpacing(), 0.025f);
    float w, h;
    menu->getSize(&w, &h);
    // Width is 0.3 plus spacing on both sides, 0.35. Height is 0.05 for the title, three rows of
    // 0.125 and a last 0.025, which makes 0.45.
    EXPECT_FLOAT_EQ(w, 0.35f);
    EXPECT_FLOAT_EQ(h, 0.45f);
    // The first row starts at -(0.05 + 0.025) = -0.075, and each further row lies 0.1 + 0.025 =
    // 0.125 lower.
    float ys[3] = {-0.075f, -0.2f, -0.325f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(at(b[i]).x, 0.025f) << i;
        EXPECT_FLOAT_EQ(at(b[i]).y, ys[i]) << i;
        EXPECT_TRUE(b[i]->isVisible());
    }
    EXPECT_FALSE(menu->getBackButton()->getVisibleFlag());
    // Half of the width of 0.35: the title is placed by its middle.
    EXPECT_FLOAT_EQ(at(menu->getTitleLabel()).x, 0.175f);
    EXPECT_FALSE(menu->isLayoutNeeded());
    // Removing an entry: the others keep their size, and the rows close up.
    EXPECT_TRUE(menu->removeEntry("a"));
    frame();
    EXPECT_FLOAT_EQ(at(b[1]).y, -0.075f);
    EXPECT_FLOAT_EQ(at(b[2]).y, -0.2f);
    EXPECT_FALSE(menu->removeEntry("a"));
    // The layout asked for the focus of the shown menu.
    EXPECT_EQ(gui->getCurrentFocusWidget(), menu);
}

TEST_F(MenuTest, SubLevelsOpenFromTheirEntryAndCloseWithBackOrEscape) {
    hxwButton* options = entry("Options", "Options");
    entry("quit", "Quit");
    // A bare name is taken relative to the level shown; "/" and "/Options" further down start at
    // the menu's root.
    ASSERT_TRUE(menu->setLevel("Options"));
    EXPECT_EQ(menu->getCurrentLevel(), "/usr/share/data/gui/menu/M/Options");
    hxwButton* sound = entry("Sound", "Sound");
    ASSERT_NE(sound, nullptr);
    // The data nodes nest, but the widgets of all levels lie side by side below M, with the level
    // names joined by colons. A colon inside an entry name would make such a name ambiguous.
    EXPECT_EQ(sound->GetFullName(), "/usr/share/gui/M/Options:Sound/widget");
    EXPECT_TRUE(options->getHasChildren());
    // Buttons of the level shown are found by their entry name.
    EXPECT_EQ(menu->getButton("Sound"), sound);
    EXPECT_EQ(menu->getButton("Options"), nullptr);
    EXPECT_EQ(menu->getBtnDataName(sound), "/Options/Sound");
    // A level below a level.
    hxwButton* volume = entry("Volume", "Volume");
    ASSERT_TRUE(menu->setLevel("Volume"));
    EXPECT_NE(entry("Loud", "Loud"), nullptr);
    EXPECT_EQ(menu->getButton("Loud")->GetFullName(), "/usr/share/gui/M/Options:Volume:Loud/widget");
    ASSERT_TRUE(menu->setLevel("/"));
    EXPECT_FALSE(menu->setLevel("nothing"));
    frame();
    EXPECT_FALSE(sound->isVisible());

    // Activating Options opens its level: back button first, then Sound.
    options->notify(hxWidget::ACTION);
    // No setLevel() call was made here: the notification alone has to bring the menu to the
    // entry's level.
    EXPECT_EQ(menu->getCurrentLevel(), "/usr/share/data/gui/menu/M/Options");
    frame();
    hxwButton* back = menu->getBackButton();
    EXPECT_TRUE(back->isVisible());
    EXPECT_TRUE(sound->isVisible());
    EXPECT_TRUE(volume->isVisible());
    EXPECT_FALSE(options->isVisible());
    EXPECT_FLOAT_EQ(at(back).y, -(0.05f + 0.025f));
    // The back button takes a row like any other, so Sound lies 0.125 below it, at -0.2.
    EXPECT_FLOAT_EQ(at(sound).y, -(0.05f + 0.025f + 0.125f));
    EXPECT_EQ(menu->getTitleLabel()->getText(), "Options");
    // Back goes up.
    back->notify(hxWidget::ACTION);
    EXPECT_EQ(menu->getCurrentLevel(), menu->getRoot());
    // Escape goes up, and at the top hides the menu.
    menu->setLevel("/Options");
    frame();
    // The first frame lays out the level and asks for the focus, the second lets the request take
    // effect. Escape has to find the menu focused.
    frame();
    ASSERT_EQ(gui->getCurrentFocusWidget(), menu);
    key(N_KEY_ESCAPE);
    frame();
    EXPECT_EQ(menu->getCurrentLevel(), menu->getRoot());
    EXPECT_TRUE(menu->isVisible());
    frame();
    key(N_KEY_ESCAPE);
    frame();
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(MenuTest, RemovingAnEntryRemovesItsSubEntriesButtons) {
    entry("Options", "Options");
    menu->setLevel("Options");
    entry("Sound", "Sound");
    entry("Video", "Video");
    menu->setLevel("/");
    EXPECT_TRUE(menu->removeEntry("Options"));
    frame();
    // The button of Sound is a sibling of the button of Options, not its child, so deleting the
    // Options widget alone would leave it behind.
    EXPECT_EQ(kernel->Lookup("/usr/share/gui/M/Options:Sound"), nullptr);
    EXPECT_EQ(kernel->Lookup("/usr/share/data/gui/menu/M/Options"), nullptr);
    // The same entries can be made again.
    entry("Options", "Options");
    menu->setLevel("Options");
    EXPECT_NE(entry("Sound", "Sound"), nullptr);
    menu->setLevel("/");
    frame();
}

TEST_F(MenuTest, ReturnActivatesTheDefaultEntryOfTheLevelShown) {
    RecordingObserver rec;
    hxwButton* a = entry("a", "A", &rec);
    entry("Sub", "Sub");
    menu->setLevel("Sub");
    // Sub gets an entry of its own, so that later a level with buttons but without a default is
    // shown.
    entry("x", "X");
    menu->setLevel("/");
    captureLog();
    run("/usr/share/gui/M/widget.setdefault a");
    EXPECT_TRUE(logged("  ====  found btn\n"));
    EXPECT_TRUE(a->isDefault());
    frame();
    frame();
    EXPECT_EQ(menu->getDefaultButton(), a);
    key(N_KEY_RETURN);
    frame();
    // Comparing the whole list also proves that Return activated the entry once and that nothing
    // else was reported.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"action a"}));
    // In another level there is no default: Return does nothing but is taken.
    menu->setLevel("Sub");
    frame();
    EXPECT_EQ(menu->getDefaultButton(), nullptr);
    rec.events.clear();
    key(N_KEY_RETURN);
    frame();
    EXPECT_TRUE(rec.events.empty());
    // The observer is a local of this test and dies before the menu does, so the button must let
    // go of it first.
    a->detachObserver(&rec);
}

TEST_F(MenuTest, TitleTextSizeWithoutATitleLabel) {
    run("delete /sys/servers/gui");
    script->Trigger();
    // The fixture's pointer would otherwise still lead to the deleted server.
    gui = nullptr;
    // With the GUI server gone, the menu is made directly through the kernel. It has no title
    // label then, and the calls below must cope with that.
    auto* lone = static_cast<hxwMenu*>(kernel->New("hxwmenu", "/usr/share/gui/lone/widget"));
    lone->setTitleTextSize(0.2f);
    EXPECT_EQ(lone->addEntry("a", "A", nullptr), nullptr);
    float w, h;
    lone->getSize(&w, &h);
    EXPECT_EQ(w, 0.0f);
}

TEST_F(MenuTest, SavedMenusKeepTheirTitle) {
    menu->setTitle("Settings");
    std::string saved = kernel->GetPersistServer()->SaveObjectToString(menu);
    EXPECT_NE(saved.find(".settitle Settings"), std::string::npos) << saved;
    // The newline right after the command name limits the match to an addentry saved without
    // arguments.
    EXPECT_EQ(saved.find(".addentry\n"), std::string::npos) << saved;
}

}  // namespace
