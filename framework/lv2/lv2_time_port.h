// The LV2 binding's reader of the time port: the last time:Position in an atom
// sequence, read without trusting a size the host wrote. Every byte it looks
// at lies inside the sequence's declared size and every declared size is
// checked against the bytes left before it is used (in arithmetic that cannot
// wrap on a 32-bit target); a malformed event or position is passed over, so
// what a block sees is the last well-formed position or nothing.
#pragma once

#include <cstdint>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

namespace vorn {

// The transport as the last time:Position told it; unknown until one arrives.
struct Lv2Transport {
    bool known = false;
    bool playing = false;
    bool tempoValid = false;  // a position has carried a tempo (out of range or not a number included)
    double tempo = 120.0;     // the last one carried (a tempo that is not a number: 0)
    bool positionValid = false;
    double beat = 0.0;      // quarter notes since the start
    double barStart = 0.0;  // quarter notes at the start of the current bar
    int32_t beatsPerBar = 4;
    int32_t beatUnit = 4;
    double frame = 0.0;
};

class Lv2TimePortReader {
public:
    // Instantiation thread: maps the URIs it reads. Without a map, or with one
    // that answers 0 ("could not map") for any of them, it reads nothing.
    void mapUris(const LV2_URID_Map* map);
    bool canRead() const { return canRead_; }

    // Audio thread: takes the last well-formed time:Position in `sequence`
    // (null: nothing) into `transport`; a position without a tempo keeps the
    // tempo the transport had. True when a position in the sequence carried
    // a tempo. Never allocates or calls the system.
    bool read(const LV2_Atom_Sequence* sequence, Lv2Transport& transport) const;

private:
    bool readPosition(const uint8_t* properties, uint32_t size, Lv2Transport& transport) const;
    bool readNumber(const uint8_t* atom, double& value) const;

    bool canRead_ = false;
    LV2_URID sequence_ = 0, blank_ = 0, object_ = 0, float_ = 0, double_ = 0, int_ = 0, long_ = 0;
    LV2_URID position_ = 0, bar_ = 0, barBeat_ = 0, beatsPerBar_ = 0, beatUnit_ = 0, beatsPerMinute_ = 0, speed_ = 0,
             frame_ = 0;
};

}  // namespace vorn
