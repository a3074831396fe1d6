/*
 * Keeps a short list of chat lines and shows it through GUI widgets, with an edit box whose
 * entered text goes out through a script procedure. Incoming chat, join, leave and system calls
 * cut their text, hand it to addToChatList, speak it and stamp lastMessageTime; onChanged lists
 * and stamps the user's own line without speaking it. Trigger compares that stamp with the clock
 * to show, size or hide the message window. Widgets are remembered by path and looked up at each
 * use, so one that has gone is skipped. Until Initialize has made the windows, lines are kept in
 * the list but not shown.
 */
#include "rwnodes/rwchat.h"

#include "hxgui/hxguiserver.h"
#include "hxgui/hxweditbox.h"
#include "hxgui/hxwtextfield.h"
#include "hxgui/hxwwindow.h"
#include "input/ninputserver.h"
#include "kernel/nkernelserver.h"
#include "hxntext.h"
#include "rwnetwork.h"
#include "scene/n3dnode.h"
#include "script/nscriptserver.h"

nKernelServer* rwChat::kernelServer = nullptr;

namespace {

std::time_t calendarClock() { return std::time(nullptr); }
// Shared by all chats. SetClock swaps null for calendarClock, so the pointer can be called without
// a check.
std::time_t (*chatClock)() = calendarClock;

const char* const kFont = "fonts:verdana.ttf";

}  // namespace

static void (*speakHook)(const std::string&) = nullptr;

void rwChat::SetClock(std::time_t (*clock)()) { chatClock = clock ? clock : calendarClock; }

void rwChat::SetSpeakHook(void (*hook)(const std::string&)) { speakHook = hook; }

rwChat::rwChat()
    : refInput("/sys/servers/input"),
      refNetwork("/sys/network"),
      refScript("/sys/servers/script"),
      refGui("/sys/servers/gui"),
      refSpeech("/sys/servers/speech") {
    // The references are of different template types, so each is cast to the common base to fit in
    // one list.
    for (nAutoRefBase* r : {(nAutoRefBase*)&refInput, (nAutoRefBase*)&refNetwork, (nAutoRefBase*)&refScript,
                            (nAutoRefBase*)&refGui, (nAutoRefBase*)&refSpeech})
        r->setowner("rwChat");
}

rwChat::~rwChat() {
    // The widgets go with the chat, so a chat made again finds their names
    // free; the edit box forgets its observer first.
    hxGUIServer* g = gui();
    if (hxwEditBox* box = getEditBox()) {
        box->detachObserver(this);
        if (g) g->unregisterFocusButton("chat");
    }
    // The text fields were created under the message window, so they are released while that
    // window still exists.
    for (Line& l : lines) releaseLine(l);
    lines.clear();
    for (const std::string& path : {msgWindowPath, editWindowPath}) {
        hxWidget* w = widgetAt<hxWidget>(path, "hxwidget");
        if (w && g) g->removeWidget(w, true);
    }
}

hxGUIServer* rwChat::gui() {
    nRoot* o = refGui.getOrNull();
    return o ? dynamic_cast<hxGUIServer*>(o) : nullptr;
}

// Looks the path up afresh and checks the class by name before casting: an empty path, a vanished
// node and a node of another class all give null. The static_cast checks nothing itself, so T has
// to be the type that cls names.
template <class T>
T* rwChat::widgetAt(const std::string& path, const char* cls) {
    if (path.empty()) return nullptr;
    nRoot* o = kernelServer ? kernelServer->Lookup(path.c_str()) : nullptr;
    return (o && o->IsA(cls)) ? static_cast<T*>(o) : nullptr;
}

hxwEditBox* rwChat::getEditBox() { return widgetAt<hxwEditBox>(editBoxPath, "hxweditbox"); }
hxwWindow* rwChat::getEditWindow() { return widgetAt<hxwWindow>(editWindowPath, "hxwwindow"); }
hxwWindow* rwChat::getMessageWindow() { return widgetAt<hxwWindow>(msgWindowPath, "hxwwindow"); }

// Index 0 is the oldest line. Null comes back for an index outside the list and also for a line
// whose text field was never made.
hxwTextField* rwChat::getLineWidget(int index) {
    int i = 0;
    for (Line& l : lines) {
        if (i++ == index) return widgetAt<hxwTextField>(l.widget, "hxwtextfield");
    }
    return nullptr;
}

std::list<std::string> rwChat::getLines() const {
    std::list<std::string> out;
    // A line from "anna" with the text "hello" reads "anna: hello"; notices carry an empty name
    // and so get no prefix. addToChatList builds the field's text by the same rule.
    for (const Line& l : lines) out.push_back(l.name.empty() ? l.text : l.name + ": " + l.text);
    return out;
}

void rwChat::Initialize() {
    nRoot::Initialize();
    hxGUIServer* g = gui();
    if (!g) {
        n_warn_at("rwchat", __LINE__, "rwChat: no GUI server at /sys/servers/gui, the chat shows nothing");
        return;
    }
    // A window left by an earlier chat is taken over rather than made twice.
    auto make = [&](hxWidget* parent, const char* name, const char* cls) -> hxWidget* {
        // A window's path ends in "/widget", so its parent is the node that holds its children.
        // For "edit" under /usr/share/gui/editwindow/widget this gives
        // /usr/share/gui/editwindow/edit/widget.
        std::string path = (parent ? parent->GetParent()->GetFullName() : std::string("/usr/share/gui")) + "/" +
                           name + "/widget";
        if (nRoot* o = kernelServer->Lookup(path.c_str())) {
            // A node of another class already has the name, so the answer is null and nothing is
            // created over it.
            return o->IsA(cls) ? static_cast<hxWidget*>(o) : nullptr;
        }
        return g->createWidgetNode(parent, name, cls);
    };

    auto* editWindow = static_cast<hxwWindow*>(make(nullptr, "editwindow", "hxwwindow"));
    // Leaving here means the message window is not made either; lines are then listed and spoken
    // but not shown.
    if (!editWindow) return;
    editWindowPath = editWindow->GetFullName();
    editWindow->setSize(1.1f, 0.2f);
    editWindow->setColor(0.1f, 0.1f, 0.2f, 0.7f);
    editWindow->setModal(true);
    if (n3DNode* n = editWindow->get3DNode()) {
        n->Tx(-0.55f);
        n->Ty(0.1f);
    }

    auto* box = static_cast<hxwEditBox*>(make(editWindow, "edit", "hxweditbox"));
    if (box) {
        editBoxPath = box->GetFullName();
        if (n3DNode* n = box->get3DNode()) {
            n->Ty(-0.05f);
            n->Tx(0.05f);
        }
        box->setFont(kFont, 38);
        box->setSize(0.1f);
        box->setColor(0.7f, 0.7f, 0.7f);
        n_printf("register\n");
        g->registerFocusButton(box, "chat");
    }

    auto* msgWindow = static_cast<hxwWindow*>(make(nullptr, "msgwindow", "hxwwindow"));
    if (msgWindow) {
        msgWindowPath = msgWindow->GetFullName();
        msgWindow->setSize(0.1f, 0.1f);
        msgWindow->setColor(0.9f, 0.9f, 0.9f, 0.7f);
        if (n3DNode* n = msgWindow->get3DNode()) {
            n->Tx(-0.975f);
            n->Ty(0.975f);
        }
    }

    // From here on the box can call onChanged. The destructor detaches the chat again before it
    // removes the widgets.
    if (box) box->attachObserver(this);
    // Zero lies far in the past for the calendar clock, so the message window stays hidden until a
    // first line arrives.
    lastMessageTime = 0;
}

bool rwChat::handleInput(nInputEvent* event) {
    hxwEditBox* box = getEditBox();
    return box ? box->handleInput(event) : false;
}

// Gives up the widget of a line but leaves the entry in the list; dropping that is the caller's
// part.
void rwChat::releaseLine(Line& line) {
    hxWidget* w = widgetAt<hxWidget>(line.widget, "hxwidget");
    if (!w) return;
    // Its node goes at the next safe point; its glyphs go now, so that many
    // lines arriving between two frames hold no more than ten lines do.
    if (w->IsA("hxwlabel")) static_cast<hxwLabel*>(w)->releaseGlyphs();
    if (hxGUIServer* g = gui()) {
        // Without a GUI server the holder node above the widget is released directly.
        g->removeWidget(w, true);
    } else if (nRoot* node = w->GetParent()) {
        node->Release();
    }
    // With the path cleared, a second call for the same line returns at the lookup.
    line.widget.clear();
}

void rwChat::addToChatList(const std::string& name, const std::string& text, const std::string& colour) {
    // Room is made before the new line is added: with ten lines present the oldest goes, so the
    // list is back at ten after push_back and does not exceed MaxLines.
    while ((int)lines.size() >= MaxLines) {
        releaseLine(lines.front());
        lines.pop_front();
    }
    Line line{name, text, colour, ""};
    hxGUIServer* g = gui();
    hxwWindow* msgWindow = getMessageWindow();
    // A released line's node can live on under its old name until the next safe point. The number
    // therefore goes up with each line, shown or not, and is not reused.
    const std::string widgetName = "message" + std::to_string(lineCounter);
    ++lineCounter;
    if (g && msgWindow) {
        hxWidget* w = g->createWidgetNode(msgWindow, widgetName, "hxwtextfield");
        if (w && w->IsA("hxwtextfield")) {
            auto* field = static_cast<hxwTextField*>(w);
            field->setFont(kFont, 36);
            field->setSize(0.05f);
            field->setColor(hxwLabel::Color::getColorByName(colour.c_str()));
            field->show();
            field->setText(name.empty() ? text : name + ": " + text);
            field->setCentered(false);
            line.widget = field->GetFullName();
        }
    }
    // The line is kept even when no field could be made for it. It has to be in the list before
    // layout runs, or its field would get no position.
    lines.push_back(line);
    layout();
}

// Places the fields downwards from the oldest line. With fields 0.05 high, y runs -0.025, -0.095,
// -0.165; a line without a field takes no space.
void rwChat::layout() {
    float y = -0.025f;
    for (Line& l : lines) {
        auto* field = widgetAt<hxwTextField>(l.widget, "hxwtextfield");
        if (!field) continue;
        if (n3DNode* n = field->get3DNode()) n->Txyz(0.025f, y, 0.0f);
        y -= field->getHeight() + 0.02f;
    }
}

void rwChat::Trigger() {
    hxwWindow* msgWindow = getMessageWindow();
    if (!msgWindow) return;
    // The comparison is strict: with a last line at second 100 the window still shows at 110 and
    // is hidden at 111.
    if (!alwaysOn && chatClock() > lastMessageTime + ShowSeconds) {
        msgWindow->hide();
        return;
    }
    // Adds up the same margin, heights and 0.02 gaps that layout uses, so the two must change
    // together. Two fields 0.05 high give 0.025 + 2 * 0.07 = 0.165.
    float total = 0.025f;
    for (Line& l : lines) {
        if (auto* field = widgetAt<hxwTextField>(l.widget, "hxwtextfield")) total += field->getHeight() + 0.02f;
    }
    msgWindow->show();
    msgWindow->setSize(1.05f, total);
    if (n3DNode* n = msgWindow->get3DNode()) n->SetActive(true);
}

void rwChat::toggleAlwaysOn() {
    hxwWindow* msgWindow = getMessageWindow();
    // A window that is visible only because of a recent line also counts as on, so the first
    // toggle then closes it instead of pinning it.
    if (alwaysOn || (msgWindow && msgWindow->isVisible())) {
        alwaysOn = false;
        // With the stamp at zero the next Trigger hides the window at once and does not wait out
        // the remaining seconds.
        lastMessageTime = 0;
    } else {
        alwaysOn = true;
        lastMessageTime = chatClock();
    }
}

// The hook stands in for rwChatSpeak only, after the lookup: with no node at the speech path
// neither of them is called.
void rwChat::speak(const std::string& text) {
    nRoot* s = refSpeech.getOrNull();
    if (!s) return;
    if (speakHook) {
        speakHook(text);
    } else {
        rwChatSpeak(s, text);
    }
}

void rwChat::newTextChat(int guestId, const char* text) {
    const std::string t = hxnCutText(text ? text : "", hxnMaxChatLength);
    n_printf("rwChat::newTextChat() - %i, %s\n", guestId, t.c_str());
    std::string name = "Unknown guest", colour = "unknown";
    // Without a network object of class rwnetwork the placeholder name and colour stay, and the
    // line is still shown.
    nRoot* net = refNetwork.getOrNull();
    if (net && net->IsA("rwnetwork")) {
        colour = static_cast<rwNetwork*>(net)->getGuestColor(guestId);
        name = static_cast<rwNetwork*>(net)->getGuestName(guestId);
    }
    addToChatList(name, t, colour);
    speak(name + " said:");
    speak(t);
    lastMessageTime = chatClock();
}

void rwChat::userJoin(const char* name, const char* info) {
    const std::string n = hxnCutText(name ? name : "", hxnMaxNameLength);
    const std::string i = hxnCutText(info ? info : "", hxnMaxChatLength);
    n_printf("%s\n", i.c_str());
    std::string text = n;
    if (!i.empty()) text += " (" + i + ") ";
    text += " has joined the world.";
    // The empty name keeps addToChatList from putting a "name: " prefix before the notice. The
    // info appears in this shown text only; the spoken sentence leaves it out.
    addToChatList("", text, "Blue");
    speak("User, " + n + ", has joined the world.");
    lastMessageTime = chatClock();
}

void rwChat::userLeave(const char* name) {
    const std::string text = hxnCutText(name ? name : "", hxnMaxNameLength) + " has left the world.";
    addToChatList("", text, "Blue");
    speak(text);
    lastMessageTime = chatClock();
}

void rwChat::systemMessage(const char* text) {
    const std::string t = hxnCutText(text ? text : "", hxnMaxChatLength);
    addToChatList("", t, "Blue");
    speak(t);
    lastMessageTime = chatClock();
}

void rwChat::onChanged(hxWidget* widget) {
    hxwEditBox* box = getEditBox();
    // The widget is known to be non-null before the comparison, so a missing edit box fails it too
    // and box can be used below.
    if (!widget || widget != box) return;
    // Sent as the others will get it.
    const std::string text = hxnCutText(box->getText(), hxnMaxChatLength);
    if (!text.empty()) {
        // The text is one literal argument: nothing in it is substituted.
        const std::vector<std::string> words = {"net::send_text_chat", text};
        std::string result;
        if (nScriptServer* script = refScript.getOrNull()) script->RunWords(words, result);
        n_printf("chat cmd %s\n", nScriptServer::MergeWords(words).c_str());
        addToChatList("", "Sent message: " + text, "Red");
    }
    // Reached for an empty entry as well: Return on an empty line sends nothing but still gives up
    // the focus and closes the edit window.
    if (hxGUIServer* g = gui()) {
        if (hxwWindow* editWindow = getEditWindow()) {
            g->unfocus(editWindow);
            // The line is entered: the window goes until the next chat.
            editWindow->hide();
        }
    }
    // An empty entry sets the stamp too, which brings the message window up for ShowSeconds.
    lastMessageTime = chatClock();
}

// ---- script commands ----

namespace {

rwChat* self(void* o) { return n_self<rwChat>(o); }

// Each GetI or GetS takes the next argument, so the id is read in a statement of its own. C++ does
// not fix the order in which the arguments of one call are evaluated.
void c_newtextchat(void* o, nCmd* c) {
    int id = c->In()->GetI();
    self(o)->newTextChat(id, c->In()->GetS());
}
void c_userjoin(void* o, nCmd* c) {
    const char* name = c->In()->GetS();
    const char* info = c->In()->GetS();
    self(o)->userJoin(name, info);
}
void c_userleave(void* o, nCmd* c) { self(o)->userLeave(c->In()->GetS()); }
void c_togglealwayson(void* o, nCmd*) { self(o)->toggleAlwaysOn(); }
void c_sysmessage(void* o, nCmd* c) { self(o)->systemMessage(c->In()->GetS()); }

}  // namespace

bool n_rwchat_init(nClass* cl, nKernelServer* ks) {
    // widgetAt looks paths up through this pointer and finds nothing while it is null.
    rwChat::kernelServer = ks;
    // The chat is no scene node: it registers under "nroot".
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    // The letters after the last underscore are the arguments in order, "is" being an integer and
    // then a string. They must match what the handler reads from In().
    cl->AddCmd("v_newtextchat_is", N_FOURCC('N', 'T', 'C', 'H'), c_newtextchat);
    cl->AddCmd("v_userjoin_ss", N_FOURCC('U', 'S', 'J', 'N'), c_userjoin);
    cl->AddCmd("v_userleave_s", N_FOURCC('U', 'S', 'L', 'V'), c_userleave);
    cl->AddCmd("v_togglealwayson_v", N_FOURCC('T', 'G', 'A', 'O'), c_togglealwayson);
    cl->AddCmd("v_sysmessage_s", N_FOURCC('S', 'Y', 'S', 'M'), c_sysmessage);
    cl->EndCmds();
    return true;
}

void* n_rwchat_new() { return n_new_object<rwChat>(); }
