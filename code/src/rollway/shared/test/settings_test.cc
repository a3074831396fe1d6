// Global settings and user settings: keys, defaults, the load rule and the
// password key.

#include <sys/stat.h>

#include "rollway/shared/globalsettings.h"
#include "rollway/shared/passwordfile.h"
#include "rollway/shared/usersettings.h"
#include "rwtest.h"

namespace {

using rwtest::LogCapture;
using rwtest::readFile;
using rwtest::TempDir;
using rwtest::writeFile;

// One "key=value" line for each of the fourteen keys, in byte order of the keys. The tests compare
// the whole text, so the order, the empty values and the last newline all count.
const char kAllDefaults[] =
    "bits-per-pixel=32\n"
    "drive-mode=offline\n"
    "gfx-server-type=Direct3D\n"
    "organization=\n"
    "qen-data-id=\n"
    "resolution=1024x768\n"
    "server-name=localhost\n"
    "server-port=3152\n"
    "sound-enabled=true\n"
    "state=\n"
    "use-fullscreen=true\n"
    "use-head-tracker=false\n"
    "user-name=guest\n"
    "voip-enabled=false\n";

// The inner block ends the life of the settings object before the file is read, because the
// defaults reach the disk when the object is destroyed and not when it is opened.
TEST(GlobalSettings, MissingFileGivesTheDefaultsWrittenWhenTheObjectGoes) {
    TempDir dir;
    const std::string file = dir.file("globalSettings");
    {
        LogCapture log;
        auto gs = openGlobalSettings(file);
        EXPECT_EQ(log.text(), "Unable to load global settings file: Unable to open file (" + file +
                                "): File does not exist\n");
        // The port is handed out as text, like the width and height in the next test, so it is
        // compared with a string.
        EXPECT_EQ(gs->getServerPort(), "3152");
        EXPECT_TRUE(gs->getUseFullscreen());
        EXPECT_FALSE(gs->getVoipEnabled());
        EXPECT_EQ(gs->getUserName(), "guest");
        EXPECT_EQ(gs->getFilename(), file);
    }
    EXPECT_EQ(readFile(file), kAllDefaults);
    // An unchanged object read from the file writes nothing.
    struct stat before, after;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    { auto gs = openGlobalSettings(file); }
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // The same inode shows that no new file took the old one's place. Comparing the texts could
    // not show this, as a second save of the same defaults would give equal bytes.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(GlobalSettings, TypedGettersReadTheTextsAsTheProgramsDo) {
    TempDir dir;
    struct Case {
        const char* resolution;
        const char* width;
        const char* height;
        const char* fullscreen;
        bool isFull;
    };
    // The resolution is split at its first "x": "640x480x2" gives 640 and "480x2", and a text
    // without any "x", such as "1280", serves as both width and height. Fullscreen is on for the
    // exact text "true" alone, so "True" and "TRUE" read as false.
    const Case cases[] = {
        {"1024x768", "1024", "768", "true", true},
        {"800x600", "800", "600", "True", false},
        {"1280", "1280", "1280", "TRUE", false},
        {"640x480x2", "640", "480x2", "", false},
    };
    for (const Case& c : cases) {
        GlobalSettings gs(dir.file("g"));
        gs.setResolution(c.resolution);
        gs.setValue("use-fullscreen", c.fullscreen);
        EXPECT_EQ(gs.getResolutionWidth(), c.width) << c.resolution;
        EXPECT_EQ(gs.getResolutionHeight(), c.height) << c.resolution;
        EXPECT_EQ(gs.getUseFullscreen(), c.isFull) << c.fullscreen;
        while (gs.isModified()) gs.save();
    }
    // This object is built directly and never loaded, so it holds no keys. openGlobalSettings
    // would have filled in the defaults, and the server name would read "localhost".
    GlobalSettings gs(dir.file("h"));
    EXPECT_EQ(gs.getServerName(), "");  // a missing key reads empty
    gs.setSoundEnabled(false);
    gs.setUseHeadTracker(true);
    EXPECT_EQ(gs.getValue("sound-enabled"), "false");
    EXPECT_EQ(gs.getValue("use-head-tracker"), "true");
}

TEST(GlobalSettings, ResetSetsTheFourteenKeysAndKeepsTheOthers) {
    TempDir dir;
    const std::string file = dir.file("globalSettings");
    // Three of the fourteen keys carry values that differ from their defaults, and the last two
    // keys are not among the fourteen.
    writeFile(file,
              "server-name=sim.example\nuse-fullscreen=false\nuser-name=anna\n"
              "gpg-recipient=ABCDEF\npassword-key=12\n");
    {
        auto gs = openGlobalSettings(file);
        // Shows that the file's value was really loaded; otherwise the "localhost" seen after
        // reset could have been there from the start.
        EXPECT_EQ(gs->getServerName(), "sim.example");
        gs->reset();
        EXPECT_EQ(gs->getServerName(), "localhost");
    }
    // Sixteen lines: the fourteen defaults, with gpg-recipient and password-key sorted in among
    // them and their values untouched.
    EXPECT_EQ(readFile(file),
              "bits-per-pixel=32\n"
              "drive-mode=offline\n"
              "gfx-server-type=Direct3D\n"
              "gpg-recipient=ABCDEF\n"
              "organization=\n"
              "password-key=12\n"
              "qen-data-id=\n"
              "resolution=1024x768\n"
              "server-name=localhost\n"
              "server-port=3152\n"
              "sound-enabled=true\n"
              "state=\n"
              "use-fullscreen=true\n"
              "use-head-tracker=false\n"
              "user-name=guest\n"
              "voip-enabled=false\n");
}

TEST(GlobalSettings, AFileThatCannotBeReadIsPassedOnAndNotReplaced) {
    TempDir dir;
    const std::string file = dir.file("globalSettings");
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);  // a folder in its place: reading fails
    try {
        // The call has to throw. If it returned, the next line would record the failure, since no
        // handler would run.
        openGlobalSettings(file);
        ADD_FAILURE() << "no exception";
    } catch (const FileException& e) {
        EXPECT_EQ(e.code, FileException::READ);
    }
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The folder is still a folder, so no defaults were written over something that exists but
    // could not be read.
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(GlobalSettings, PasswordKeyIsASettingWithTheBuiltInDefault) {
    TempDir dir;
    struct Case {
        const char* value;  // null: key absent
        bool ok;
        int key;
    };
    // An absent key and an empty value both give the built-in default. Otherwise the text must be
    // a plain decimal number from 0 to 255: 256, a sign, a hex prefix or a blank on either side is
    // an error and does not fall back to the default.
    const Case cases[] = {
        {nullptr, true, kDefaultPasswordKey}, {"", true, kDefaultPasswordKey}, {"0", true, 0},
        {"255", true, 255}, {"42", true, 42}, {"256", false, 0}, {"-1", false, 0},
        {"0x10", false, 0}, {" 5", false, 0}, {"5 ", false, 0}, {"key", false, 0},
    };
    for (const Case& c : cases) {
        const std::string file = dir.file("gs");
        // Each row starts without a file, so a row with an absent key cannot pick up the value an
        // earlier row wrote.
        unlink(file.c_str());
        if (c.value) writeFile(file, std::string("password-key=") + c.value + "\n");
        // No row expects 1, so a match below proves that the call stored a key.
        uint8_t key = 1;
        std::string error;
        EXPECT_EQ(readPasswordKey(file, key, &error), c.ok) << (c.value ? c.value : "(absent)");
        if (c.ok) {
            EXPECT_EQ(key, c.key) << (c.value ? c.value : "(absent)");
        } else {
            EXPECT_NE(error.find("password-key"), std::string::npos) << error;
        }
        // The same texts again through a settings object. With a null value there is no file to
        // load, and the object is asked while it has no such key.
        GlobalSettings gs(file);
        if (c.value) gs.load();
        uint8_t key2 = 1;
        // getPasswordKey has no error argument; its complaint goes to the log, so the capture must
        // be in place before the call.
        LogCapture log;
        EXPECT_EQ(gs.getPasswordKey(key2), c.ok);
        if (c.ok) {
            EXPECT_EQ(key2, c.key);
        } else {
            EXPECT_NE(log.text().find("password-key"), std::string::npos);
        }
    }
    // readPasswordKey never writes the file.
    const std::string missing = dir.file("none");
    uint8_t key = 0;
    // The error argument may be left out.
    EXPECT_TRUE(readPasswordKey(missing, key));
    EXPECT_EQ(key, kDefaultPasswordKey);
    EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

// ---- user settings -----------------------------------------------------------

TEST(UserSettings, MissingFileStartsWithTheNumericDefaults) {
    TempDir dir;
    const std::string users = dir.file("users");
    // The test makes the folders itself, as the settings file lies inside the user's own folder.
    ASSERT_EQ(mkdir(users.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((users + "/anna").c_str(), 0700), 0);
    {
        LogCapture log;
        auto us = openUserSettings(users, "anna");
        EXPECT_EQ(log.text(), "User settings file did not exist or couldn't open: Unable to open file (" + users +
                                "/anna/userSettings): File does not exist\n");
        EXPECT_EQ(us->getUser(), "anna");
        EXPECT_DOUBLE_EQ(us->getSpeedScale(), 1.0);
        EXPECT_DOUBLE_EQ(us->getAxisOffset(), -0.75);
        EXPECT_EQ(us->getGender(), "");
    }
    // Just the two numeric settings get defaults, written with six decimals. Gender was read as
    // empty above, and that reading adds no line to the file.
    EXPECT_EQ(readFile(users + "/anna/userSettings"), "axis-offset=-0.750000\nspeed-scale=1.000000\n");
}

TEST(UserSettings, StoredValuesStayAndEmptyNumbersGetTheirDefaults) {
    TempDir dir;
    const std::string users = dir.str();
    ASSERT_EQ(mkdir((users + "/guest").c_str(), 0700), 0);
    // The keys are out of order and "axis-offset" is present but empty, which counts as not set.
    // "world" is not touched by the test and has to survive the save.
    writeFile(users + "/guest/userSettings", "gender=female\nspeed-scale=0.7\naxis-offset=\nworld=Yard\n");
    {
        // The guest typed in another case uses the folder "guest".
        auto us = openUserSettings(users, "GUEST");
        // getUser keeps the spelling that was passed in, although the folder found is "guest".
        EXPECT_EQ(us->getUser(), "GUEST");
        EXPECT_EQ(us->getGender(), "female");
        EXPECT_DOUBLE_EQ(us->getSpeedScale(), 0.7);
        EXPECT_DOUBLE_EQ(us->getAxisOffset(), -0.75);
        us->setVehicleColor("Blue");
        us->setSpeedScale(1.2);
    }
    // The keys come out sorted, with the default for the empty offset, the changed speed, the new
    // colour and the untouched values together.
    EXPECT_EQ(readFile(users + "/guest/userSettings"),
              "axis-offset=-0.750000\ngender=female\nspeed-scale=1.200000\nvehicle-color=Blue\nworld=Yard\n");

    // A user name that cannot be a folder reads and writes nothing.
    for (const char* bad : {"../guest", "a/b", "..", ""}) {
        try {
            openUserSettings(users, bad);
            ADD_FAILURE() << bad;
        } catch (const FileException& e) {
            EXPECT_EQ(e.code, FileException::READ) << bad;
        }
    }
}

TEST(UserSettings, NumbersUseTheCLocaleAndReadLikeAtof) {
    struct Case {
        const char* text;
        double value;
    };
    // As with atof, leading blanks and a sign are accepted, reading stops at the first character
    // that does not fit ("0.7xyz" gives 0.7), and a text without a number gives 0 and no error.
    const Case cases[] = {{"1.5", 1.5}, {" -0.25", -0.25}, {"+2", 2.0}, {"0.7xyz", 0.7},
                          {"abc", 0.0}, {"", 0.0},       {"1e-1", 0.1}, {"-", 0.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(UserSettings::toNumber(c.text), c.value) << c.text;
    EXPECT_EQ(UserSettings::formatNumber(0.7), "0.700000");
    EXPECT_EQ(UserSettings::formatNumber(-0.75), "-0.750000");
    // Printing negative zero with "%f" would give "-0.000000"; the sign has to be dropped.
    EXPECT_EQ(UserSettings::formatNumber(-0.0), "0.000000");
    EXPECT_EQ(UserSettings::formatNumber(1.0), "1.000000");
}

}  // namespace
