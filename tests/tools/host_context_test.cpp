// The host callback's answers and the time information it keeps per block.
#include <gtest/gtest.h>

#include <cstring>

#include "tools/vsthost/host_context.h"

using namespace vsthost;
using namespace vorn::vst;

namespace {

// No effect and no context are passed, so the callback has to find the current HostContext by
// itself; constructing one is what makes it current.
intptr ask(int32 opcode, void* ptr = nullptr) { return HostContext::callback(nullptr, opcode, 0, 0, ptr, 0.0f); }

TEST(HostContext, AnswersWhatPluginsCommonlyAsk) {
    // Before any context exists a plug-in can still learn the version.
    EXPECT_EQ(ask(audioMasterVersion), 2400);
    // With no context there is no rate to report, and the answer is 0.
    EXPECT_EQ(ask(audioMasterGetSampleRate), 0);

    HostContext host(48000.0, 256, Transport{});
    EXPECT_EQ(ask(audioMasterVersion), 2400);
    EXPECT_EQ(ask(audioMasterGetSampleRate), 48000);
    EXPECT_EQ(ask(audioMasterGetBlockSize), 256);
    // The answer is the address of the context's own record, so a plug-in reads it in place and it
    // must not be used after the context is gone.
    EXPECT_EQ(ask(audioMasterGetTime), reinterpret_cast<intptr>(&host.timeInfo()));
    // Only the opcode counts as a request; the direct call to timeInfo() above does not.
    EXPECT_EQ(host.timeRequests(), 1);
    char text[64] = {};
    EXPECT_EQ(ask(audioMasterGetProductString, text), 1);
    EXPECT_STREQ(text, "vsthost");
    // A writable array, because a string literal does not convert to the `void*` that ask takes.
    char canDo[] = "sendVstTimeInfo";
    EXPECT_EQ(ask(audioMasterCanDo, canDo), 1);
    char cannot[] = "sizeWindow";
    EXPECT_EQ(ask(audioMasterCanDo, cannot), 0);
    for (int32 other : std::initializer_list<int32>{audioMasterAutomate, audioMasterIdle, audioMasterProcessEvents,
                                                    audioMasterCurrentId, audioMasterUpdateDisplay,
                                                    audioMasterBeginEdit, audioMasterEndEdit, 99})
        EXPECT_EQ(ask(other), 0) << "opcode " << other;
}

// Positions are in quarter notes: start + frames / rate * tempo / 60. A bar lasts numerator * 4 /
// denominator quarters, and its start is the position rounded down to a whole bar. For 6/8 at 90
// BPM, 132300 frames are 3 s or 4.5 quarters; bars last 3, so the current one starts at 3.
TEST(HostContext, TimeInformationFollowsTheBlocks) {
    struct Case {
        Transport transport;
        int64_t frames;
        double ppq, barStart;
        bool playing;
    };
    const auto transport = [](double tempo, int32_t num, int32_t den, bool playing, double start) {
        Transport t;
        t.tempo = tempo;
        t.timeSigNumerator = num;
        t.timeSigDenominator = den;
        t.playing = playing;
        t.startPpq = start;
        return t;
    };
    const std::vector<Case> cases{
        {transport(120, 4, 4, true, 0), 0, 0.0, 0.0, true},
        {transport(120, 4, 4, true, 0), 88200, 4.0, 4.0, true},    // two seconds: bar 2
        {transport(90, 3, 4, true, 1), 44100, 2.5, 0.0, true},     // 1.5 quarters later, in the first bar
        {transport(90, 6, 8, true, 0), 132300, 4.5, 3.0, true},    // 6/8: bars of 3 quarters
        {transport(100, 4, 4, false, 7), 44100, 7.0, 4.0, false},  // stopped: stays put
    };
    for (const Case& c : cases) {
        HostContext host(44100.0, 512, c.transport);
        host.beginBlock(0);
        // The changed flag belongs to the first call, not to frame 0: the first case begins a
        // block at 0 twice, and the exact flag comparison below requires the flag to be gone the
        // second time.
        EXPECT_TRUE(host.timeInfo().flags & kVstTransportChanged) << "the first block";
        host.beginBlock(c.frames);
        const VstTimeInfo& t = host.timeInfo();
        // The sample position counts from the start of the render and ignores startPpq: the third
        // case starts at quarter 1 and still expects 44100 here.
        EXPECT_DOUBLE_EQ(t.samplePos, c.playing ? static_cast<double>(c.frames) : 0.0);
        EXPECT_DOUBLE_EQ(t.sampleRate, 44100.0);
        EXPECT_DOUBLE_EQ(t.ppqPos, c.ppq) << c.frames;
        EXPECT_DOUBLE_EQ(t.barStartPos, c.barStart) << c.frames;
        EXPECT_DOUBLE_EQ(t.tempo, c.transport.tempo);
        EXPECT_EQ(t.timeSigNumerator, c.transport.timeSigNumerator);
        EXPECT_EQ(t.timeSigDenominator, c.transport.timeSigDenominator);
        EXPECT_EQ(t.flags, kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid |
                               (c.playing ? kVstTransportPlaying : 0));
    }
}

}  // namespace
