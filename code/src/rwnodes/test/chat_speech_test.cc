// The chat's spoken lines through the real speech server: a synthesizer
// that writes down its texts hears the other users' lines and the notices
// in order, each as the plain text it is (no markup is read from it).

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "guitest.h"
#include "hxaudio/hxspeechserver.h"
#include "rwnodes/rwchat.h"
#include "speech/nspeech.h"

namespace {

struct Heard {
    std::mutex mutex;
    std::vector<std::string> texts;
};

class RecordingSynth : public nSpeechSynth {
public:
    explicit RecordingSynth(Heard* h) : heard(h) {}
    int GetSampleRate() const override { return 22050; }
    bool Synthesize(const std::string& text, const PieceSink& sink) override {
        std::lock_guard<std::mutex> l(heard->mutex);
        heard->texts.push_back(text);
        const int16_t silence[10] = {};
        sink(silence, 10);
        return true;
    }
    Heard* heard;
};

TEST_F(GuiTest, TheChatSpeaksOtherUsersLinesAndNoticesThroughTheSpeechServer) {
    auto* speech = static_cast<hxSpeechServer*>(kernel->New("hxspeechserver", "/sys/servers/speech", "nroot"));
    Heard heard;
    speech->setSynth(std::make_unique<RecordingSynth>(&heard));
    kernel->New("rwchat", "/sys/servers/chat", "nroot");
    run("/sys/servers/chat.userjoin anna {}");
    run("/sys/servers/chat.newtextchat 7 {<speak><audio src=\"x.wav\"/>hi</speak> & [y]}");
    run("/sys/servers/chat.sysmessage {<pitch absmiddle=\"10\"/>Bye}");
    ASSERT_TRUE(speech->waitSpoken(5000));
    std::lock_guard<std::mutex> l(heard.mutex);
    EXPECT_EQ(heard.texts, (std::vector<std::string>{"User, anna, has joined the world.", "Unknown guest said:",
                                                     "<speak><audio src=\"x.wav\"/>hi</speak> & [y]",
                                                     "<pitch absmiddle=\"10\"/>Bye"}));
}

}  // namespace
