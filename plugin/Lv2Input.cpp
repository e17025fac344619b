#include "plugin/Lv2Input.h"

#include <lv2/patch/patch.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace lv2input
{
namespace
{
// Sizes add up in 64 bits: the LV2 headers' own helpers add them in 32 and wrap.
constexpr uint64_t padded (uint64_t size)
{
    return (size + 7) & ~uint64_t{7};
}

// A number or URID must be exactly as large as its type; other atoms are not read.
bool fitsItsType (const LV2_Atom& atom, const Types& t)
{
    if (atom.type == t.intType || atom.type == t.floatType || atom.type == t.boolType || atom.type == t.urid)
        return atom.size == 4;
    if (atom.type == t.longType || atom.type == t.doubleType)
        return atom.size == 8;
    return true;
}

bool finiteNumber (const LV2_Atom& atom, const Types& t)
{
    if (atom.type == t.floatType)
        return std::isfinite (reinterpret_cast<const LV2_Atom_Float&> (atom).body);
    if (atom.type == t.doubleType)
        return std::isfinite (reinterpret_cast<const LV2_Atom_Double&> (atom).body);
    return true;
}

// An object of `size` bytes (its atom's size) whose properties all lie inside it.
bool wholeObject (const LV2_Atom_Object_Body& body, uint64_t size, const Types& t)
{
    if (size < sizeof (LV2_Atom_Object_Body))
        return false;
    const auto* base = reinterpret_cast<const uint8_t*> (&body);
    for (uint64_t offset = sizeof (LV2_Atom_Object_Body); offset < size;)
    {
        if (offset + sizeof (LV2_Atom_Property_Body) > size)
            return false;
        const auto& property = *reinterpret_cast<const LV2_Atom_Property_Body*> (base + offset);
        const uint64_t end = offset + sizeof (LV2_Atom_Property_Body) + property.value.size;
        if (end > size || ! fitsItsType (property.value, t))
            return false;
        if (body.otype == t.set && property.key == t.value && ! finiteNumber (property.value, t))
            return false;
        offset = padded (end);
    }
    return true;
}
} // namespace

Types::Types (const LV2_URID_Map& m)
    : sequence (m.map (m.handle, LV2_ATOM__Sequence)), object (m.map (m.handle, LV2_ATOM__Object)),
      blank (m.map (m.handle, LV2_ATOM__Blank)), urid (m.map (m.handle, LV2_ATOM__URID)),
      intType (m.map (m.handle, LV2_ATOM__Int)), longType (m.map (m.handle, LV2_ATOM__Long)),
      floatType (m.map (m.handle, LV2_ATOM__Float)), doubleType (m.map (m.handle, LV2_ATOM__Double)),
      boolType (m.map (m.handle, LV2_ATOM__Bool)), set (m.map (m.handle, LV2_PATCH__Set)),
      value (m.map (m.handle, LV2_PATCH__value))
{
}

uint32_t copyWellFormed (const LV2_Atom_Sequence* in, LV2_Atom_Sequence& out, uint32_t capacity, uint32_t frames,
                         const Types& t)
{
    if (in == nullptr || in->atom.type != t.sequence || in->atom.size < sizeof (LV2_Atom_Sequence_Body))
        return 0;

    const uint64_t size = in->atom.size;
    const auto* base = reinterpret_cast<const uint8_t*> (&in->body);
    auto* written = reinterpret_cast<uint8_t*> (&out.body);
    const int64_t last = frames > 0 ? (int64_t) frames - 1 : 0;
    int64_t time = 0;
    uint32_t dropped = 0;
    for (uint64_t offset = sizeof (LV2_Atom_Sequence_Body); offset < size;)
    {
        if (offset + sizeof (LV2_Atom_Event) > size)
            return dropped + 1;
        const auto& event = *reinterpret_cast<const LV2_Atom_Event*> (base + offset);
        const uint64_t bytes = sizeof (LV2_Atom_Event) + event.body.size;
        if (offset + bytes > size)
            return dropped + 1;
        offset = padded (offset + bytes);

        const uint64_t used = sizeof (LV2_Atom) + out.atom.size;
        if ((event.body.type != t.object && event.body.type != t.blank) ||
            ! wholeObject (reinterpret_cast<const LV2_Atom_Object&> (event.body).body, event.body.size, t) ||
            used + padded (bytes) > capacity)
        {
            ++dropped;
            continue;
        }
        time = std::clamp (event.time.frames, time, last);
        std::memcpy (written + out.atom.size, &event, (size_t) bytes);
        reinterpret_cast<LV2_Atom_Event*> (written + out.atom.size)->time.frames = time;
        out.atom.size += (uint32_t) padded (bytes);
    }
    return dropped;
}

std::optional<float> number (const LV2_Atom& atom, const Types& t)
{
    if (! fitsItsType (atom, t))
        return std::nullopt;
    const auto* body = &atom + 1;
    if (atom.type == t.floatType)
        return *reinterpret_cast<const float*> (body);
    if (atom.type == t.doubleType)
        return (float) *reinterpret_cast<const double*> (body);
    if (atom.type == t.intType || atom.type == t.boolType)
        return (float) *reinterpret_cast<const int32_t*> (body);
    if (atom.type == t.longType)
        return (float) *reinterpret_cast<const int64_t*> (body);
    return std::nullopt;
}

bool isStateString (const void* data, size_t size)
{
    const auto* text = static_cast<const char*> (data);
    if (text == nullptr || size < 3 || std::memchr (text, 0, size) != text + size - 1)
        return false;
    uint64_t claimed = 0;
    size_t i = 0;
    for (; text[i] >= '0' && text[i] <= '9'; ++i)
        if ((claimed = claimed * 10 + (uint64_t) (text[i] - '0')) > INT_MAX)
            return false;
    if (i == 0 || text[i] != '.')
        return false;
    static constexpr const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const char* digits = text + i + 1;
    const size_t count = size - 1 - (i + 1);
    return std::strspn (digits, alphabet) == count && count == (claimed * 8 + 5) / 6;
}
} // namespace lv2input
