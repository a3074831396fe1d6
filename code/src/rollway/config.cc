// Rollway's main program: the session set-up dialog, the world start and
// the end of a session.

#include "rollway/config.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "file/nfileserver2.h"
#include "hxdatalogger.h"
#include "hxgui/hxwlabel.h"
#include "hxmisc/persistentsettings.h"
#include "kernel/nenv.h"
#include "kernel/nkernelserver.h"
#include "rollway/launcher.h"
#include "rollway/shared/globalsettings.h"
#include "rollway/shared/userfolders.h"
#include "rollway/shared/usersettings.h"
#include "rwdataserver.h"
#include "rwnetwork.h"
#include "rwnodes/rwlandmarkinformation.h"
#include "script/nscriptserver.h"

using namespace rollway;

// ---------------------------------------------------------------------------
// Lists and numbers of the set-up
// ---------------------------------------------------------------------------

namespace rollway {

// Carries a user from the set-up dialog through a driven world and back. openSetupDialog blocks in
// a modal dialog whose handler calls into Rollway; initSetupDialog fills the lists from the
// worlds: and avatars: folders, and the choices made go straight into the user's settings. Drive
// runs startWorld, which loads avatar and world by script, stays in the world until it ends, then
// calls saveSession and, when online, leaveNetworkWorld. setupDialog becomes null once the dialog
// ends, so code that follows such a call tests it again. Failures to save are gathered as
// paragraphs and told in a box.
const char* const kColours[6] = {"Red", "Orange", "Yellow", "Green", "Blue", "Violet"};

// Keeps the list ordered by difficulty, then by name, by inserting before the first greater
// record; the list must already be in that order. With (1, Park) and (3, Hill) in it, (1, Zoo)
// goes between them. Names compare by character code, so capitals come before small letters.
void insertWorld(std::vector<WorldRecord>& list, const WorldRecord& record) {
    auto greater = [&](const WorldRecord& r) {
        return r.difficulty > record.difficulty || (r.difficulty == record.difficulty && r.name > record.name);
    };
    list.insert(std::find_if(list.begin(), list.end(), greater), record);
}

// A missing file, or one that does not begin with a number, counts as 1. The number is not checked
// against a range: a 9 is returned as 9, and difficultyName calls it "Unknown".
int readDifficulty(const std::string& path) {
    std::ifstream in(path);
    int value = 0;
    if (in && (in >> value)) return value;
    return 1;
}

// Compares the whole name in either case: "cvs" is left out, while "Performance_Test2" would be
// listed.
bool isExcludedWorld(const std::string& name) {
    return strcasecmp(name.c_str(), "Performance_Test") == 0 || strcasecmp(name.c_str(), "CVS") == 0;
}

// Whole names in either case, as for the worlds. loadVehicleList asks this before it counts, so
// these folders take no place from real avatars.
bool isExcludedAvatar(const std::string& name) {
    return strcasecmp(name.c_str(), "ghost") == 0 || strcasecmp(name.c_str(), "CVS") == 0 ||
           strcasecmp(name.c_str(), "icons") == 0;
}

const char* difficultyName(int difficulty) {
    switch (difficulty) {
        case 1:
            return "Very easy";
        case 2:
            return "Easy";
        case 3:
            return "Moderate";
        case 4:
            return "Difficult";
        case 5:
            return "Very difficult";
        default:
            return "Unknown";
    }
}

// One position is one percent and position 0 is 50%, so a scale of 1.0 gives 50 and 1.2 gives 70.
// Rounding matters: 0.7 - 0.5 is slightly less than 0.2 in a double, and plain truncation would
// give 19 instead of 20. Scales outside the slider's range end at its limits.
int speedToPosition(double speedScale) {
    long p = std::lround((speedScale - 0.5) * 100.0);
    return (int)std::clamp(p, (long)kSpeedMin, (long)kSpeedMax);
}

// The inverse of speedToPosition: 50 gives 1.0, the full speed.
double positionToSpeed(int position) { return position * 0.01 + 0.5; }

int axisToPosition(double axisOffset) {
    long p = std::lround((axisOffset + 1.0) * 100.0);
    return (int)std::clamp(p, (long)kAxisMin, (long)kAxisMax);
}

// The inverse of axisToPosition: position 25 gives -0.75 ft.
double positionToAxis(int position) { return position * 0.01 - 1.0; }

// Goes to a multiple of kSpeedStep: a remainder of 5 or more moves up, a smaller one down. Meant
// for positions from 0 on, because % keeps the sign of a negative number.
int snapSpeed(int position) {
    int r = position % kSpeedStep;
    return position - r + (r >= 5 ? kSpeedStep : 0);
}

// As snapSpeed, but with the axis step, and a remainder moves up from 12 on.
int snapAxis(int position) {
    int r = position % kAxisStep;
    return position - r + (r >= 12 ? kAxisStep : 0);
}

std::string speedLabel(double speedScale) { return format("Adjust Speed Scale: %.0f%%", speedScale * 100.0); }

// The plus in the format shows the sign for both directions: "+0.25 ft." and "-0.50 ft.".
std::string axisLabel(double axisOffset) { return format("Adjust Axis Location: %+.2f ft.", axisOffset); }

// Takes seconds: 3661 gives "01:01:01". Hours are not wrapped into days and may take more than two
// digits, so 360000 gives "100:00:00".
std::string sessionTimeText(int t) { return format("%2.2d:%2.2d:%2.2d", t / 3600, (t / 60) % 60, t % 60); }

}  // namespace rollway

namespace {

// ---------------------------------------------------------------------------
// Dialog tables
// ---------------------------------------------------------------------------

// In pixels: an offline session cuts the online-users panel (the right
// 204 pixels) off.
const nDlgTemplate kSetupDialog = {
    "setup",
    "QEN-VELQ Wheelchair Simulation - User Setup",
    640,
    402,
    {
        {-1, nCtl::GroupBox, "User Info", 8, 8, 200, 92},
        {-1, nCtl::Static, "Name:", 18, 30, 50, 16},
        {kSetupName, nCtl::Static, "", 72, 30, 128, 16},
        {-1, nCtl::Static, "Level:", 18, 52, 50, 16},
        {kSetupLevel, nCtl::Static, "", 72, 52, 128, 16},
        {-1, nCtl::Static, "Time:", 18, 74, 50, 16},
        {kSetupTime, nCtl::Static, "", 72, 74, 128, 16},
        {-1, nCtl::GroupBox, "Avatar", 8, 108, 200, 250},
        {kAvatarPicture, nCtl::Picture, "", 20, 128, 96, 96},
        {-1, nCtl::Static, "Vehicle:", 20, 236, 60, 16},
        {kVehicleList, nCtl::DropDown, "", 84, 232, 116, 24},
        {-1, nCtl::Static, "Color:", 20, 266, 60, 16},
        {kColorList, nCtl::DropDown, "", 84, 262, 116, 24},
        {-1, nCtl::Static, "Voice:", 20, 296, 60, 16},
        {kMale, nCtl::Radio, "Male", 84, 294, 56, 20, nStyle::Group},
        {kFemale, nCtl::Radio, "Female", 140, 294, 64, 20},
        {kAdjust, nCtl::Button, "Adjust Wheelchair ", 20, 322, 180, 28},
        {-1, nCtl::GroupBox, "World", 216, 8, 212, 350},
        {kWorldPicture, nCtl::Picture, "", 228, 28, 120, 120},
        {kWorldList, nCtl::DropDown, "", 228, 160, 188, 24},
        {-1, nCtl::Static, "Difficulty:", 228, 196, 70, 16},
        {kDifficulty, nCtl::Static, "", 300, 194, 116, 20, nStyle::Sunken},
        {kDrive, nCtl::DefButton, "Drive", 216, 366, 104, 28},
        {kLogout, nCtl::Button, "Logout", 324, 366, 104, 28},
        {-1, nCtl::GroupBox, "Online Users", 440, 8, 192, 350},
        {kOnlineUsers, nCtl::ListBox, "", 450, 28, 172, 290},
        {kUpdate, nCtl::Button, "Update", 450, 324, 172, 26},
    },
    true};

// The texts under the sliders are fixed, so they must be changed together with the slider ranges
// and the conversions above: 50% stands for position 0, 100% for 50 and 120% for 70.
const nDlgTemplate kAdjustDialog = {"adjust", "Adjust Wheelchair Characteristics", 220, 130, {
    {kSpeedLabel, nCtl::Static, "", 10, 8, 200, 10},
    {kSpeedSlider, nCtl::Trackbar, "", 10, 20, 200, 20},
    {-1, nCtl::Static, "50%", 10, 42, 30, 8},
    {-1, nCtl::Static, "100%", 140, 42, 30, 8},
    {-1, nCtl::Static, "120%", 188, 42, 30, 8},
    {kAxisLabel, nCtl::Static, "", 10, 58, 200, 10},
    {kAxisSlider, nCtl::Trackbar, "", 10, 70, 200, 20},
    {-1, nCtl::Static, "Rear", 10, 92, 30, 8},
    {-1, nCtl::Static, "Front", 188, 92, 30, 8},
    {nIdOk, nCtl::DefButton, "OK", 50, 108, 55, 14},
    {nIdCancel, nCtl::Button, "Cancel", 115, 108, 55, 14},
}};

// The second line shows the file being sent: room for the registration
// record of a user name of the longest length.
const nDlgTemplate kProgressDialog = {"progress", "", 180, 60, {
    {kProgressStatus, nCtl::StatusLine, "...", 10, 8, 160, 10, nStyle::Center},
    {kProgressLine2, nCtl::StatusLine, "", 10, 22, 160, 30, nStyle::Center},
}};

}  // namespace

// Finds a template by its name, the first field. The pointer leads to a constant of this program
// and stays valid; an unknown name gives null.
const nDlgTemplate* rollway::setupDialogTemplate(const std::string& name) {
    for (const nDlgTemplate* t : {&kSetupDialog, &kAdjustDialog, &kProgressDialog})
        if (t->name == name) return t;
    return nullptr;
}

namespace {

// Told when the session is found offline before the start or cannot be left properly; both places
// then end the dialog with code 2.
const char* const kNetworkError = "There was a problem with the network connection. \nYou will have to login again.";

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

struct SetupHandler : nDialogHandler {
    // Holds only a reference to the program. The handler itself lives on the stack of
    // openSetupDialog for as long as the modal dialog runs.
    explicit SetupHandler(Rollway& a) : app(a) {}
    void OnInit(nDialog& d) override { app.initSetupDialog(d); }
    // The dialog is not passed on: onSetupCommand works on setupDialog, which initSetupDialog has
    // set.
    void OnCommand(nDialog&, int id, nNotify code) override { app.onSetupCommand(id, code); }
    // Closing the window does the same as Logout.
    void OnClose(nDialog&) override { app.endSetupDialog(0); }
    Rollway& app;
};

// Edits the two values on the sliders alone and writes them to the settings on OK, so Cancel needs
// no undo. The settings may be null when they could not be loaded: the sliders then start at the
// defaults and OK writes nothing.
struct AdjustHandler : nDialogHandler {
    explicit AdjustHandler(UserSettings* s) : settings(s) {}
    void OnInit(nDialog& d) override {
        d.TrackSetRange(kSpeedSlider, kSpeedMin, kSpeedMax);
        d.TrackSetPage(kSpeedSlider, kSpeedPage);
        d.TrackClearTicks(kSpeedSlider);
        // Position 50 is a scale of 1.0, the mark for 100%.
        d.TrackAddTick(kSpeedSlider, 50);
        d.TrackSetRange(kAxisSlider, kAxisMin, kAxisMax);
        d.TrackSetPage(kAxisSlider, kAxisPage);
        d.TrackClearTicks(kAxisSlider);
        // These positions stand for -0.75, 0 and +0.75 ft.
        for (int t : {25, 100, 175}) d.TrackAddTick(kAxisSlider, t);
        double speed = settings ? settings->getSpeedScale() : UserSettings::kDefaultSpeedScale;
        double axis = settings ? settings->getAxisOffset() : UserSettings::kDefaultAxisOffset;
        d.TrackSetPos(kSpeedSlider, speedToPosition(speed));
        d.TrackSetPos(kAxisSlider, axisToPosition(axis));
        labels(d);
    }
    // Moves the slider to the nearest step first; the labels then read the position back, so they
    // show the snapped value and not the raw one.
    void OnScroll(nDialog& d, int id, int pos) override {
        if (id == kSpeedSlider) d.TrackSetPos(id, snapSpeed(pos));
        if (id == kAxisSlider) d.TrackSetPos(id, snapAxis(pos));
        labels(d);
    }
    void OnCommand(nDialog& d, int id, nNotify code) override {
        if (code != nNotify::Clicked) return;
        if (id == nIdOk) {
            if (settings) {
                // OK writes what the slider can express, even if it was not moved: a stored scale
                // of 0.857 stands at position 36 and is written back as 0.86.
                settings->setSpeedScale(positionToSpeed(d.TrackPos(kSpeedSlider)));
                settings->setAxisOffset(positionToAxis(d.TrackPos(kAxisSlider)));
            }
            // Tells openAdjustWheelchairDialog to pass the values on to the scripts; after Cancel
            // it stays false.
            stored = true;
            d.EndDialog(nIdOk);
        } else if (id == nIdCancel) {
            d.EndDialog(nIdCancel);
        }
    }
    void labels(nDialog& d) {
        d.SetText(kSpeedLabel, speedLabel(positionToSpeed(d.TrackPos(kSpeedSlider))));
        d.SetText(kAxisLabel, axisLabel(positionToAxis(d.TrackPos(kAxisSlider))));
    }
    UserSettings* settings;
    bool stored = false;
};

// Follows symbolic links, so a link to a file counts; a folder or a missing path does not.
bool isRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// ---------------------------------------------------------------------------
// The set-up dialog
// ---------------------------------------------------------------------------

rwDataServer* Rollway::dataServer() {
    // The data server is optional. Without a kernel, without an object at this path or with one of
    // another class the result is null, and the callers go on without profile and log. The class
    // is tested because the cast itself checks nothing.
    if (!kernel) return nullptr;
    nRoot* o = kernel->Lookup("/sys/servers/data");
    return o && o->IsA("rwdata") ? static_cast<rwDataServer*>(o) : nullptr;
}

namespace {

// Writes a changed settings file now.  "" when it was written or unchanged;
// else the paragraph of the box of unsaved data that tells it.
std::string saveSettingsFile(PersistentSettings& settings, const char* what) {
    // Unchanged settings are not written and count as saved.
    if (!settings.isModified()) return std::string();
    try {
        settings.save();
        return std::string();
    } catch (const FileException& e) {
        n_printf("rollway: the %s were not saved: %s\n", what, e.message.c_str());
        return format("The %s were not saved: %s.\nThe saved settings are as they were before this session.", what,
                      e.message.c_str());
    }
}

}  // namespace

// Saves the settings if they changed, then drops them. endSetupDialog and openSetupDialog both
// call it; the second call finds no settings and does nothing, so a failure is told once. With
// tell false it goes to the console alone.
void Rollway::destroyUserSettings(bool tell) {
    // A failed save is not tried again when the object goes.
    const std::string unsaved = userSettings ? saveSettingsFile(*userSettings, "user's settings") : std::string();
    userSettings.reset();
    if (!unsaved.empty() && tell) showUnsavedData({unsaved});
}

void Rollway::saveGlobalSettings() {
    const std::string unsaved = globals ? saveSettingsFile(*globals, "global settings") : std::string();
    // The program is ending: the box belongs to no dialog.
    if (!unsaved.empty()) showUnsavedData({unsaved}, nullptr);
}

void Rollway::openSetupDialog(bool onlineSession) {
    online = onlineSession;
    if (loginDialog) loginDialog->Minimize();
    // Must outlive nDialogBox, which returns only when the dialog has ended.
    SetupHandler handler(*this);
    nDialogBox(kSetupDialog, &handler, loginDialog);
    // The dialog is gone by now, whichever way it ended; a pointer left here would dangle.
    setupDialog = nullptr;
    // Has work to do only if the dialog ended without endSetupDialog, which has already dropped
    // the settings otherwise.
    destroyUserSettings();
    if (!quick && loginDialog) loginDialog->Restore();
}

// Clears the pointer before ending the dialog, so commands that still arrive are ignored and a
// second call ends nothing. Code 0 is a logout or a closed window, 2 a network error. As
// setupDialog is null by then, a box about unsaved settings belongs to the login dialog.
void Rollway::endSetupDialog(int code) {
    nDialog* d = setupDialog;
    setupDialog = nullptr;
    if (d) d->EndDialog(code);
    destroyUserSettings();
}

void Rollway::initSetupDialog(nDialog& dlg) {
    // Set before anything else, because the list methods below return at once without it.
    setupDialog = &dlg;
    try {
        userSettings = openUserSettings(expand("users:"), currentUser);
    } catch (const FileException& e) {
        // The session goes on with the defaults; nothing is written.
        n_printf("Caught exception while loading user settings: %s\n", e.message.c_str());
        userSettings.reset();
    }

    // No stored gender counts as male; a stored text other than "male" counts as female. The
    // result is written back, so an empty entry is filled in.
    const std::string g = userSettings ? userSettings->getGender() : std::string();
    const bool male = g.empty() || g == "male";
    dlg.Check(kMale, male);
    dlg.Check(kFemale, !male);
    gender = male ? "male" : "female";
    if (userSettings) userSettings->setGender(gender);

    applyWheelchairSettings();

    inWorld = false;
    std::string why;
    dlg.SetIcon(home + "/apps/rollway/images/icon.bmp", &why);
    if (kernel) kernel->GetFileServer()->ChangeDir("home:");

    // The order matters: onWorldChanged reads the selection that loadWorldList has just made from
    // the stored world.
    loadWorldList();
    onWorldChanged();
    // Both lists must be filled before updateVehiclePreview, which reads the two selections and
    // stores them: run earlier, it would overwrite the user's stored vehicle and colour with empty
    // texts.
    loadColorList();
    loadVehicleList();
    updateVehiclePreview();

    // The online-users list is filled through refreshOnlineUsers: the
    // procedures report each user to the network session, which hands the
    // lines to addOnlineUser.
    if (nRoot* net = kernel ? kernel->Lookup("/sys/network") : nullptr) {
        // The callback may be called when the dialog has ended; addOnlineUser then drops the line.
        if (net->IsA("rwnetwork"))
            static_cast<rwNetwork*>(net)->registerUserListCallback([this](const char* line) { addOnlineUser(line); });
    }
    refreshOnlineUsers();

    dlg.SetText(kSetupName, currentUser);

    if (rwDataServer* data = dataServer()) {
        // Identity and user are set before the profile is loaded, and the level and time are read
        // after it.
        if (globals) data->setIdentity(globals->getState().c_str(), globals->getOrganization().c_str(),
                                       globals->getQenDataId().c_str());
        data->setUser(sessionUser().c_str());
        data->loadProfile();
        dlg.SetText(kSetupLevel, format("%i", data->getLevel()));
        showSessionTime();
    }

    // Moving the left edge by 102, half of the 204 cut off, keeps the dialog centred where it was.
    // The width of 640 becomes 436, which ends just before the panel at 440.
    if (!online) {
        dlg.Enable(kUpdate, false);
        nRect r = dlg.GetBounds();
        r.x += 102;
        r.w -= 204;
        dlg.SetBounds(r);
    }

    if (quick) {
        // One session, then Logout: the dialog ends before it is shown.
        dlg.SendCommand(kDrive);
        // Drive may already have ended the dialog after a network error; a Logout is sent only if
        // it is still there.
        if (setupDialog) dlg.SendCommand(kLogout);
    }
}

// Acts only on the notification that fits each control, as a control can send others too. Commands
// after the end of the dialog are ignored.
void Rollway::onSetupCommand(int id, nNotify code) {
    if (!setupDialog) return;
    switch (id) {
        case kUpdate:
            if (code == nNotify::Clicked) refreshOnlineUsers();
            break;
        case kLogout:
            if (code == nNotify::Clicked) endSetupDialog(0);
            break;
        case kDrive:
            // Returns only when the world has ended and its data is saved, or when the start
            // failed.
            if (code == nNotify::Clicked) startWorld();
            break;
        case kVehicleList:
        case kColorList:
            // The picture depends on vehicle and colour together, so a change in either list takes
            // the same path.
            if (code == nNotify::SelChange) updateVehiclePreview();
            break;
        case kWorldList:
            if (code == nNotify::SelChange) onWorldChanged();
            break;
        case kMale:
        case kFemale:
            // Only the button that is now checked counts; the other one is unchecked here, which
            // keeps exactly one of them set.
            if (code == nNotify::Clicked && setupDialog->IsChecked(id)) {
                gender = id == kMale ? "male" : "female";
                setupDialog->Check(id == kMale ? kFemale : kMale, false);
                if (userSettings) userSettings->setGender(gender);
            }
            break;
        case kAdjust:
            if (code == nNotify::Clicked) openAdjustWheelchairDialog();
            break;
        default:
            break;
    }
}

// Each folder in worlds: that is not excluded is one world, and its folder name is the name shown
// and stored. The list box is filled from the sorted records, so it runs from easy to difficult.
void Rollway::loadWorldList() {
    worlds.clear();
    if (!kernel || !setupDialog) return;
    nFileServer2* fs = kernel->GetFileServer();
    fs->ChangeDir("worlds:");
    const std::string dir = expand("worlds:");
    for (const std::string& name : fs->ListDirectories(dir.c_str())) {
        if (isExcludedWorld(name)) continue;
        insertWorld(worlds, {readDifficulty(dir + name + "/difficulty"), name});
    }
    setupDialog->ListClear(kWorldList);
    for (const WorldRecord& w : worlds) setupDialog->ListAdd(kWorldList, w.name);
    const std::string stored = userSettings ? userSettings->getWorld() : std::string();
    // A stored world that no longer exists gives way to the first entry, the one with the lowest
    // difficulty.
    if (setupDialog->ListSelectExact(kWorldList, stored) < 0) setupDialog->ListSelect(kWorldList, 0);
}

void Rollway::onWorldChanged() {
    if (!setupDialog) return;
    world = setupDialog->ListSelectedText(kWorldList);
    // With an empty list nothing is stored, so the user's last world is kept; startWorld refuses
    // an empty name.
    if (world.empty()) return;
    std::string why;
    if (!setupDialog->SetPicture(kWorldPicture, expand("worlds:" + world + "/thumb.bmp"), &why)) {
        // The selection counts all the same: no stale picture of another
        // world stays.
        n_printf("rollway: no thumbnail for world %s: %s\n", world.c_str(), why.c_str());
        setupDialog->ClearPicture(kWorldPicture);
    }
    std::string name;
    for (const WorldRecord& w : worlds)
        if (w.name == world) name = difficultyName(w.difficulty);
    setupDialog->SetText(kDifficulty, name);
    if (userSettings) userSettings->setWorld(world);
}

void Rollway::loadColorList() {
    if (!setupDialog) return;
    setupDialog->ListClear(kColorList);
    // The names are also the file names of the avatar thumbnails and the words given to
    // set_diffuse_by_name, so renaming a colour means changing those as well.
    for (const char* c : kColours) setupDialog->ListAdd(kColorList, c);
    const std::string stored = userSettings ? userSettings->getVehicleColor() : std::string();
    // No stored colour, or one that is not in the list, becomes Red.
    if (setupDialog->ListSelectExact(kColorList, stored) < 0) setupDialog->ListSelectExact(kColorList, "Red");
}

void Rollway::loadVehicleList() {
    if (!kernel || !setupDialog) return;
    nFileServer2* fs = kernel->GetFileServer();
    fs->ChangeDir("avatars:");
    setupDialog->ListClear(kVehicleList);
    size_t count = 0;
    for (const std::string& name : fs->ListDirectories(expand("avatars:").c_str())) {
        if (isExcludedAvatar(name)) continue;
        // The count is compared before it goes up, so exactly kMaxAvatars names fit: with a limit
        // of 3 the counts 0, 1 and 2 pass and the fourth folder ends the loop.
        if (count++ >= kMaxAvatars) break;
        setupDialog->ListAdd(kVehicleList, name);
    }
    const std::string stored = userSettings ? userSettings->getVehicleType() : std::string();
    // A stored vehicle that is not listed, also one cut off by the limit, gives way to the first
    // entry.
    if (setupDialog->ListSelectExact(kVehicleList, stored) < 0) setupDialog->ListSelect(kVehicleList, 0);
}

void Rollway::updateVehiclePreview() {
    if (!setupDialog) return;
    // startWorld and joinNetworkWorld read these members and not the lists, so they must follow
    // each change of selection.
    avatar = setupDialog->ListSelectedText(kVehicleList);
    colour = setupDialog->ListSelectedText(kColorList);
    if (userSettings) {
        userSettings->setVehicleType(avatar);
        userSettings->setVehicleColor(colour);
    }
    // Without a vehicle or a colour there is no path for a picture.
    if (avatar.empty() || colour.empty()) return;
    std::string why;
    if (!setupDialog->SetPicture(kAvatarPicture, expand("avatars:" + avatar + "/thumbs/" + colour + ".bmp"), &why))
        setupDialog->ClearPicture(kAvatarPicture);
}

// Hands speed and axis to the scripts, from the settings or, without them, from the defaults.
// Called when the dialog opens and after OK in the adjust dialog, so a change takes effect without
// a new login.
void Rollway::applyWheelchairSettings() {
    double speed = userSettings ? userSettings->getSpeedScale() : UserSettings::kDefaultSpeedScale;
    double axis = userSettings ? userSettings->getAxisOffset() : UserSettings::kDefaultAxisOffset;
    runWords({"skill::set_speed", UserSettings::formatNumber(speed)});
    runWords({"set_avatar_center", UserSettings::formatNumber(axis)});
}

void Rollway::openAdjustWheelchairDialog() {
    // The bare pointer is good while the modal dialog runs; it is null when the settings could not
    // be loaded.
    AdjustHandler handler(userSettings.get());
    nDialogBox(kAdjustDialog, &handler, setupDialog);
    if (handler.stored) applyWheelchairSettings();
}

void Rollway::addOnlineUser(const std::string& line) {
    if (setupDialog) setupDialog->ListAdd(kOnlineUsers, line);
}

void Rollway::refreshOnlineUsers() {
    if (!setupDialog) return;
    // Emptied first, or each update would add the same users again below the old lines.
    setupDialog->ListClear(kOnlineUsers);
    if (online)
        runLine("net::infoUsers");
    else
        setupDialog->ListAdd(kOnlineUsers, "( Not logged in. )");
}

void Rollway::showSessionTime() {
    rwDataServer* data = dataServer();
    if (data && setupDialog) setupDialog->SetText(kSetupTime, sessionTimeText(data->getTotalTime()));
}

// The join variables are set before the network session starts; the positions of the others are
// asked for last.
void Rollway::joinNetworkWorld() {
    runWords({"net::setJoinVars", world, avatar, colour, gender});
    runLine("/sys/network.start");
    runLine("net::infoPositions");
}

// ---------------------------------------------------------------------------
// A session
// ---------------------------------------------------------------------------

void Rollway::endAbortedWorldStart() {
    // The session log was begun; it is ended, so no log stays open.
    if (rwDataServer* data = dataServer()) data->endLog();
    // A failed start may have left the current folder in an avatar or a world.
    if (kernel) kernel->GetFileServer()->ChangeDir("home:");
    if (setupDialog && !quick) setupDialog->Restore();
}

// Runs a whole session: checks, avatar, world, the drive itself, saving and clearing. It returns
// when all of that is over or when a step fails. Before the log is started a failure simply
// returns; after that it goes through endAbortedWorldStart.
void Rollway::startWorld() {
    n_printf("\n\n**** startWorld()   user: %s   world: %s\n", currentUser.c_str(), world.c_str());
    if (!script) {
        nMessageBox(setupDialog, "Can't start world, script server is down.", "ERROR!");
        return;
    }
    // Asks the script for the present state, because the member online only tells how the dialog
    // was opened and the connection may have gone since.
    if (online && runLine("return $net::state") != "online") {
        nMessageBox(setupDialog, kNetworkError, "Network Error", nBoxIcon::Error);
        endSetupDialog(2);
        return;
    }
    nFileServer2* fs = kernel->GetFileServer();

    rwDataServer* data = dataServer();
    if (data) {
        runWords({"skill::set_level", format("%i", data->getLevel()), "false"});
        data->setWorld(world.c_str());
        // From here on a log is open, so each early return below must call endAbortedWorldStart.
        data->startLog();
    }
    if (rwLandmarkInformation* info = rwLandmarkInformation::getInstance(kernel, sessionUser()))
        info->setCurrentWorld(world);

    // The model stays loaded between sessions and is built again only when another avatar is
    // chosen.
    if (avatar != loadedAvatar) {
        if (kernel->Lookup("/usr/share/scene/avmodel")) runLine("delete /usr/share/scene/avmodel");
        // Forgotten before the new one is tried: the old model is deleted, so after a failed load
        // even the former avatar must be loaded again.
        loadedAvatar.clear();
        // Changing into the avatar's folder is also what lets avatar.tcl be found by its bare
        // name.
        if (avatar.empty() || !fs->ChangeDir(("avatars:" + avatar).c_str())) {
            nMessageBox(setupDialog, format("Error loading avatar \"%s\"", avatar.c_str()), "ERROR!");
            endAbortedWorldStart();
            return;
        }
        loadedAvatar = avatar;
        runLine("new n3dnode /usr/share/scene/avmodel");
        // The new node is selected while avatar.tcl runs, so relative names in the script refer to
        // the model; afterwards the root is selected again.
        runLine("sel /usr/share/scene/avmodel");
        runScript("avatar.tcl");
        runLine("sel /");
    }

    // Gender and colour are set at each start, outside the block above, since they can change
    // while the avatar stays the same.
    if (auto* e = static_cast<nEnv*>(kernel->NewNoFail("nenv", "/usr/share/scene/avmodel/gender", "nroot")))
        e->SetS(gender.c_str());
    if (auto* e = static_cast<nEnv*>(kernel->NewNoFail("nenv", "/usr/share/scene/avmodel/color", "nroot")))
        e->SetS(colour.c_str());
    // Selects the material that the colour command below works on.
    runLine("sel /usr/share/scene/avmodel/matlib/dynamic_color");
    runWords({"set_diffuse_by_name", colour});
    runLine("sel /");

    nRoot* label = kernel->Lookup("/usr/share/scene/avmodel/labelnode/flip/label");
    // An avatar without a label, or with another class of node in its place, costs the name tag
    // but not the session.
    if (label && label->IsA("hxwlabel")) {
        auto* l = static_cast<hxwLabel*>(label);
        l->setColor(hxwLabel::Color::getColorByName(colour.c_str()));
        l->setText(currentUser);
        l->show();
    } else {
        n_warn_at("config", __LINE__, "Unable to find avatar label node, avatar will not have a name label");
    }

    if (auto* e = static_cast<nEnv*>(kernel->NewNoFail("nenv", "/usr/share/scene/currentworld", "nroot")))
        e->SetS(world.c_str());

    // The world's folder becomes the current one, and go.tcl is looked for and run from there.
    if (world.empty() || !fs->ChangeDir(("worlds:" + world).c_str())) {
        nMessageBox(setupDialog, format("Error loading world \"%s\"", world.c_str()), "ERROR!");
        endAbortedWorldStart();
        return;
    }
    // Points meshes: at this world before go.tcl runs; otherwise the assign would still name the
    // folder of the world before.
    fs->SetAssign("meshes", expand("worlds:" + world + "/meshes/").c_str());

    if (setupDialog) setupDialog->HideWindow();
    // Off the screen now, not when the dialogs are next served (after the
    // world has ended).
    nPumpDialogEvents();

    if (runWords({"file", "exists", "go.tcl"}) == "0") {
        const std::string text = format("Error loading world \"%s\": Can't find \"go.tcl\"", world.c_str());
        n_printf("ERROR %s/%d: %s\n", "config", __LINE__, text.c_str());
        nMessageBox(setupDialog, text, "ERROR!");
        endAbortedWorldStart();
        return;
    }
    // The folder goes back to home: only after the script, which may use paths relative to its
    // world.
    runScript("go.tcl");
    fs->ChangeDir("home:");

    // The network is joined when the world has been loaded and before the drive begins.
    if (online) {
        if (data) data->setUploadEnabled(true);
        joinNetworkWorld();
    }

    inWorld = true;
    // Blocks until the user leaves the world; the lines below are the end of the session.
    runLine("/observer.start");

    runLine("/sys/servers/gfx.closedisplay");

    // The dialog may be null, so each use below tests it; saveSession and sendDataFiles write
    // their progress into the same one.
    progressDialog = nCreateDialog(kProgressDialog, plainHandler.get(), setupDialog);
    if (progressDialog) {
        progressDialog->ShowWindow();
        progressDialog->SetText(kProgressStatus, "Saving settings...");
    }
    // Comes before leaving the network, because it uploads the data files while the session is
    // still joined.
    std::vector<std::string> unsaved = saveSession();

    inWorld = false;
    if (online) {
        // The server was lost while the world ran (net::lost): the view
        // said so then, and the session's end says it again.
        const bool lost = runLine("expr {[info exists ::net::lostconnection] && $::net::lostconnection}") == "1";
        sendFailure.clear();  // a failed leave sends nothing: no failure of an earlier session is told again
        // On an error this ends the set-up dialog, which is why setupDialog is tested again at the
        // end.
        leaveNetworkWorld();
        const std::string folder = userFolderPath(expand("users:"), currentUser);
        // A lost connection is told in place of a send failure, as it is the cause of one.
        if (lost) {
            unsaved.push_back(format("The connection to the server was lost during the session: from then on the "
                                     "other users were gone and nothing reached the server.\n"
                                     "The session is saved on this computer.  The user's files were not sent to the "
                                     "server: they stay in %s and are sent after the next online session.",
                                     folder.c_str()));
        } else if (!sendFailure.empty()) {
            unsaved.push_back(format("The user's files were not all sent to the server: %s.\n"
                                     "The files not sent stay in %s and are sent after the next online session.",
                                     sendFailure.c_str(), folder.c_str()));
        }
    }

    // The common clean-up runs first, then the world's own, which is optional.
    runScript("scripts:clear.tcl");
    const std::string ownClear = expand("worlds:" + world + "/clear.tcl");
    if (isRegularFile(ownClear)) runScript(ownClear);

    if (progressDialog) progressDialog->Destroy();
    progressDialog = nullptr;
    // Shown when the progress dialog is gone, with all failures of the session in one box.
    if (!unsaved.empty()) showUnsavedData(unsaved);
    if (!quick && setupDialog) setupDialog->Restore();
}

// Saves landmarks, profile and log, then encrypts and, when online, sends the data files. A step
// that fails adds a paragraph and the next one still runs, so one failure does not cost the rest.
// The order is needed: the log must be ended before it can be encrypted, and encryption comes
// before sending.
std::vector<std::string> Rollway::saveSession() {
    std::vector<std::string> unsaved;
    // Collision-map edits that a failed save kept in memory go with the
    // world.
    const std::string mapEdits =
        runLine("if {[exists /sys/servers/colmap]} {/sys/servers/colmap.takeunsavededits}");
    // The script answers with the finished paragraph, or with nothing when there is no collision
    // map or no edit to report.
    if (!mapEdits.empty()) unsaved.push_back(mapEdits);
    if (rwLandmarkInformation* info = rwLandmarkInformation::getInstance()) {
        try {
            info->saveLandmarkInfo();
        } catch (const FileException& e) {
            // The profile and the log are saved all the same.
            n_printf("ERROR: Caught FileException while saving landmarks - %s\n", e.message.c_str());
            unsaved.push_back(format("The landmark records were not saved: %s.\n"
                                     "The saved records are as they were before this session.",
                                     e.message.c_str()));
        }
    }

    rwDataServer* data = dataServer();
    if (!data) return unsaved;
    if (setupDialog) setupDialog->SetText(kSetupLevel, format("%i", data->getLevel()));
    if (!data->saveProfile()) {
        // Whether a profile file exists decides what the user is told: an older one that lacks
        // this session, or none at all.
        const std::string profile = data->buildProfileName();
        unsaved.push_back(format("The driving profile was not saved: %s.\n", data->getLastError().c_str()) +
                          (isRegularFile(profile)
                               ? format("The profile %s is as it was before this session; this session is not "
                                        "counted in it.",
                                        profile.c_str())
                               : std::string("There is no saved profile yet; this session is not counted in one.")));
    }
    data->endLog();
    if (hxDataLogger* log = data->getLogger()) {
        for (const hxLogFailure& f : log->takeFailures())
            unsaved.push_back(f.sentence() + "\n" +
                              (f.partialFile().empty() ? "No log of this session was kept."
                                                       : "It stays unfinished until the program starts again, "
                                                         "which closes it as interrupted: then it is encrypted and "
                                                         "sent like the others."));
    }
    if (progressDialog) progressDialog->SetText(kProgressStatus, "Encrypting data...");
    if (!data->encryptFiles())
        unsaved.push_back(format("The data files were not encrypted: %s.\n"
                                 "The session logs stay unencrypted in %s; a later session encrypts them.",
                                 data->getLastError().c_str(), data->getDataPath().c_str()));
    if (online) {
        if (progressDialog) progressDialog->SetText(kProgressStatus, "Sending files to server...");
        // A negative result is the failure; zero is not one.
        if (data->uploadFiles() < 0)
            unsaved.push_back(format("The data files were not sent to the server: %s.\n"
                                     "The files not sent stay in %s and are sent after the next online session.",
                                     data->getLastError().c_str(), expand("home:data/").c_str()));
    }
    // Shows the total again now that the session has ended.
    showSessionTime();
    return unsaved;
}

// Gives the box to the set-up dialog or, once that has ended, to the login dialog.
void Rollway::showUnsavedData(const std::vector<std::string>& paragraphs) {
    showUnsavedData(paragraphs, setupDialog ? setupDialog : loginDialog);
}

// Joins the paragraphs with blank lines and writes the same text to the console. A null owner is
// used at the end of the program.
void Rollway::showUnsavedData(const std::vector<std::string>& paragraphs, nDialog* owner) {
    unsavedData = true;
    std::string text = "Not all of this session's data could be saved.";
    for (const std::string& p : paragraphs) text += "\n\n" + p;
    n_printf("rollway: %s\n", text.c_str());
    nMessageBox(owner, text, "Data Not Saved", nBoxIcon::Error);
}

// net::leave succeeded when its answer begins with "0"; an empty answer is a failure. After
// success the user's files are sent and the list of users is renewed. After a failure the network
// is stopped and the dialog ended with code 2, and nothing is sent.
void Rollway::leaveNetworkWorld() {
    std::string r = runLine("net::leave");
    if (!r.empty() && r[0] == '0') {
        sendDataFiles();
        refreshOnlineUsers();
        return;
    }
    runLine("/sys/network.stop");
    nMessageBox(setupDialog, kNetworkError, "Network Error", nBoxIcon::Error);
    endSetupDialog(2);
}

void Rollway::sendDataFiles() {
    // Both results belong to this call alone; startWorld reads sendFailure afterwards to tell the
    // user.
    sentFiles.clear();
    sendFailure.clear();
    // Guests send no files, and that is no failure.
    if (isGuestName(currentUser)) return;
    if (!script) {
        nMessageBox(setupDialog, "Can't send data files, script server is down.", "ERROR!");
        return;
    }
    // Uses the session's progress dialog when there is one and otherwise makes its own; only its
    // own is destroyed at the end.
    nDialog* own = nullptr;
    nDialog* progress = progressDialog;
    if (!progress) {
        own = progress = nCreateDialog(kProgressDialog, plainHandler.get(), setupDialog);
        if (own) own->ShowWindow();
    }
    const std::string folder = userFolderPath(expand("users:"), currentUser);
    std::vector<std::string> files;
    if (!folder.empty()) {
        // Takes plain files whose names begin with "data"; folders and other names are passed
        // over.
        for (const std::string& name : kernel->GetFileServer()->ListFiles(folder.c_str()))
            if (name.compare(0, 4, "data") == 0 && isRegularFile(folder + "/" + name)) files.push_back(name);
    }
    // The most files that one call tries to send.
    const size_t kMaxFiles = 25;
    for (size_t i = 0; i < files.size() && i < kMaxFiles; ++i) {
        if (progress) progress->SetText(kProgressLine2, files[i]);
        std::string r = runWords({"net::sendfile", files[i], currentUser});
        // As with net::leave, an answer that begins with "0" means success. The first failure ends
        // the loop, so the files after it are not tried.
        if (r.empty() || r[0] != '0') {
            n_printf("Error sending datafiles.  net::sendfile returned: %s\n", r.c_str());
            sendFailure = files[i] + ": net::sendfile returned: " + r;
            break;
        }
        sentFiles.push_back(files[i]);
    }
    if (own) own->Destroy();
}
