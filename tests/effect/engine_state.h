// A snapshot of everything the engine holds between blocks: its delay line
// and every member of its set-up and running state, listed once, here. Tests
// compare two snapshots bit for bit and are told which members differ; a
// member added to the engine is added to this one list, and every comparison
// takes it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "effect/brevolt.h"

namespace echotest {

// Set-up (what preparing and a block's set-up work out) or running state
// (what the frames move).
enum class Part { setUp, running };

// Calls visit(name, part, value) for each of the engine's members (value:
// float, int32_t or uint32_t), oscillators, filters and glides member by
// member. The delay line itself is not among them.
template <class Visit>
void forEachEngineMember(const Brevolt& fx, Visit&& visit) {
    constexpr Part setUp = Part::setUp, running = Part::running;
    visit("delayLine.mask", setUp, fx.delayLine.mask);
    visit("delayLine.maxDelaySamples", setUp, fx.delayLine.maxDelaySamples);
    visit("delayLine.writeIndex", running, fx.delayLine.writeIndex);
    const std::pair<const char*, const OnePole*> filters[] = {{"tone.lowpassL", &fx.tone.lowpassL},
                                                              {"tone.lowpassR", &fx.tone.lowpassR},
                                                              {"tone.highpassL", &fx.tone.highpassL},
                                                              {"tone.highpassR", &fx.tone.highpassR}};
    for (const auto& [name, filter] : filters) {
        visit(std::string(name) + ".coeff", setUp, filter->coeff);
        visit(std::string(name) + ".state", running, filter->state);
    }
    const std::pair<const char*, const ModulationOscillator*> oscillators[] = {{"wobble.wow", &fx.wobble.wow},
                                                                               {"wobble.flutter", &fx.wobble.flutter}};
    for (const auto& [name, osc] : oscillators) {
        const std::string prefix = std::string(name) + ".";
        visit(prefix + "shape", setUp, osc->shape);
        visit(prefix + "sampleRate", setUp, osc->sampleRate);
        visit(prefix + "rate", setUp, osc->rate);
        visit(prefix + "increment", setUp, osc->increment);
        visit(prefix + "phase", running, osc->phase);
        visit(prefix + "heldValue", running, osc->heldValue);
        visit(prefix + "randomState", running, osc->randomState);
    }
    const std::pair<const char*, const Smoother*> smoothers[] = {{"glides.delay", &fx.glides.delay},
                                                                 {"glides.mix", &fx.glides.mix},
                                                                 {"glides.feedback", &fx.glides.feedback},
                                                                 {"glides.gain", &fx.glides.gain}};
    for (const auto& [name, smoother] : smoothers) {
        visit(std::string(name) + ".current", running, smoother->current);
        visit(std::string(name) + ".target", setUp, smoother->target);
        visit(std::string(name) + ".coeff", setUp, smoother->coeff);
    }
    visit("ducker.attack", setUp, fx.ducker.attack);
    visit("ducker.release", setUp, fx.ducker.release);
    visit("ducker.envelope", running, fx.ducker.envelope);
    visit("quantiser.phase", running, fx.quantiser.phase);
    visit("quantiser.heldL", running, fx.quantiser.heldL);
    visit("quantiser.heldR", running, fx.quantiser.heldR);
}

class EngineState {
public:
    explicit EngineState(const Brevolt& fx) : delayLine_(fx.delayLine.samples) {
        forEachEngineMember(fx, [this](const std::string& name, Part part, auto value) {
            static_assert(sizeof value == sizeof(uint32_t));
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            members_.push_back({name, part, bits});
        });
    }

    // The members whose bits differ from `other`'s, the delay line (running
    // state) as "delayLine.samples"; all of them, or those of one part.
    std::vector<std::string> differencesFrom(const EngineState& other) const { return differ(other, nullptr); }
    std::vector<std::string> differencesFrom(const EngineState& other, Part part) const { return differ(other, &part); }

private:
    struct Member {
        std::string name;
        Part part;
        uint32_t bits;
    };
    std::vector<std::string> differ(const EngineState& other, const Part* only) const {
        std::vector<std::string> names;
        const bool sameLine =
            delayLine_.size() == other.delayLine_.size() &&
            std::memcmp(delayLine_.data(), other.delayLine_.data(), delayLine_.size() * sizeof(float)) == 0;
        if (!sameLine && (only == nullptr || *only == Part::running)) names.push_back("delayLine.samples");
        for (size_t i = 0; i < members_.size(); ++i)
            if ((only == nullptr || members_[i].part == *only) && members_[i].bits != other.members_[i].bits)
                names.push_back(members_[i].name);
        return names;
    }

    std::vector<float> delayLine_;
    std::vector<Member> members_;
};

}  // namespace echotest
