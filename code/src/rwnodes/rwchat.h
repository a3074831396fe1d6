#ifndef RW_CHAT_H
#define RW_CHAT_H
// rwChat ("rwchat", superclass "nroot", at "/sys/servers/chat"): Rollway's
// text chat inside the 3-D view.
//
// An edit window in the middle of the view takes a line: pressing the
// input button "chat" (the world's input mapping names the key) gives its
// edit box the keyboard, Return sends the line through the Tcl procedure
// "net::send_text_chat" (the text as its one literal argument) and echoes
// it as "Sent message: ..." in red.  A message window at the top left lists
// the last ten chat lines and disappears ten seconds after the last one
// (togglealwayson keeps it).  Lines of other users, join and leave notices
// and system messages are also spoken through the speech server
// ("/sys/servers/speech") when there is one.  What is shown, spoken, kept
// and sent is cut to the lengths of hxntext.h: a chat line or message to
// 255 characters, a name to 511, whatever another user or a server sends.
//
//   new rwchat /sys/servers/chat                 ;# needs the GUI server
//   /sys/servers/chat.newtextchat 3 "hello"      ;# user 3's line (name and colour from /sys/network)
//   /sys/servers/chat.userjoin anna "from Quessia"
//   /sys/servers/chat.userleave anna
//   /sys/servers/chat.sysmessage "The server goes down in 5 minutes"
//   /sys/servers/chat.togglealwayson
//
// The net:: procedures call these when the server's control connection
// brings them; Rollway's avatar calls Trigger once per frame.
//
// Widgets: "/usr/share/gui/editwindow" (window) with its edit box "edit",
// and "/usr/share/gui/msgwindow" (window) with one text field per line,
// named message0, message1, ... (the counter never goes back, so names
// stay unique).  The chat keeps their paths, not pointers.  Main thread
// only.

#include <ctime>
#include <list>
#include <string>

#include "hxgui/hxobserver.h"
#include "kernel/nautoref.h"
#include "kernel/nroot.h"

class hxGUIServer;
class hxWidget;
class hxwEditBox;
class hxwTextField;
class hxwWindow;
class nInputEvent;
class nInputServer;
class nScriptServer;

class rwChat : public nRoot, public hxObserver {
public:
    // The number of lines the message window keeps.
    static const int MaxLines = 10;
    // Seconds the message window stays after the last line.
    static const int ShowSeconds = 10;

    rwChat();
    ~rwChat() override;

    // Makes the windows and the edit box; registers the "chat" button.
    void Initialize() override;

    // The edit box's reply to an input event.
    virtual bool handleInput(nInputEvent* event);
    virtual void newTextChat(int guestId, const char* text);
    virtual void userJoin(const char* name, const char* info);
    virtual void userLeave(const char* name);
    virtual void systemMessage(const char* text);
    // Per frame: the message window shown or hidden, and its size.
    virtual void Trigger();
    void toggleAlwaysOn();

    // The edit box entered its text.
    void onChanged(hxWidget* widget) override;

    // ---- state (tests and tools) ----
    // The texts of the lines shown, oldest first.
    std::list<std::string> getLines() const;
    int getLineCounter() const { return lineCounter; }
    bool getAlwaysOn() const { return alwaysOn; }
    std::time_t getLastMessageTime() const { return lastMessageTime; }
    hxwEditBox* getEditBox();
    hxwWindow* getEditWindow();
    hxwWindow* getMessageWindow();
    hxwTextField* getLineWidget(int index);

    // The calendar clock in seconds (tests give their own; null restores
    // the real one).
    static void SetClock(std::time_t (*clock)());
    // Tests hear what would be spoken (null: the speech server again).
    static void SetSpeakHook(void (*hook)(const std::string& text));

    static nKernelServer* kernelServer;

protected:
    virtual void addToChatList(const std::string& name, const std::string& text, const std::string& colour);

private:
    struct Line {
        std::string name, text, colour;
        std::string widget;  // the text field's path
    };
    hxGUIServer* gui();
    // The widget at path if it is of class cls.
    template <class T>
    T* widgetAt(const std::string& path, const char* cls);
    void releaseLine(Line& line);
    void layout();
    void speak(const std::string& text);

    nAutoRef<nInputServer> refInput;
    nAutoRef<nRoot> refNetwork;
    nAutoRef<nScriptServer> refScript;
    nAutoRef<nRoot> refGui;
    nAutoRef<nRoot> refSpeech;
    std::list<Line> lines;
    std::string editBoxPath;
    std::string editWindowPath;
    std::string msgWindowPath;
    int lineCounter = 0;
    std::time_t lastMessageTime = 0;
    bool alwaysOn = false;
};

bool n_rwchat_init(nClass* cl, nKernelServer* ks);
void* n_rwchat_new();

// Speaks a text through the speech server object (when this build has
// one; see rwchat_speech.cc).
void rwChatSpeak(nRoot* speechServer, const std::string& text);

#endif
