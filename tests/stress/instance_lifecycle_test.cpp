// Many instances of the library at once, opened and closed in varying order
// and processed interleaved, as a host with many tracks (or a validator) does.
// Instances share nothing: each one renders exactly what it renders alone.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "tests/stress/stress_support.h"

using namespace stress;

namespace {

constexpr double kRate = 44100.0;
constexpr int kPrograms = 7;

struct Track {
    std::unique_ptr<Instance> plugin;
    int32 program = 0;
    size_t position = 0;  // frames rendered so far
    Stereo out;
};

std::unique_ptr<Instance> openWithProgram(int32 program) {
    auto plugin = std::make_unique<Instance>();
    plugin->start(kRate, 512);
    plugin->dispatch(effSetProgram, 0, program);
    return plugin;
}

}  // namespace

TEST(InstanceLifecycle, InterleavedInstancesRenderExactlyAsAlone) {
    const Stereo in = programme(12000, 21);
    std::vector<Stereo> alone;
    for (int32 program = 0; program < kPrograms; ++program) {
        auto plugin = openWithProgram(program);
        alone.push_back(render(*plugin, in, fixedBlocks(512)));
    }

    Random random(99);
    std::vector<Track> tracks;
    size_t mostOpen = 0;
    int completed = 0, abandoned = 0;
    for (int step = 0; step < 3000 && completed < 24; ++step) {
        const int action = random.between(0, 9);
        if (tracks.size() < 2 || (action == 0 && tracks.size() < 16)) {
            Track track;
            track.program = random.between(0, kPrograms - 1);
            track.plugin = openWithProgram(track.program);
            track.out = Stereo(in.frames());
            // Open at a random place among the others, so the closing order varies too.
            tracks.insert(tracks.begin() + random.between(0, static_cast<int32_t>(tracks.size())), std::move(track));
            mostOpen = std::max(mostOpen, tracks.size());
        } else if (action == 1 && tracks.size() > 4) {
            // Close one part-way through its render.
            tracks.erase(tracks.begin() + random.between(0, static_cast<int32_t>(tracks.size()) - 1));
            ++abandoned;
        } else {
            const auto index = static_cast<size_t>(random.between(0, static_cast<int32_t>(tracks.size()) - 1));
            Track& track = tracks[index];
            const auto count = static_cast<int32>(
                std::min<size_t>(static_cast<size_t>(random.between(1, 2048)), in.frames() - track.position));
            float* inputs[2] = {const_cast<float*>(in.left.data() + track.position),
                                const_cast<float*>(in.right.data() + track.position)};
            float* outputs[2] = {track.out.left.data() + track.position, track.out.right.data() + track.position};
            track.plugin->process(inputs, outputs, count);
            track.position += static_cast<size_t>(count);
            if (track.position == in.frames()) {
                EXPECT_EQ(track.out, alone[static_cast<size_t>(track.program)])
                    << "program " << track.program << ", instance " << completed;
                ++completed;
                tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(index));
            }
        }
    }
    EXPECT_GE(completed, 24);
    EXPECT_GT(abandoned, 0);
    EXPECT_GE(mostOpen, 8u) << "too few instances were open at once";
    tracks.clear();  // the rest close in their list order
}

// Open, use and close in quick succession, as validators do: each cycle
// prepares, renders, saves and restores state and closes again.
TEST(InstanceLifecycle, RepeatedOpenUseCloseCycles) {
    const Stereo in = programme(700, 4);
    Random random(8);
    Stereo first;
    for (int cycle = 0; cycle < 150; ++cycle) {
        Instance plugin;
        plugin.start(cycle % 2 == 0 ? 44100.0 : 48000.0, random.between(1, 4096));
        const std::vector<uint8_t> chunk = plugin.chunk();
        ASSERT_EQ(chunk.size(), 104u);
        ASSERT_EQ(plugin.setChunk(chunk), 1);
        const Stereo out = render(plugin, in, fixedBlocks(random.between(1, 700)));
        ASSERT_TRUE(finiteWithin(out, kOutputLimit)) << "cycle " << cycle;
        if (cycle == 0) first = out;
        // Every instance at 44100 Hz starts from the same state, whatever came before.
        if (cycle % 2 == 0) {
            ASSERT_EQ(out, first) << "cycle " << cycle;
        }
    }
}

// Hosts scanning their plug-in folders load and unload a library again and
// again. Each unload must return everything the library took: whatever it
// keeps for itself while loaded, it gives back when unloaded. (In the
// AddressSanitizer build LeakSanitizer reports what stays behind instead.)
TEST(InstanceLifecycle, LoadingAndUnloadingTheLibraryLeavesNothingBehind) {
    // A copy of its own, so these loads are not the one the other tests share.
    char path[] = "/tmp/brevolt-unload-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::filesystem::copy_file(pluginPath(), path, std::filesystem::copy_options::overwrite_existing);

    const auto loadUseUnload = [&path] {
        void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry = reinterpret_cast<PluginMainProc>(dlsym(library, "VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        AEffect* effect = entry(hostCallback);
        ASSERT_NE(effect, nullptr);
        float left[64] = {}, right[64] = {};
        float* io[2] = {left, right};
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 8000.0f);
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        effect->processReplacing(effect, io, io, 64);
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        ASSERT_EQ(dlclose(library), 0);
    };
    loadUseUnload();  // the loader's own first-time allocations
    const long long before = heapInUse();
    constexpr int kCycles = 40;
    for (int cycle = 0; cycle < kCycles; ++cycle) loadUseUnload();
    const long long growth = heapInUse() - before;
    std::filesystem::remove(path);
    if (kHeapIsMeasured) {
        EXPECT_LT(growth, 4096LL * kCycles) << "bytes left behind by " << kCycles << " load-unload cycles";
    }
}
