#ifndef RW_CONFIG_H
#define RW_CONFIG_H
// The session set-up of Rollway's main program: what the set-up dialog
// lists and computes.  The dialog itself, the world start and the end of a
// session are members of Rollway (launcher.h), implemented in config.cc.
//
// Worlds are the folders of "worlds:" (without "CVS" and
// "Performance_Test", any case), sorted by the first integer of their file
// "difficulty" (1 when it is missing or holds none) and then by name, byte
// order.  Avatars are the folders of "avatars:" (without "ghost", "CVS"
// and "icons", any case), at most 100.
//
// The wheelchair adjustment: the speed slider runs 0..70 for a speed scale
// of 0.5..1.2 (position × 0.01 + 0.5), the axis slider 0..200 for an axis
// offset of -1.0..+1.0 feet (position × 0.01 − 1.0).  A stored value opens
// at the nearest position, so the value read back is the value stored.

#include <string>
#include <vector>

struct nDlgTemplate;

namespace rollway {

// The program's dialog tables by name ("login", "startup", "rename",
// "setup", "adjust", "progress"); null for another name.  For tests that
// open a dialog on its own.
const nDlgTemplate* dialogTemplate(const std::string& name);
const nDlgTemplate* setupDialogTemplate(const std::string& name);  // the last three

struct WorldRecord {
    int difficulty;
    std::string name;
    bool operator==(const WorldRecord&) const = default;
};

// Inserts a record before the first record that is greater (difficulty,
// then name in byte order).
void insertWorld(std::vector<WorldRecord>& list, const WorldRecord& record);
// The first integer of a world's "difficulty" file; 1 when the file cannot
// be opened or holds no integer.
int readDifficulty(const std::string& path);
bool isExcludedWorld(const std::string& name);
bool isExcludedAvatar(const std::string& name);
constexpr size_t kMaxAvatars = 100;

// 1 "Very easy" .. 5 "Very difficult", anything else "Unknown".
const char* difficultyName(int difficulty);

// The chair colours in list order.
extern const char* const kColours[6];

// Speed slider.
constexpr int kSpeedMin = 0, kSpeedMax = 70, kSpeedPage = 10, kSpeedStep = 10;
// Axis slider.
constexpr int kAxisMin = 0, kAxisMax = 200, kAxisPage = 25, kAxisStep = 25;

int speedToPosition(double speedScale);
double positionToSpeed(int position);
int axisToPosition(double axisOffset);
double positionToAxis(int position);
// Snaps a dragged position to the nearest multiple of the slider's step:
// speed rounds a remainder of 5 or more up, axis one of 12 or more.
int snapSpeed(int position);
int snapAxis(int position);
// "Adjust Speed Scale: 100%", "Adjust Axis Location: -0.75 ft."
std::string speedLabel(double speedScale);
std::string axisLabel(double axisOffset);

// Total driving time as "hh:mm:ss" (3725 -> "01:02:05").
std::string sessionTimeText(int seconds);

}  // namespace rollway

#endif
