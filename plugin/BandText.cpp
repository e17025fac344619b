#include "plugin/BandText.h"

#include "plugin/ApoText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace bandtext
{
namespace
{
constexpr std::string_view version = " v1:";

// Plain appends: GCC 12 warns falsely about operator+ on strings here.
template <typename... Parts> std::string join (const Parts&... parts)
{
    std::string s;
    (s.append (std::string_view (parts)), ...);
    return s;
}

bool skipped (Field f)
{
    return f == Field::used;
}
} // namespace

std::vector<Values> take (const Params& params, const std::vector<int>& bands)
{
    std::vector<Values> taken;
    for (const int b : bands)
    {
        Values v{};
        for (int f = 0; f < numFields; ++f)
            v[(size_t) f] = plainValue (params.band (b, static_cast<Field> (f)));
        taken.push_back (v);
    }
    return taken;
}

std::string write (const Params& params, const std::vector<int>& bands, const orveq::Bands& all,
                   const orveq::DynamicsSet& dynamics)
{
    auto some = orveq::idleBands();
    orveq::DynamicsSet someDynamics{};
    for (const int b : bands)
    {
        some[(size_t) b] = all[(size_t) b];
        someDynamics[(size_t) b] = dynamics[(size_t) b];
    }
    std::string line (marker);
    line += version;
    const auto taken = take (params, bands);
    for (size_t k = 0; k < taken.size(); ++k)
    {
        line += k == 0 ? " " : "; ";
        for (int f = 0, n = 0; f < numFields; ++f)
        {
            if (skipped (static_cast<Field> (f)))
                continue;
            // the shortest digits that read back to the same float
            char digits[32];
            const auto end = std::to_chars (digits, digits + sizeof digits, taken[k][(size_t) f]).ptr;
            if (n++ > 0)
                line += ' ';
            line.append (digits, end);
        }
    }
    return apotext::write (some, someDynamics, 0.0) + line + "\n";
}

Reading read (const Params& params, std::string_view text)
{
    Reading reading;
    std::string_view line;
    for (size_t at = 0; at < text.size();)
    {
        const size_t end = std::min (text.find ('\n', at), text.size());
        auto candidate = text.substr (at, end - at);
        if (! candidate.empty() && candidate.back() == '\r')
            candidate.remove_suffix (1);
        if (candidate.substr (0, marker.size()) == marker)
        {
            line = candidate;
            reading.found = true;
            break;
        }
        at = end + 1;
    }
    if (! reading.found)
        return reading;

    const auto fail = [&reading] (std::string why)
    {
        reading.bands.clear();
        reading.error = apotext::printable (why);
        return reading;
    };
    line.remove_prefix (marker.size());
    if (line.substr (0, version.size()) != version)
        return fail ("the band line is of another version");
    line.remove_prefix (version.size());

    constexpr int perBand = numFields - 1;
    Values values{};
    int field = 0;
    const auto next = [&field]
    {
        ++field;
        if (skipped (static_cast<Field> (field)))
            ++field;
    };
    const char* p = line.data();
    const char* const end = line.data() + line.size();
    for (;;)
    {
        while (p < end && *p == ' ')
            ++p;
        if (p == end)
            break;
        if (*p == ';')
        {
            if (field != numFields)
                return fail (join ("band ", std::to_string (reading.bands.size() + 1), " has too few values"));
            ++p;
            field = 0;
            continue;
        }
        if (field == numFields)
            return fail (join ("band ", std::to_string (reading.bands.size()), " has more than ",
                               std::to_string (perBand), " values"));
        float v = 0.0f;
        const auto [after, error] = std::from_chars (p, end, v);
        if (error != std::errc() || (after < end && *after != ' ' && *after != ';'))
        {
            std::string word (p, std::find (p, std::min (end, p + 20), ' '));
            return fail (join ("\"", word, "\" is not a number"));
        }
        const auto f = static_cast<Field> (field);
        if (! std::isfinite (v) || legalValue (params.band (0, f), v) != v)
            return fail (join ("band ", std::to_string (reading.bands.size() + 1), ": ", suffix (f), " ",
                               std::string (p, after), " is out of range"));
        values[(size_t) field] = v;
        p = after;
        next();
        if (field == numFields)
        {
            values[(size_t) Field::used] = 1.0f;
            reading.bands.push_back (values);
            if (reading.bands.size() > (size_t) orveq::numBands)
                return fail (join ("more than ", std::to_string (orveq::numBands), " bands"));
        }
    }
    if (field != 0 && field != numFields)
        return fail (join ("band ", std::to_string (reading.bands.size() + 1), " has too few values"));
    if (reading.bands.empty())
        return fail ("the band line holds no band");
    return reading;
}
} // namespace bandtext
