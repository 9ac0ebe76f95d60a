// What the benchmarks measure, shared by brevolt_bench (timings, x86-64) and
// brevolt_count (instruction counts, every target): the test signal, the
// cases (Brevolt's settings, ZamDelay, any LV2 plug-in, a plain reference
// echo, the block frame alone) and the host's side of a run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/vst_loader.h"

namespace bench {

constexpr double kSampleRate = 48000.0;
constexpr int32 kSignalFrames = 48000;  // one second of input, read round and round

// Anything that renders a stereo block: the thing under measurement.
class Subject {
public:
    virtual ~Subject() = default;
    virtual void render(float** inputs, float** outputs, int32 frames) = 0;
};

enum class Case { Default, Heavy, Dusty, Changed, Automated, Moving, ZamDelay, Lv2, Reference, Frame };

struct CaseInfo {
    Case id;
    const char* name;     // benchmark and command-line name
    const char* caption;  // table row
};
inline constexpr CaseInfo kCases[] = {
    {Case::Default, "default", "Brevolt, default program"},
    {Case::Heavy, "heavy", "Brevolt, Age/Wobble/Duck 100 %, Feedback 110 %"},
    {Case::Dusty, "dusty", "Brevolt, \"Dusty Dub\""},
    {Case::Changed, "changed", "Brevolt, default program, Time 1/4 -> 1/8 after switch-on"},
    {Case::Automated, "automated", "Brevolt, default program, Mix written every block"},
    {Case::Moving, "moving", "Brevolt, default program, Time, Feedback, Mix, Volume written every block"},
    {Case::ZamDelay, "zamdelay", "ZamDelay (zam-plugins), defaults"},
    {Case::Lv2, "lv2", "the LV2 plug-in LV2_BINARY, LV2_URI, LV2_PORTS name"},
    {Case::Reference, "reference", "plain reference echo"},
    {Case::Frame, "frame", "block frame only (empty effect)"},
};

// A started subject for a case at 48 kHz (Brevolt from BREVOLT_PLUGIN or
// `brevoltPath`, ZamDelay from ZAMDELAY_PLUGIN or Debian's path; the LV2 case
// loads the library LV2_BINARY, instantiates the plug-in LV2_URI and connects
// its ports as LV2_PORTS lists them, see lv2_loader.h), or null with the
// reason in `why`. The VST 2.4 host's tempo is HOST_TEMPO when set (beats per
// minute), else 120.
//
// Brevolt's cases beyond its settings: "changed" switches Time from 1/4 to
// 1/8 once, after the switch-on, so the echo time glides to its new length
// and stays there; "automated" writes Mix before every block, a triangle
// between 40 and 50 % over two seconds, so the mix glide never rests;
// "moving" writes Time, Feedback, Mix and Volume before every block (Time
// between 1/4 and 1/8 every second, the others triangles over two seconds),
// so all four glides move at every frame: the heaviest block a host can ask
// for. The writes go through setParameter and count as the plug-in's work;
// their values are worked out before the run.
std::unique_ptr<Subject> makeSubject(Case id, int32 blockSize, const std::string& brevoltPath, std::string& why);

// The host's side of a run: input copied from the test signal block by block
// (as a host hands fresh buffers), separate output buffers.
class Driver {
public:
    Driver(Subject& subject, int32 blockSize);
    // One block. With `render` false it does all of the host's part but the
    // subject's render call, which is what a count of the subject subtracts.
    void block(bool render = true);
    int32 blockSize() const { return blockSize_; }

private:
    Subject& subject_;
    int32 blockSize_;
    int32 position_ = 0;
    std::vector<float> inL_, inR_, outL_, outR_;
};

}  // namespace bench
