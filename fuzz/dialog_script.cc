// The headless dialog backend's script (HX_DIALOG_SCRIPT): steps and
// answers of the scripted user, one per line.
//
// Input: the text of a script.
// Property beside "no crash, no leak, no undefined behaviour": a script
// that is refused leaves the user without steps or answers.

#include <cstdint>
#include <string>

#include "dialog/nheadlessdialog.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    nScriptedUser user;
    std::string error;
    if (!nParseDialogScript(text, user, &error)) {
        HXFUZZ_CHECK(!error.empty(), "a refused script without a reason");
        HXFUZZ_CHECK(user.StepsLeft() == 0 && user.AnswersLeft() == 0, "a refused script left steps behind");
    }
    return 0;
}
