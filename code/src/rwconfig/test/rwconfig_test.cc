// The configuration program through the headless dialogs: adding users,
// the registration record, the global settings with the ID rule and Reset,
// deleting, showing passwords, "-add" and the data directory.

#include <sys/stat.h>

#include "configtest.h"
#include "dialog/nbmpimage.h"
#include "rollway/shared/globalsettings.h"
#include "rollway/shared/passwordfile.h"

namespace {

using rwtest::modeOf;
using rwtest::readFile;
using rwtest::scrambled;
using rwtest::writeFile;

// ---- directories and the command line -------------------------------------------

TEST(ConfigDirectories, TheHomeWhereverItStartsOrVelqDataDir) {
    // The first three fields go into configDirectories(), the last three are what must come out. A
    // null env stands for a variable that is not set, "" for one that is set but empty.
    struct Case {
        const char* home;
        const char* start;
        const char* env;
        const char* settings;
        const char* data;
        const char* users;
    };
    // The expected paths carry no closing slash except the root itself and the users directory, so
    // "/srv/data/" has to come back as "/srv/data". For the relative case, "../../d" climbs from
    // /opt/velq/home/apps/rollway by two levels to /opt/velq/home and ends as /opt/velq/home/d,
    // with no ".." left in it.
    const Case cases[] = {
        {"/opt/velq/home", "/opt/velq/home/apps/rollway", nullptr, "/opt/velq/home", "/opt/velq/home",
         "/opt/velq/home/users/"},
        // Started anywhere else, the home stays the home.
        {"/opt/velq/home", "/tmp/x/deep/y", nullptr, "/opt/velq/home", "/opt/velq/home", "/opt/velq/home/users/"},
        {"/opt/velq/home/", "/", nullptr, "/opt/velq/home", "/opt/velq/home", "/opt/velq/home/users/"},
        {"/opt/velq/home", "/tmp/x/deep/y", "", "/opt/velq/home", "/opt/velq/home", "/opt/velq/home/users/"},
        {"/opt/velq/home", "/tmp/x/deep/y", "/srv/data", "/opt/velq/home", "/srv/data", "/srv/data/users/"},
        {"/opt/velq/home", "/tmp/x/deep/y", "/srv/data/", "/opt/velq/home", "/srv/data", "/srv/data/users/"},
        // A relative VELQ_DATA_DIR is seen from where the program starts.
        {"/opt/velq/home", "/opt/velq/home/apps/rollway", "../../d", "/opt/velq/home", "/opt/velq/home/d",
         "/opt/velq/home/d/users/"},
        {"/", "/a/b", nullptr, "/", "/", "/users/"},
    };
    for (const Case& c : cases) {
        ConfigDirs d = configDirectories(c.home, c.env, c.start);
        EXPECT_EQ(d.settingsDir, c.settings) << c.start;
        EXPECT_EQ(d.dataDir, c.data) << c.start << " " << (c.env ? c.env : "");
        EXPECT_EQ(d.usersDir, c.users) << c.start;
        // The root is the one home that already ends in a slash: it must give "/globalSettings"
        // and not "//globalSettings", so the slash is put in for every other home.
        EXPECT_EQ(d.globalSettingsFile, std::string(c.settings) + (std::string(c.settings) == "/" ? "" : "/") +
                                            "globalSettings");
    }
    // A home far longer than 99 characters keeps every character.
    std::string deep = "/srv";
    // Each round adds 15 characters and the number, so twelve rounds make 180 + 14 characters, and
    // with "/srv" the path is 198 long, about twice the limit the test is about.
    for (int i = 0; i < 12; ++i) deep += "/folder-number-" + std::to_string(i);
    EXPECT_EQ(configDirectories(deep, nullptr, "/").dataDir, deep);
}

// The switch is looked for as a piece of the joined text, with case counting. "x-addy" therefore
// holds it, while "-ad" and "d" do not make it up, because the blank between them gives "-ad d".
TEST(ConfigCommandLine, AddAnywhereInTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        bool add;
    };
    const Case cases[] = {
        {{"-add"}, true},          {{"--verbose", "-add"}, true}, {{"x-addy"}, true}, {{"-add", "more"}, true},
        {{}, false},               {{"add"}, false},              {{"-ad", "d"}, false}, {{"-ADD"}, false},
        {{"-quick"}, false},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(hasAddSwitch(c.args), c.add) << line;
    }
}

// The program takes "-add" and nothing else; the first word it does not
// know is named in the refusal.
TEST(ConfigCommandLine, OnlyAddIsTaken) {
    // A word that begins with a dash is reported as an option, another word as an argument, and an
    // empty fault means that the line is taken. This is stricter than hasAddSwitch(): "x-addy"
    // counts as the switch there and is refused here. ConfigProgram::run() does not refuse such
    // words itself, as the "-add" tests below hand it "--log" and "-quick" and expect 0.
    struct Case {
        std::vector<std::string> args;
        const char* fault;
    };
    const Case cases[] = {
        {{}, ""},
        {{"-add"}, ""},
        {{"-add", "-add"}, ""},
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"-x"}, "unknown option \"-x\""},
        {{"-add", "more"}, "unexpected argument \"more\""},
        {{"--verbose", "-add"}, "unknown option \"--verbose\""},
        {{"x-addy"}, "unexpected argument \"x-addy\""},
        {{"-ADD"}, "unknown option \"-ADD\""},
        {{"-quick"}, "unknown option \"-quick\""},
    };
    // The whole argument list is printed on failure, because several cases share the same first or
    // last word.
    for (const Case& c : cases) EXPECT_EQ(configCommandLineFault(c.args), c.fault) << ::testing::PrintToString(c.args);
}

// ---- adding users ---------------------------------------------------------------

using AddUser = ConfigTest;

// All cases run against one temporary folder, so what an earlier case leaves behind is seen by the
// later ones. The refused try for "anna-lena_2" must stay before the one that succeeds, since it
// expects that the folder is not there.
TEST_F(AddUser, NamesPasswordsAndDuplicatesFollowTheRules) {
    makeUser("bert");
    struct Case {
        const char* name;
        const char* password;
        const char* box;  // "" when the user is added
        // Null leaves the check out, as for "bert", whose folder is there before the case starts.
        // For "anna/x" the parent "anna" is watched, because making the nested folder would have
        // to make that first. The check on "BERT" beside an existing "bert" needs a file system
        // that tells upper from lower case.
        const char* folder;  // the folder that must (not) appear
    };
    // The password limit is tried from both sides: seven characters are refused and eight are
    // taken. Names are compared without regard to case, so "BERT" and "Guest" clash with "bert"
    // and "guest". Letters outside ASCII are allowed in both fields, as "Zoë" shows, while blanks,
    // dots, slashes and "!" are not.
    const Case cases[] = {
        {"", "password1", "No user name", nullptr},
        {"a b", "password1", "Illegal user name", "a b"},
        {"anna.lee", "password1", "Illegal user name", "anna.lee"},
        {"../escape", "password1", "Illegal user name", "../escape"},
        {"anna/x", "password1", "Illegal user name", "anna"},
        {"dora!", "password1", "Illegal user name", "dora!"},
        {"anna-lena_2", "1234567", "Password too short", "anna-lena_2"},
        {"bert", "password1", "User exists", nullptr},
        {"BERT", "password1", "User exists", "BERT"},
        {"guest", "password1", "User exists", nullptr},
        {"Guest", "password1", "User exists", "Guest"},
        {"anna-lena_2", "12345678", "", "anna-lena_2"},
        {"Zoë", "ümlaut12", "", "Zoë"},
    };
    for (const Case& c : cases) {
        // The same headless layer serves every round, and the checks below expect just the boxes
        // of this case, so those of the earlier rounds have to go first.
        h->ClearTranscript();
        // A control's number has a meaning only inside its dialog. On the main dialog 1003 opens
        // the add dialog, 1004 edits the registration, 1005 deletes and 1006 shows the password;
        // in the add dialog 1005 is the name, 1006 the password, 1004 adds and 1007 leaves.
        user().When("rwconfig", [](nDialogUser& u) { u.Click(1003); });
        // Capturing the case by reference is sound here, as the step runs inside runProgram()
        // further down in the same round, while c still lives.
        user().When("adduser", [&](nDialogUser& u) {
            u.Type(1005, c.name);
            u.Type(1006, c.password);
            u.Click(1004);
        });
        // The two outcomes need different next steps. After a refusal the add dialog is still open
        // and must be left by hand; after a success the registration dialog opens by itself for
        // the new user. Were the wrong one to come up, its step would stay in the queue and
        // runProgram() would report steps left over.
        if (*c.box)
            user().When("adduser", [](nDialogUser& u) { u.Click(1007); });  // it stayed open
        else
            user().When("registration", [](nDialogUser& u) { u.Click(1030); });
        user().When("rwconfig", [](nDialogUser& u) { u.Click(1000); });
        EXPECT_EQ(runProgram(), 0) << c.name;
        std::vector<std::string> expected;
        if (*c.box) expected.push_back(c.box);
        EXPECT_EQ(boxTitles(), expected) << c.name;
        // A refusal is a warning that belongs to the add dialog, not to the main dialog behind it.
        // After a success there are no boxes and the loop has nothing to check.
        for (const auto& b : h->Boxes()) {
            EXPECT_EQ(b.dialog, "adduser");
            EXPECT_EQ(b.icon, nBoxIcon::Warning);
        }
        if (c.folder) {
            // The folder must be there exactly when no box was expected, so this one line checks
            // both that a success makes it and that a refusal leaves nothing on disk.
            EXPECT_EQ(exists(users + c.folder), !*c.box) << c.name;
        }
    }
}

// The four refusals happen within a single opening of the add dialog, one step after the other,
// because each of them leaves it open. Escape then leaves it without adding anybody.
TEST_F(AddUser, TheBoxTextsAreTheProgramsOwn) {
    makeUser("bert");
    const std::pair<std::string, std::string> cases[] = {
        {"", "Please enter a user name."},
        {"a;b", "User name cannot contain any spaces or special characters."},
        {"carl", "Please choose a password at least 8 characters in length."},
        {"bert", "User \"bert\" already exists.\nPlease enter a different user name."},
    };
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1003); });
    for (const auto& [name, text] : cases) {
        // The name is copied into the step: the steps run only in runProgram(), when this loop and
        // its variable are over. The new capture name is also needed because C++17 does not let a
        // lambda capture a structured binding directly. Only "carl" gets a password that is too
        // short, so the other three are refused for the name alone.
        user().When("adduser", [name = name](nDialogUser& u) {
            u.Type(1005, name);
            u.Type(1006, name == "carl" ? "short" : "long enough");
            u.PressEnter();  // the default button: Add
        });
    }
    user().When("adduser", [](nDialogUser& u) { u.PressEscape(); });
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1000); });
    EXPECT_EQ(runProgram(), 0);
    auto boxes = h->Boxes();
    // The count is asserted, not just expected, because the next line indexes four boxes and would
    // read past the end if fewer had been shown.
    ASSERT_EQ(boxes.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(boxes[i].text, cases[i].second);
}

TEST_F(AddUser, AnAddedUserHasAPrivateFolderAndColorsWithTheConfiguredKey) {
    // The value -1 means that no settings file is written, so the first round uses the default
    // key; the second sets 42. Both users stay in the same folder, so in the second round "anna"
    // is already listed and the selection must have moved on to the new user "bert".
    for (int key : {-1, 42}) {
        const std::string name = key < 0 ? "anna" : "bert";
        if (key >= 0) writeFile(data + "/globalSettings", "password-key=" + std::to_string(key) + "\n");
        user().When("rwconfig", [](nDialogUser& u) { u.Click(1003); });
        user().When("adduser", [&](nDialogUser& u) {
            u.Type(1005, name);
            u.Type(1006, "s3cret pass");
            u.Click(1004);
        });
        std::string listed, selectedInList;
        // Cancelling the registration does not undo the adding: the checks after the run still
        // find the folder and the password file.
        user().When("registration", [&](nDialogUser& u) {
            EXPECT_EQ(u.Dialog().GetTitle(), "Registration for user '" + name + "'");
            u.Click(1030);
        });
        user().When("rwconfig", [&](nDialogUser& u) {
            selectedInList = u.Dialog().ListSelectedText(1001);
            u.Click(1000);
        });
        EXPECT_EQ(runProgram(), 0);
        EXPECT_EQ(selectedInList, name);
        EXPECT_EQ(modeOf(users + name), 0700);
        EXPECT_EQ(modeOf(users + name + "/colors"), 0600);
        // The password file holds nothing but the scrambled password. The same text gives
        // different bytes in the two rounds, which shows that the key from the settings file is
        // really used for new users.
        EXPECT_EQ(readFile(users + name + "/colors"),
                  scrambled("s3cret pass", key < 0 ? kDefaultPasswordKey : (uint8_t)key));
    }
    // Nobody asked for the guest, and these runs were made without "-add": the folder comes along
    // with the first user who is added.
    EXPECT_TRUE(exists(users + "guest"));
    EXPECT_FALSE(exists(data + "/globalSettings.tmp"));
}

TEST_F(AddUser, AFailedPasswordWriteLeavesNoHalfMadeUser) {
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1003); });
    user().When("adduser", [&](nDialogUser& u) {
        u.Type(1005, "anna");
        u.Type(1006, "password1");
        // The limit lasts only to the end of this step, and the click does its work before it
        // returns, so the adding runs under the limit and nothing else does. A folder can still be
        // made under it, so the attempt gets as far as a user without a password, and that is what
        // must be taken away again.
        ntest::ScopedFileSizeLimit none(0);  // no file may grow: writing "colors" fails
        u.Click(1004);
    });
    std::vector<std::string> listed;
    // No step closes the add dialog here: after a failed write it ends by itself, unlike after a
    // refused name or password. The next dialog the user meets is the main one, and its list must
    // not show the user that was taken back.
    user().When("rwconfig", [&](nDialogUser& u) {
        for (int i = 0; i < u.Dialog().ListCount(1001); ++i) listed.push_back(u.Dialog().ListText(1001, i));
        u.Click(1000);
    });
    EXPECT_EQ(runProgram(), 0);
    auto boxes = h->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[0].text, "Could not save the password of user \"anna\".  The user was not added.");
    EXPECT_FALSE(exists(users + "anna"));
    EXPECT_TRUE(listed.empty());
}

TEST_F(AddUser, ABadPasswordKeySettingAddsNobody) {
    // The key is a single byte, so 300 lies outside 0 to 255. It must be refused, not cut down to
    // fit, since 300 cut to a byte would quietly become 44 and scramble the password with a key
    // nobody chose.
    writeFile(data + "/globalSettings", "password-key=300\n");
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1003); });
    user().When("adduser", [](nDialogUser& u) {
        u.Type(1005, "anna");
        u.Type(1006, "password1");
        u.Click(1004);
    });
    // After this error the dialog is still open, with nobody added, and has to be left by hand. In
    // the test of the failed write before it, no such step is needed.
    user().When("adduser", [](nDialogUser& u) { u.Click(1007); });
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1000); });
    EXPECT_EQ(runProgram(), 0);
    EXPECT_EQ(boxTitles(), std::vector<std::string>{"Error"});
    EXPECT_FALSE(exists(users + "anna"));
}

TEST_F(AddUser, AddAnywhereOpensTheAddDialogAtOnce) {
    // The second list puts the switch behind other words, which run() passes over.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-add"},
                                                 std::vector<std::string>{"--log", "x", "-add"}}) {
        // The first thing the user sees is the add dialog.
        user().When("adduser", [](nDialogUser& u) { u.Click(1007); });
        user().When("rwconfig", [](nDialogUser& u) { u.Click(1000); });
        // The proof lies in runProgram(): no step clicks 1003, so the add dialog's step could only
        // be used up if the program opened that dialog itself.
        EXPECT_EQ(runProgram(args), 0);
    }
    // Without it the main dialog comes first (an add-dialog step would wait
    // behind the Done click and be left over).
    bool sawMain = false;
    user().When("rwconfig", [&](nDialogUser& u) {
        sawMain = true;
        u.Click(1000);
    });
    EXPECT_EQ(runProgram({"-quick"}), 0);
    EXPECT_TRUE(sawMain);
}

// ---- the users list, show password, delete -------------------------------------

using Users = ConfigTest;

// The folders are made out of order, and the list must come back sorted by name. The plain file
// among them must not be taken for a user.
TEST_F(Users, ListShowsFoldersButNotGuestAndStartsInTheDataDirectory) {
    makeUser("bert");
    makeUser("Anna");
    makeUser("carl");
    writeFile(users + "notes.txt", "a file");
    std::vector<std::string> listed;
    std::string label, selected;
    user().When("rwconfig", [&](nDialogUser& u) {
        for (int i = 0; i < u.Dialog().ListCount(1001); ++i) listed.push_back(u.Dialog().ListText(1001, i));
        label = u.Dialog().GetText(1043);
        u.Select(1001, "carl");
        u.Click(1000);
    });
    EXPECT_EQ(runProgram(), 0);
    EXPECT_EQ(listed, (std::vector<std::string>{"Anna", "bert", "carl"}));
    EXPECT_EQ(label, "Users:   ( " + users + " )");
    // A look writes nothing: the guest's folder comes with the first user
    // added, or with "-add".
    EXPECT_FALSE(exists(users + "guest"));
    char* cwd = getcwd(nullptr, 0);
    // getcwd() gives the path with links resolved, so the comparison holds as long as the
    // temporary folder is not itself reached through a link. TearDown() takes the process back to
    // where it was.
    EXPECT_EQ(std::string(cwd), data);  // changed into the settings directory
    free(cwd);
}

// Started from any folder, the program works in its home, and looking
// writes nothing anywhere; asked to add users (the main program's first
// run, "-add") it makes the users folder with the guest's at once.
TEST_F(Users, TheHomeIsTheProgramsOwnWhereverItStarts) {
    const std::string elsewhere = tmp.str() + "/x/deep/y";
    std::filesystem::create_directories(elsewhere);
    // runProgram() changes into this folder before it makes the program, while the home is still
    // handed over as the data folder. The two have nothing in common here but the temporary folder
    // above them.
    start = elsewhere;
    std::string label;
    user().When("rwconfig", [&](nDialogUser& u) {
        label = u.Dialog().GetText(1043);
        u.Click(1000);
    });
    EXPECT_EQ(runProgram(), 0);
    EXPECT_EQ(label, "Users:   ( " + users + " )");
    // This is the place that would be used if the directories were worked out from the start
    // folder: two levels above x/deep/y is x. That it stays empty shows that only the home counts.
    EXPECT_FALSE(exists(tmp.str() + "/x/users"));
    EXPECT_FALSE(exists(users));
    EXPECT_FALSE(exists(data + "/globalSettings"));

    // The user leaves the add dialog without adding anybody, and the guest's folder must be there
    // all the same, because the switch alone is the request to set up the users.
    user().When("adduser", [](nDialogUser& u) { u.Click(1007); });
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1000); });
    EXPECT_EQ(runProgram({"-add"}), 0);
    EXPECT_EQ(modeOf(users + "guest"), 0700);
    EXPECT_FALSE(exists(tmp.str() + "/x/users"));
}

TEST_F(Users, TheMainDialogWearsRollwaysIcon) {
    // The flag starts with the opposite of what the first run must find, so the check also fails
    // if the step never runs. The first result then serves as the opposite for the second run.
    bool withIcon = true;
    user().When("rwconfig", [&](nDialogUser& u) {
        withIcon = u.Dialog().GetIcon() != nullptr;
        u.Click(1000);
    });
    EXPECT_EQ(runProgram(), 0);
    EXPECT_FALSE(withIcon);  // none in this home: the program runs without

    nBmpImage img;
    img.width = 4;
    img.height = 4;
    // Three bytes for each of the 16 pixels, 48 in all, the size that goes with the width and
    // height set above. The colour does not matter, as only the presence of an icon is checked.
    img.rgb.assign(4 * 4 * 3, 0x40);
    std::filesystem::create_directories(data + "/apps/rollway/images");
    ASSERT_TRUE(nSaveBmp(data + "/apps/rollway/images/icon.bmp", img));
    user().When("rwconfig", [&](nDialogUser& u) {
        withIcon = u.Dialog().GetIcon() != nullptr;
        u.Click(1000);
    });
    EXPECT_EQ(runProgram(), 0);
    EXPECT_TRUE(withIcon);
}

TEST_F(Users, VelqDataDirHoldsTheUsersWhileSettingsStayTwoLevelsUp) {
    const std::string elsewhere = tmp.str() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    // The fixture's noDataDir puts the variable back after the test, so there is nothing to undo
    // here. It has to be set before runProgram().
    setenv("VELQ_DATA_DIR", elsewhere.c_str(), 1);
    std::string label;
    user().When("rwconfig", [&](nDialogUser& u) {
        label = u.Dialog().GetText(1043);
        u.Click(1003);
    });
    user().When("adduser", [](nDialogUser& u) {
        u.Type(1005, "anna");
        u.Type(1006, "password1");
        u.Click(1004);
    });
    user().When("registration", [](nDialogUser& u) { u.Click(1030); });
    // Saving the settings in the same run as the adding makes the program write to both places, so
    // the checks below can tell which file went where. Only the users follow the variable; the
    // settings stay in the home.
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1010); });
    user().When("globalsettings", [](nDialogUser& u) { u.Click(1022); });
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1000); });
    EXPECT_EQ(runProgram(), 0);
    EXPECT_EQ(label, "Users:   ( " + elsewhere + "/users/ )");
    EXPECT_TRUE(exists(elsewhere + "/users/guest"));
    EXPECT_TRUE(exists(elsewhere + "/users/anna/colors"));
    EXPECT_FALSE(exists(data + "/users"));
    EXPECT_TRUE(exists(data + "/globalSettings"));
    EXPECT_FALSE(exists(elsewhere + "/globalSettings"));
}

TEST_F(Users, ShowPasswordReadsTheStoredPasswordOrSaysItIsMissing) {
    makeUser("anna");
    makeUser("bert");
    // No settings file is written in this test, so the program reads with the default key, and the
    // file must be made with the same one. The folder of "bert" gets no password file on purpose.
    ASSERT_TRUE(writePasswordFile(users + "anna", "annas password", kDefaultPasswordKey));
    user().When("rwconfig", [](nDialogUser& u) {
        // Nothing is selected before this click: the first entry of the list is selected when the
        // dialog opens. The main dialog stays up after each box, so one step can do all four
        // clicks.
        u.Click(1006);  // anna, the first entry
        u.Select(1001, "bert");
        u.Click(1006);
        u.Click(1000);
    });
    EXPECT_EQ(runProgram(), 0);
    auto boxes = h->Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "Show password");
    EXPECT_EQ(boxes[0].icon, nBoxIcon::Information);
    EXPECT_EQ(boxes[0].text, "Password for \"anna\" is:  annas password");
    EXPECT_EQ(boxes[1].title, "Login Error");
    EXPECT_EQ(boxes[1].text, "ERROR:  Password file corrupted or missing for user \"bert\".");
}

TEST_F(Users, DeletingAskedFirstAndNeverFollowsLinks) {
    makeUser("anna");
    makeUser("bert");
    const std::string outside = tmp.str() + "/outside";
    std::filesystem::create_directories(outside);
    writeFile(outside + "/precious.txt", "keep");
    writeFile(users + "anna/data_session.xml", "log");
    // One link leads to a folder and one to a file, both outside the user's folder. Deleting must
    // remove the links themselves; going through the first one would empty a folder that does not
    // belong to the user.
    ASSERT_EQ(symlink(outside.c_str(), (users + "anna/link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/precious.txt").c_str(), (users + "anna/filelink").c_str()), 0);

    // The answers are used in the order they are queued, each for a box of the given title, so the
    // first delete is declined and the second goes through.
    user().Answer(nBoxResult::No, "Delete user requested");
    user().Answer(nBoxResult::Yes, "Delete user requested");
    std::vector<std::string> afterNo, afterYes;
    std::string selectedAfter;
    user().When("rwconfig", [&](nDialogUser& u) {
        u.Click(1005);  // No
        for (int i = 0; i < u.Dialog().ListCount(1001); ++i) afterNo.push_back(u.Dialog().ListText(1001, i));
        u.Click(1005);  // Yes
        for (int i = 0; i < u.Dialog().ListCount(1001); ++i) afterYes.push_back(u.Dialog().ListText(1001, i));
        // With the selected user gone the selection passes to one that is left, so the commands of
        // the main dialog still have a user to work on.
        selectedAfter = u.Dialog().ListSelectedText(1001);
        u.Click(1000);
    });
    EXPECT_EQ(runProgram(), 0);
    EXPECT_EQ(afterNo, (std::vector<std::string>{"anna", "bert"}));
    EXPECT_EQ(afterYes, (std::vector<std::string>{"bert"}));
    EXPECT_EQ(selectedAfter, "bert");
    EXPECT_FALSE(exists(users + "anna"));
    EXPECT_EQ(readFile(outside + "/precious.txt"), "keep");
    auto boxes = h->Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].buttons, nBoxButtons::YesNo);
    EXPECT_EQ(boxes[0].icon, nBoxIcon::Information);
    const std::string text = boxes[1].text;
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the sentence.
    EXPECT_EQ(text.rfind("Deleting users completely destroys all data that has been logged for that user.\n", 0), 0u);
    EXPECT_NE(text.find("logged in by clicking \"Drive Online\" button"), std::string::npos);
    // The two links count as files beside data_session.xml, which makes three. The folder that one
    // of them points to is not looked into for the count. Kinds of data without a file are still
    // listed, as "no files".
    const std::string tail =
        "so we can remove the username from our system.  Thank you.\n\n"
        "What will be deleted:\n  the user's folder: 3 files\n  Rollway: no files\n  Recall Atoll: no files\n"
        "  Ridge Crossing: no files\n\nDelete user \"anna\"?";
    // Without this check a text shorter than the tail would make the subtraction below wrap round
    // to a huge position, and substr() would throw instead of reporting a failure.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// The user's data goes with the folder: the profile, the logs of the
// programs whose users are Rollway's (Rollway's sessions and performance
// tests, the research worlds' trials), their encrypted and uploaded copies
// in the data folder, and only the files whose whole user-name part is the
// deleted user's.  Echowalk's, Curbwalk's and generic logs of the same name
// are other people's and stay.
TEST_F(Users, DeletingAUserRemovesItsDataFilesAndNoOneElses) {
    // The names are chosen to overlap: "ann" is the beginning of both "anna" and "ann_b", and the
    // second goes on with the same underscore that parts the fields of a log's name.
    makeUser("ann");
    makeUser("anna");
    makeUser("ann_b");
    const std::string logs = data + "/data/";
    std::filesystem::create_directories(logs + "uploaded");
    // A folder whose name begins like one of the user's logs. Only files are collected for
    // deletion, so it must still be there at the end.
    std::filesystem::create_directories(logs + "rollway_ann_folder");
    const std::string outside = tmp.str() + "/outside.txt";
    writeFile(outside, "keep");
    // A log's name is the program's prefix, the user, the date, the time and a number, then
    // perhaps "-1" or the like for a repeat, ".xml" and perhaps ".gpg". The profile has a fixed
    // name, and its ".tmp" goes too. The same names are looked for in "uploaded".
    const std::vector<std::string> gone = {
        "rollway_profile_ann.cfg",
        "rollway_profile_ann.cfg.tmp",
        "rollway_ann_24-03-05_14-07-09_250.xml",
        "rollway_ann_24-03-05_14-07-09_250-1.xml",
        "rollway_ann_24-03-05_14-07-09_7.xml.gpg",
        "data_perftest_ann_24-03-05_14-07-09_0.xml",
        "data_perftest_ann_24-03-05_14-07-09_0.xml.gpg",
        "uploaded/rollway_ann_24-03-04_10-00-00_1.xml.gpg",
        "uploaded/data_perftest_ann_24-03-04_10-00-00_1.xml.gpg",
        // A second upload of the same name is kept beside the first.
        "uploaded/rollway_ann_24-03-04_10-00-00_1.xml.gpg-1",
        // The research worlds put the trial's mode and target before the
        // user.
        "data_memory_visible_3_ann_24-03-05_14-07-09_250.xml",
        "data_memory_hidden_12_ann_24-03-05_14-07-09_250.xml.gpg",
        "data_memory_probe_1_ann_24-03-05_14-07-09_250-2.xml",
        "uploaded/data_memory_probe_1_ann_24-03-04_10-00-00_1.xml.gpg",
        "data_anxiety_ann_24-03-05_14-07-09_250.xml",
        "data_anxiety_ann_24-03-05_14-07-09_250.xml.gpg",
        "uploaded/data_anxiety_ann_24-03-04_10-00-00_1.xml.gpg",
    };
    // The user is what remains between the prefix and the date. In "rollway_ann_b_24-03-05..."
    // that is "ann_b", so the file stays although it begins with "rollway_ann_". For the trials a
    // known mode and a number must come before the user: "visible_x_ann" has no number and
    // "data_memory_ann" has neither, so both are left alone. A suffix such as "-x" or ".bak" makes
    // the name unknown.
    const std::vector<std::string> kept = {
        "rollway_profile_anna.cfg",
        "rollway_profile_ann_b.cfg",
        "rollway_anna_24-03-05_14-07-09_250.xml",
        "rollway_ann_b_24-03-05_14-07-09_250.xml",
        "data_perftest_anna_24-03-05_14-07-09_0.xml.gpg",
        "uploaded/rollway_anna_24-03-04_10-00-00_1.xml.gpg",
        "rollway_ann_24-03-05_14-07-09_250.xml.bak",  // not a log's name
        "rollway_ann_notes.txt",
        "rollway_profile_ann.cfg.old",
        "data_memory_visible_3_anna_24-03-05_14-07-09_250.xml",
        "data_memory_visible_3_ann_b_24-03-05_14-07-09_250.xml",
        "data_memory_visible_1_3_ann_24-03-05_14-07-09_250.xml",  // the user "3_ann"
        "data_memory_visible_x_ann_24-03-05_14-07-09_250.xml",
        "data_memory_ann_24-03-05_14-07-09_250.xml",
        "data_anxiety_anna_24-03-05_14-07-09_250.xml.gpg",
        "uploaded/data_anxiety_ann_b_24-03-04_10-00-00_1.xml.gpg",
        "echoWalk_anna_24-03-05_14-07-09_250.xml",
        "echowalk_ann_24-03-05_14-07-09_250.xml",
        "data_curbwalk_ann_b_24-03-05_14-07-09_250.xml",
        "uploaded/rollway_ann_24-03-04_10-00-00_1.xml.gpg-x",
        // Other programs' users of the same name.
        "generic_ann_24-12-31_23-59-59_999.xml",
        "echoWalk_ann_24-03-05_14-07-09_250.xml",
        "echoWalk_ann_24-03-05_14-07-09_250.xml.gpg",
        "uploaded/echoWalk_ann_24-03-04_10-00-00_1.xml.gpg",
        "data_curbwalk_ann_24-03-05_14-07-09_250.xml",
    };
    // The content plays no part, only the names decide, so a single letter will do.
    for (const auto& f : gone) writeFile(logs + f, "x");
    for (const auto& f : kept) writeFile(logs + f, "x");
    // A link with a log's name is removed, never followed.
    ASSERT_EQ(symlink(outside.c_str(), (logs + "rollway_ann_24-03-06_09-00-00_5.xml").c_str()), 0);

    user().Answer(nBoxResult::Yes, "Delete user requested");
    user().When("rwconfig", [](nDialogUser& u) {
        // The three users differ only in how their names go on, so the one to delete is picked by
        // name and not left to the selection at the start.
        u.Select(1001, "ann");
        u.Click(1005);
        u.Click(1000);
    });
    EXPECT_EQ(runProgram(), 0);
    EXPECT_FALSE(exists(users + "ann"));
    EXPECT_TRUE(exists(users + "anna"));
    EXPECT_TRUE(exists(users + "ann_b"));
    // The file's name is added to each failure, since the lists are long and a bare "true" or
    // "false" would not tell which name was judged wrongly.
    for (const auto& f : gone) EXPECT_FALSE(exists(logs + f)) << f;
    for (const auto& f : kept) EXPECT_TRUE(exists(logs + f)) << f;
    // exists() follows links, and the next line shows that the target is still there, so a false
    // here can only mean that the link itself is gone.
    EXPECT_FALSE(exists(logs + "rollway_ann_24-03-06_09-00-00_5.xml"));
    EXPECT_EQ(readFile(outside), "keep");
    EXPECT_TRUE(exists(logs + "rollway_ann_folder"));
}

// Curbwalk logs every session as the user "test", and Echowalk's logs carry
// the names of the hub's accounts: a Rollway user of such a name, added and
// deleted again, takes none of them.  Before anything goes, the box says
// what will go, program by program, with counts, and what stays.
TEST_F(Users, DeletingAUserTakesNoOtherProgramsUsersFilesAndSaysWhatGoesFirst) {
    const std::string logs = data + "/data/";
    std::filesystem::create_directories(logs + "uploaded");
    const std::vector<std::string> others = {
        "data_curbwalk_test_24-03-05_14-07-09_250.xml",
        "echoWalk_test_24-03-05_14-07-09_250.xml.gpg",
        "uploaded/echoWalk_test_24-03-04_10-00-00_1.xml.gpg",
        "generic_test_24-03-05_14-07-09_250.xml",
    };
    // These files are there before the user "test" is added, so adding a user of that name must
    // not make them his.
    for (const auto& f : others) writeFile(logs + f, "x");
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1003); });
    user().When("adduser", [](nDialogUser& u) {
        u.Type(1005, "test");
        u.Type(1006, "password1");
        u.Click(1004);
    });
    user().When("registration", [](nDialogUser& u) { u.Click(1030); });
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1000); });
    // The test needs two runs: this one makes the user through the program's own dialogs, the next
    // one deletes him. If the first fails, the rest would say nothing, so it stops the test.
    ASSERT_EQ(runProgram(), 0);
    ASSERT_TRUE(exists(users + "test/colors"));

    // The user's sessions.
    writeFile(users + "test/landmarks", "yard.fountain=1\n");
    // By kind these are one profile, three session logs (plain, encrypted and uploaded copies
    // count alike), one performance test log and two trial logs. The box must show the same
    // numbers.
    const std::vector<std::string> own = {
        "rollway_profile_test.cfg",
        "rollway_test_24-03-05_14-07-09_250.xml",
        "rollway_test_24-03-06_09-00-00_1.xml.gpg",
        "uploaded/rollway_test_24-03-04_10-00-00_1.xml.gpg",
        "data_perftest_test_24-03-05_14-07-09_0.xml",
        "data_memory_visible_3_test_24-03-05_14-07-09_250.xml",
        "data_memory_probe_1_test_24-03-05_14-07-09_250.xml.gpg",
    };
    for (const auto& f : own) writeFile(logs + f, "x");

    // The adding run used the same layer, and the checks below count on the two delete boxes being
    // all there is.
    h->ClearTranscript();
    user().Answer(nBoxResult::No, "Delete user requested");
    user().Answer(nBoxResult::Yes, "Delete user requested");
    size_t keptAfterNo = 0;
    user().When("rwconfig", [&](nDialogUser& u) {
        u.Select(1001, "test");
        u.Click(1005);  // No: nothing goes
        // Counted inside the step, between the two clicks, because after the run the second answer
        // has already removed the files. All seven must still be there at this point.
        for (const auto& f : own) keptAfterNo += exists(logs + f) ? 1 : 0;
        u.Click(1005);  // Yes
        u.Click(1000);
    });
    EXPECT_EQ(runProgram(), 0);
    EXPECT_EQ(keptAfterNo, own.size());
    EXPECT_FALSE(exists(users + "test"));
    for (const auto& f : own) EXPECT_FALSE(exists(logs + f)) << f;
    for (const auto& f : others) EXPECT_TRUE(exists(logs + f)) << f;

    auto boxes = h->Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    // Equal texts show that the declined try changed no count: files removed after the No would
    // have lowered a number in the second box.
    EXPECT_EQ(boxes[0].text, boxes[1].text);
    // The folder's two files are "colors" from the adding and "landmarks" written by the test; the
    // registration was cancelled and left no record. The files that stay are two Echowalk logs
    // (one of them uploaded), one Curbwalk log and one generic log, and a count of one is given in
    // the singular.
    const std::string expected =
        "so we can remove the username from our system.  Thank you.\n\n"
        "What will be deleted:\n"
        "  the user's folder: 2 files\n"
        "  Rollway: 1 profile, 3 session logs, 1 performance test log\n"
        "  Recall Atoll: 2 trial logs\n"
        "  Ridge Crossing: no files\n"
        "Kept, as they belong to other programs' users of the same name: 2 Echowalk logs, 1 Curbwalk log, "
        "1 generic log.\n\n"
        "Delete user \"test\"?";
    const std::string& text = boxes[1].text;
    ASSERT_GE(text.size(), expected.size()) << text;
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << text;
}

TEST_F(Users, WithOnlyTheGuestDeleteAndEditDoNothing) {
    // Delete, edit and show password are clicked with nobody selected. No answer and no
    // registration step is queued, so a box would show up in the list of boxes, and a dialog would
    // find nobody to close it.
    user().When("rwconfig", [](nDialogUser& u) {
        EXPECT_EQ(u.Dialog().ListCount(1001), 0);
        u.Click(1005);
        u.Click(1004);
        u.Click(1006);
        u.Click(1000);
    });
    EXPECT_EQ(runProgram(), 0);
    EXPECT_TRUE(h->Boxes().empty());
    EXPECT_FALSE(exists(users + "guest"));
}

// ---- registration -----------------------------------------------------------------

using Registration = ConfigTest;

// Each OK reports just the first field that is missing, so five clicks give five boxes and the
// sixth one saves. The grade and the teacher's fields stay empty throughout and are never asked
// for.
TEST_F(Registration, RequiredFieldsInOrderThenTenKeys) {
    makeUser("anna");
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1004); });
    // Each OK finds the next missing field; the fields are filled one by one.
    user().When("registration", [](nDialogUser& u) {
        u.Click(1031);
        u.Type(1033, "Anna");
        u.Click(1031);
        u.Type(1034, "Lee");
        u.Click(1031);
        u.Select(1035, "Female");
        u.Click(1031);
        // The field drops what is not a digit while it is typed into, so the blank and the letters
        // never reach the record.
        u.Type(1037, "12 years");  // digits only: "12"
        u.Click(1031);
        u.Select(1036, "Spina Bifida");
        u.Click(1031);
    });
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1000); });
    EXPECT_EQ(runProgram(), 0);
    EXPECT_EQ(boxTitles(),
              (std::vector<std::string>{"No first name", "No last name", "No gender", "No age", "No diagnosis"}));
    auto boxes = h->Boxes();
    EXPECT_EQ(boxes[0].text, "Please enter a first name.");
    EXPECT_EQ(boxes[2].text, "Please choose a gender.");
    EXPECT_EQ(boxes[4].text, "Please choose a diagnosis.");
    // The file lists its keys in alphabetical order, whatever the order of the fields in the
    // dialog. The optional ones are written too, with nothing after the equals sign, so a record
    // has all ten keys.
    EXPECT_EQ(readFile(users + "anna/data_registration_anna.txt"),
              "age=12\n"
              "diagnosis=Spina Bifida\n"
              "first-name=Anna\n"
              "gender=Female\n"
              "grade=\n"
              "last-name=Lee\n"
              "teacher-email=\n"
              "teacher-first-name=\n"
              "teacher-last-name=\n"
              "teacher-phone=\n");
}

TEST_F(Registration, EditingLoadsTheRecordAndCancelChangesNothing) {
    makeUser("anna");
    const std::string record = users + "anna/data_registration_anna.txt";
    writeFile(record,
              "first-name=Anna\nlast-name=Lee\ngender=Female\nage=12\ngrade=6\ndiagnosis=CP\n"
              "teacher-first-name=Tom\nteacher-last-name=Ode\nteacher-email=t@example.org\nteacher-phone=555\n"
              "extra=kept only until saved\n");
    std::map<int, std::string> shown;
    std::vector<std::string> diagnoses;
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1004); });
    // The first opening reads every control and then cancels with a changed first name. That
    // "Anna" is still in the file after the second opening saves it shows that the change was
    // dropped and the record loaded afresh.
    user().When("registration", [&](nDialogUser& u) {
        nDialog& d = u.Dialog();
        for (int id : {1033, 1034, 1037, 1038, 1039, 1040, 1041, 1042}) shown[id] = d.GetText(id);
        shown[1035] = d.ListSelectedText(1035);
        shown[1036] = d.ListSelectedText(1036);
        for (int i = 0; i < d.ListCount(1036); ++i) diagnoses.push_back(d.ListText(1036, i));
        u.Type(1033, "Changed");
        u.Click(1030);  // Cancel
    });
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1004); });
    user().When("registration", [](nDialogUser& u) {
        // Clearing an optional field is allowed and must reach the file: the old grade 6 has to
        // become empty and not survive as the earlier value.
        u.Type(1038, "");
        u.Click(1031);  // OK
    });
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1000); });
    // Taken before the program runs, so that the last check can show that OK really wrote the
    // record anew.
    const std::string before = readFile(record);
    EXPECT_EQ(runProgram(), 0);
    EXPECT_EQ(shown, (std::map<int, std::string>{{1033, "Anna"}, {1034, "Lee"}, {1035, "Female"}, {1036, "CP"},
                                                 {1037, "12"}, {1038, "6"}, {1039, "Tom"}, {1040, "Ode"},
                                                 {1041, "t@example.org"}, {1042, "555"}}));
    EXPECT_EQ(diagnoses, (std::vector<std::string>{"None", "CP", "Spastic", "Athetoid", "Ataxic", "Mixed",
                                                   "Spina Bifida", "Arthrogryposis", "Hemiplegic", "Quadriplegic",
                                                   "Other"}));
    // Saved with exactly the ten keys: the unknown one is gone, grade empty.
    EXPECT_EQ(readFile(record),
              "age=12\ndiagnosis=CP\nfirst-name=Anna\ngender=Female\ngrade=\nlast-name=Lee\n"
              "teacher-email=t@example.org\nteacher-first-name=Tom\nteacher-last-name=Ode\nteacher-phone=555\n");
    EXPECT_NE(before, readFile(record));
}

// ---- global settings ------------------------------------------------------------------

using Settings = ConfigTest;

// A global settings file that holds the upload password is the owner's
// alone once the program has written it, however it was made; one without
// a password keeps its mode.
TEST_F(Settings, AFileHoldingTheUploadPasswordIsTheOwnersAloneOnceWritten) {
    struct Case {
        const char* content;
        int modeAfter;
    };
    const Case cases[] = {
        {"ftp-password=s3cret-Pw\nftp-server=data.example.org\nserver-port=3152\n", 0600},
        {"ftp-server=data.example.org\nserver-port=3152\n", 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        writeFile(data + "/globalSettings", c.content);
        // The mode is set by hand, so the result does not hang on the umask or on how writeFile()
        // makes the file. Both cases start readable by everybody, and only the one with the
        // password may come out changed.
        ASSERT_EQ(chmod((data + "/globalSettings").c_str(), 0644), 0);
        user().When("rwconfig", [](nDialogUser& u) { u.Click(1010); });
        user().When("globalsettings", [](nDialogUser& u) {
            // A good ID keeps the ID box away and gives the program something new to write.
            u.Type(1021, "Q123456789");
            u.Click(1022);
        });
        user().When("rwconfig", [](nDialogUser& u) { u.Click(1000); });
        EXPECT_EQ(runProgram(), 0);
        // This makes the mode check mean something: the new ID proves that the file was written,
        // so 0644 in the second case is a mode kept through a write and not that of an untouched
        // file.
        EXPECT_NE(readFile(data + "/globalSettings").find("qen-data-id=Q123456789\n"), std::string::npos);
        EXPECT_EQ(modeOf(data + "/globalSettings"), c.modeAfter);
    }
}

TEST_F(Settings, OpeningShowsTheDefaultsAndOkWritesEveryControl) {
    std::map<int, std::string> shown;
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1010); });
    // No settings file exists here, so what the dialog shows first are the program's own defaults.
    // They are recorded before the first change is made.
    user().When("globalsettings", [&](nDialogUser& u) {
        nDialog& d = u.Dialog();
        for (int id : {1026, 1013, 1019, 1020, 1021}) shown[id] = d.GetText(id);
        for (int id : {1015, 1016, 1017}) shown[id] = d.ListSelectedText(id);
        for (int id : {1018, 1012, 1028, 1029}) shown[id] = d.IsChecked(id) ? "on" : "off";
        u.Type(1026, "sim.example.org");
        u.Type(1013, "40a00");  // digits only
        u.Select(1015, "800x600");
        u.Select(1016, "OpenGL");
        u.Select(1017, "16");
        // A click turns a check box over, so its result depends on the default recorded above:
        // full screen goes from on to off, while 1012 and 1029 go from off to on.
        u.Click(1018);          // full screen off
        u.Type(1019, "ny");     // upper case
        u.Type(1020, "Velq Lab");
        u.Type(1021, "q123456789");
        u.Click(1012);
        u.Click(1029);          // VOIP on (sound stays on)
        u.Click(1022);
    });
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1000); });
    EXPECT_EQ(runProgram(), 0);
    EXPECT_EQ(shown, (std::map<int, std::string>{{1026, "localhost"}, {1013, "3152"}, {1019, ""}, {1020, ""},
                                                 {1021, ""}, {1015, "1024x768"}, {1016, "Direct3D"}, {1017, "32"},
                                                 {1018, "on"}, {1012, "off"}, {1028, "on"}, {1029, "off"}}));
    EXPECT_TRUE(h->Boxes().empty());  // a good ID shows no box
    // The filters show in the result: "40a00" has become 4000 and "ny" NY. The keys "drive-mode"
    // and "user-name" belong to no control touched here and come out with their defaults, so the
    // file is complete even when it did not exist before.
    EXPECT_EQ(readFile(data + "/globalSettings"),
              "bits-per-pixel=16\n"
              "drive-mode=offline\n"
              "gfx-server-type=OpenGL\n"
              "organization=Velq Lab\n"
              "qen-data-id=Q123456789\n"
              "resolution=800x600\n"
              "server-name=sim.example.org\n"
              "server-port=4000\n"
              "sound-enabled=true\n"
              "state=NY\n"
              "use-fullscreen=false\n"
              "use-head-tracker=true\n"
              "user-name=guest\n"
              "voip-enabled=true\n");
}

TEST_F(Settings, TheIdRuleKeepsOnlyTenCharactersBeginningWithQ) {
    struct Case {
        const char* typed;
        const char* stored;
        bool box;
    };
    // The last case is cut while it is typed: the field keeps "q123456789", which is ten long and
    // passes once its first letter is upper case. "A123456789" has the right length but the wrong
    // letter, and "Q12345" the right letter but only six characters.
    const Case cases[] = {
        {"q123456789", "Q123456789", false}, {"QABCDEFGHI", "QABCDEFGHI", false},
        {"Q12345", "", true},                 {"", "", true},
        {"A123456789", "", true},             {"q1234567890123", "Q123456789", false},  // the field takes ten
    };
    for (const Case& c : cases) {
        h->ClearTranscript();
        user().When("rwconfig", [](nDialogUser& u) { u.Click(1010); });
        user().When("globalsettings", [&](nDialogUser& u) {
            u.Type(1021, c.typed);
            u.Click(1022);
        });
        user().When("rwconfig", [](nDialogUser& u) { u.Click(1000); });
        EXPECT_EQ(runProgram(), 0) << c.typed;
        // The file is read back through a fresh object, so the value comes from the disk. The file
        // lives on from case to case: "Q12345" follows a run that stored "QABCDEFGHI", so the
        // empty result shows that a bad ID clears the earlier one and does not leave it standing.
        GlobalSettings gs(data + "/globalSettings");
        gs.load();
        EXPECT_EQ(gs.getQenDataId(), c.stored) << c.typed;
        auto boxes = h->Boxes();
        // A bad ID is told but does not hold the dialog: no step clicks a second time, and the run
        // still ends. This differs from a bad port, which keeps the dialog open.
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u) << c.typed;
        if (c.box) {
            EXPECT_EQ(boxes[0].title, "QEN ID Number");
            EXPECT_EQ(boxes[0].icon, nBoxIcon::Information);
            EXPECT_EQ(boxes[0].text.rfind("If you are participating in the QEN Rollway project, an ID number\nis "
                                          "required to authenticate data collected during use.\n\n",
                                          0),
                      0u);
        }
    }
}

// A port the main program cannot connect to is refused where it is typed:
// a box, the dialog stays open and nothing is written until OK finds a
// good one.
TEST_F(Settings, APortThatIsNoPortIsRefusedWhereItIsTyped) {
    struct Case {
        const char* typed;
        const char* stored;  // null: refused
    };
    // Both ends of the range are tried together with their neighbours outside, 0 and 65536. The
    // long number does not fit into 64 bits, so it must be refused without wrapping into the
    // range. Zeros in front are dropped: "00080" is stored as "80".
    const Case cases[] = {
        {"", nullptr},   {"0", nullptr},    {"65536", nullptr}, {"99999999999999999999", nullptr},
        {"1", "1"},      {"65535", "65535"}, {"3152", "3152"},   {"00080", "80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("port \"") + c.typed + "\"");
        h->ClearTranscript();
        // Every case starts from the same file, so a refusal can be checked byte for byte and a
        // port stored by an earlier case cannot pass for this one.
        writeFile(data + "/globalSettings", "server-port=3152\n");
        bool openAfterOk = false;
        user().When("rwconfig", [](nDialogUser& u) { u.Click(1010); });
        user().When("globalsettings", [&](nDialogUser& u) {
            // With a good ID the ID box cannot appear, so any box that is shown comes from the
            // port.
            u.Type(1021, "Q123456789");
            u.Type(1013, c.typed);
            u.Click(1022);
            // The click has done its work when it returns, so the dialog can be asked at once
            // whether it ended. Cancel is clicked only if it is still open; otherwise a refused
            // case would leave the dialog waiting for another step.
            openAfterOk = !u.Dialog().IsEnded();
            if (openAfterOk) u.Click(1023);  // Cancel
        });
        user().When("rwconfig", [](nDialogUser& u) { u.Click(1000); });
        EXPECT_EQ(runProgram(), 0);
        auto boxes = h->Boxes();
        if (!c.stored) {
            EXPECT_TRUE(openAfterOk);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].title, "Port number");
            EXPECT_EQ(boxes[0].text, "Please enter the server's port number, a number from 1 to 65535.");
            EXPECT_EQ(boxes[0].dialog, "globalsettings");
            // Nothing at all was written: a save would have filled in the other keys with their
            // defaults, and the file would no longer be this single line.
            EXPECT_EQ(readFile(data + "/globalSettings"), "server-port=3152\n");
        } else {
            EXPECT_FALSE(openAfterOk);
            EXPECT_TRUE(boxes.empty());
            GlobalSettings gs(data + "/globalSettings");
            gs.load();
            EXPECT_EQ(gs.getServerPort(), c.stored);
        }
    }
}

TEST_F(Settings, SoundAndVoiceStayConsistent) {
    writeFile(data + "/globalSettings", "sound-enabled=false\nvoip-enabled=false\n");
    std::vector<std::string> states;
    // A capital letter means on and a small one off, the sound first and VOIP second, so a state
    // reads as one short word.
    auto record = [&](nDialog& d) {
        states.push_back(std::string(d.IsChecked(1028) ? "S" : "s") + (d.IsChecked(1029) ? "V" : "v"));
    };
    // The rule is that VOIP is never on without sound. It is kept from both sides: turning VOIP on
    // brings the sound along, and turning the sound off takes VOIP with it. Turning the sound on
    // again does not bring VOIP back.
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1010); });
    user().When("globalsettings", [&](nDialogUser& u) {
        record(u.Dialog());
        u.Click(1029);  // VOIP on: sound comes on too
        record(u.Dialog());
        u.Click(1028);  // sound off: VOIP goes off
        record(u.Dialog());
        u.Click(1028);  // sound on: VOIP stays off
        record(u.Dialog());
        u.Click(1023);  // Cancel: nothing written
    });
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1000); });
    EXPECT_EQ(runProgram(), 0);
    EXPECT_EQ(states, (std::vector<std::string>{"sv", "SV", "sv", "Sv"}));
    EXPECT_EQ(readFile(data + "/globalSettings"), "sound-enabled=false\nvoip-enabled=false\n");
}

TEST_F(Settings, ResetAsksThenDisablesCancelAndClosingWritesTheDefaults) {
    // Two of the keys, "gpg-recipient" and "password-key", have no control in the dialog and must
    // outlive the reset. The users' password files are scrambled with that key, so a lost key
    // would leave the stored passwords unreadable. The other three differ from the defaults, so
    // the reset can be seen on them.
    const std::string custom =
        "gpg-recipient=ABCD\npassword-key=9\nresolution=640x480\nserver-name=sim.example.org\nuse-fullscreen=false\n";
    writeFile(data + "/globalSettings", custom);
    // Each flag starts with the opposite of what is expected, so a step that never ran cannot
    // pass.
    bool cancelEnabledAfterNo = false, cancelEnabledAfterOk = true;
    std::string serverAfterReset;
    user().Answer(nBoxResult::Cancel, "Reset to Defaults?");
    user().Answer(nBoxResult::Ok, "Reset to Defaults?");
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1010); });
    user().When("globalsettings", [&](nDialogUser& u) {
        u.Click(1027);
        cancelEnabledAfterNo = u.Dialog().IsEnabled(1023);
        u.Click(1027);
        // After a confirmed reset there is no way back, so Cancel is disabled; after the declined
        // one it was still enabled.
        cancelEnabledAfterOk = u.Dialog().IsEnabled(1023);
        serverAfterReset = u.Dialog().GetText(1026);
        // Closing the window stands for Cancel in many dialogs. Here, with Cancel disabled, it has
        // to save, or the user would see the defaults in the dialog and keep the old values in the
        // file.
        u.Close();
    });
    user().When("rwconfig", [](nDialogUser& u) { u.Click(1000); });
    EXPECT_EQ(runProgram(), 0);
    EXPECT_TRUE(cancelEnabledAfterNo);
    EXPECT_FALSE(cancelEnabledAfterOk);
    EXPECT_EQ(serverAfterReset, "localhost");
    auto boxes = h->Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Are you sure you want to reset all values to their defaults?\n\nThis operation cannot be undone.");
    EXPECT_EQ(boxes[0].icon, nBoxIcon::Question);
    EXPECT_EQ(boxes[0].buttons, nBoxButtons::OkCancel);
    EXPECT_EQ(boxes[0].dialog, "");
    // Closed after the reset: the defaults are written, other keys stay
    // (the password key among them).
    EXPECT_EQ(readFile(data + "/globalSettings"),
              "bits-per-pixel=32\ndrive-mode=offline\ngfx-server-type=Direct3D\ngpg-recipient=ABCD\norganization=\n"
              "password-key=9\nqen-data-id=\nresolution=1024x768\nserver-name=localhost\nserver-port=3152\n"
              "sound-enabled=true\nstate=\nuse-fullscreen=true\nuse-head-tracker=false\nuser-name=guest\n"
              "voip-enabled=false\n");
}

TEST_F(Settings, ASettingsFileThatCannotBeReadIsReportedAndLeftAlone) {
    // A folder in the file's place cannot be read as a file whatever rights the test runs with,
    // while taking away the read permission would not stop a test run as root.
    ASSERT_EQ(mkdir((data + "/globalSettings").c_str(), 0700), 0);  // unreadable as a file
    user().When("rwconfig", [](nDialogUser& u) {
        // No step is queued for the settings dialog, as it ends before a user could touch it. The
        // main dialog takes the next click as if nothing had happened.
        u.Click(1010);  // the box, then the dialog ends at once
        u.Click(1000);
    });
    EXPECT_EQ(runProgram(), 0);
    auto boxes = h->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[0].text.rfind("There is a problem with the configuration file\n", 0), 0u);
    struct stat st;
    ASSERT_EQ(stat((data + "/globalSettings").c_str(), &st), 0);
    // The folder must still be there and still be a folder: had the program gone on to save its
    // defaults, it would have had to put a file in this place.
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// ---- the program in its own process -------------------------------------------------

TEST(ConfigProcess, StartedWithAddItAddsAUserWhereTheMainProgramLooks) {
    // The fixture is not used, because the program runs in a process of its own and gets its home,
    // script and transcript through the environment alone.
    rwtest::TempDir tmp;
    const std::string home = tmp.str() + "/home", start = home + "/apps/rollway";
    std::filesystem::create_directories(start);
    const std::string script = tmp.str() + "/script.txt", transcript = tmp.str() + "/transcript.txt";
    // One line stands for one action in one dialog, in the order they are to happen. The password
    // is in quotes because of its blanks. No line clicks 1003, so the script works only if "-add"
    // opens the add dialog.
    writeFile(script,
              "when adduser type 1005 anna\n"
              "when adduser type 1006 \"pass word 1\"\n"
              "when adduser click 1004\n"
              "when registration click 1030\n"
              "when rwconfig click 1000\n");
    // The empty entry runs with VELQ_DATA_DIR set to "", which counts as not set, so the users go
    // into the home. The other gives a full path beside it. Both rounds can add "anna", because
    // each has its own users directory.
    for (const char* velq : {"", "elsewhere"}) {
        const std::string dataDir = *velq ? tmp.str() + "/" + velq : home;
        std::filesystem::create_directories(dataDir);
        EXPECT_EQ(runProcess({RWCONFIG_PROGRAM, "-add"},
                             {{"HX_DIALOG", "headless"},
                              {"HX_HOME", home},
                              {"HX_DIALOG_SCRIPT", script},
                              {"HX_DIALOG_TRANSCRIPT", transcript},
                              {"VELQ_DATA_DIR", *velq ? dataDir : ""}},
                             start),
                  0)
            << readFile(transcript);
        EXPECT_EQ(readFile(dataDir + "/users/anna/colors"), scrambled("pass word 1", kDefaultPasswordKey));
        EXPECT_TRUE(rwtest::modeOf(dataDir + "/users/guest") == 0700);
        // A run in which all went as scripted writes nothing to the transcript. It is removed
        // afterwards so that the next run cannot be judged by an old one.
        EXPECT_EQ(readFile(transcript), "") << velq;
        unlink(transcript.c_str());
    }
    // Nobody to script it: it fails instead of waiting for ever.
    EXPECT_EQ(runProcess({RWCONFIG_PROGRAM}, {{"HX_DIALOG", "headless"}, {"HX_DIALOG_SCRIPT", ""},
                                              {"HX_HOME", home}, {"HX_DIALOG_TRANSCRIPT", transcript}},
                         start),
              1);
    // The exit code alone would not tell this failure from another, such as a home that cannot be
    // found, so the transcript must name it as well.
    EXPECT_NE(readFile(transcript).find("failure:"), std::string::npos);
}

}  // namespace
