#include "Band.h"

#include <algorithm>
#include <cmath>

namespace orveq
{

const char* typeName (Type type)
{
    static constexpr const char* names[]{"Bell",     "Low Shelf", "High Shelf", "Low Cut",
                                         "High Cut", "Notch",     "Band Pass",  "Tilt Shelf"};
    return names[static_cast<int> (type)];
}

const char* placeName (Place place)
{
    static constexpr const char* names[]{"Stereo", "Mid", "Side", "Left", "Right"};
    return names[static_cast<int> (place)];
}

double defaultFreq (int slot)
{
    return 30.0 * std::pow (600.0, (slot + 0.5) / 12.0);
}

Bands idleBands()
{
    Bands bands;
    for (int i = 0; i < numBands; ++i)
    {
        bands[(size_t) i].freq = defaultFreq (i);
        bands[(size_t) i].used = false;
    }
    return bands;
}

int slopeIndex (int slope)
{
    const auto it = std::find (slopes.begin(), slopes.end(), slope);
    return it == slopes.end() ? -1 : static_cast<int> (it - slopes.begin());
}

Band bandFromRaw (float freq, float gain, float q, float on, float used, float type, float slope, float place)
{
    // Truncate toward zero, then clamp; comparing first keeps NaN and huge values out of the conversion.
    const auto index = [] (float raw, int last) {
        return ! (raw > 0.0f) ? 0 : raw >= (float) last ? last : static_cast<int> (raw);
    };

    Band b;
    b.freq = freq;
    b.gain = gain;
    b.q = q;
    b.on = on > 0.5f;
    b.used = used > 0.5f;
    b.type = static_cast<Type> (index (type, numTypes - 1));
    b.slope = slopes[(size_t) index (slope, (int) slopes.size() - 1)];
    b.place = static_cast<Place> (index (place, numPlaces - 1));
    return b;
}

} // namespace orveq
