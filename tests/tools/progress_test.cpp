// The progress line of long renders, on a clock the test moves: nothing
// before the delay, then one line redrawn in place a few times a second,
// wiped at the end.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tools/vsthost/progress.h"

namespace {

using vsthost::ProgressLine;

struct FakeClock {
    double now = 100.0;
    ProgressLine::Clock clock() {
        return [this] { return now; };
    }
};

constexpr double kRate = 48000.0;
constexpr int64_t kMinute = 60 * 48000;

TEST(Progress, StaysSilentUntilTheRenderHasRunForTheDelay) {
    FakeClock time;
    std::ostringstream err;
    ProgressLine line(err, 2.0, time.clock());
    for (double t : {0.0, 0.5, 1.999}) {
        time.now = 100.0 + t;
        line.update(kMinute / 10, kMinute, 0, kRate);
    }
    line.finish();
    EXPECT_EQ(err.str(), "");
    EXPECT_FALSE(line.shown());
}

TEST(Progress, DrawsInPlaceAtMostFourTimesASecondAndWipesItself) {
    FakeClock time;
    std::ostringstream err;
    ProgressLine line(err, 2.0, time.clock());
    const std::string longest = "vsthost: rendering 3:00.0 of 3:00.0 (100 %), echo tail 0:04.1";
    const std::string shorter = "vsthost: rendering 10:00.0";
    struct Step {
        double t;
        int64_t done, total, tail;
        std::string drawn;  // empty: no redraw
    };
    const Step steps[] = {
        {2.0, kMinute / 2, 3 * kMinute, 0, "\rvsthost: rendering 0:30.0 of 3:00.0 (16 %)"},
        {2.1, kMinute, 3 * kMinute, 0, ""},  // too soon after the last one
        {2.25, 3 * kMinute / 2, 3 * kMinute, 0, "\rvsthost: rendering 1:30.0 of 3:00.0 (50 %)"},
        {3.0, 3 * kMinute, 3 * kMinute, 4 * 48000 + 4800, "\r" + longest},
        // A shorter line (a length not known) covers what is left of the longer one.
        {4.0, 10 * kMinute + 1, 0, 0, "\r" + shorter + std::string(longest.size() - shorter.size(), ' ')},
    };
    size_t seen = 0;
    for (const Step& step : steps) {
        time.now = 100.0 + step.t;
        line.update(step.done, step.total, step.tail, kRate);
        const std::string added = err.str().substr(seen);
        seen = err.str().size();
        EXPECT_EQ(added, step.drawn) << "at " << step.t << " s";
    }
    EXPECT_TRUE(line.shown());
    line.finish();
    const std::string wipe = err.str().substr(seen);
    std::string blank(longest.size() + 2, ' ');  // (built so: GCC 12 warns falsely on "\r" + string)
    blank.front() = blank.back() = '\r';
    EXPECT_EQ(wipe, blank);
    EXPECT_FALSE(line.shown());
}

TEST(Progress, MinutesAndSeconds) {
    const struct {
        int64_t frames;
        double rate;
        const char* text;
    } cases[] = {
        {0, 44100.0, "0:00.0"},          {44099, 44100.0, "0:00.9"},
        {44100, 44100.0, "0:01.0"},      {59 * 44100 + 44099, 44100.0, "0:59.9"},
        {60 * 44100, 44100.0, "1:00.0"}, {125 * 48000 * 60, 48000.0, "125:00.0"},
        {1000, 0.0, "0:00.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(vsthost::minutesAndSeconds(c.frames, c.rate), c.text) << c.frames;
}

}  // namespace
