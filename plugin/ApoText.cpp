#include "plugin/ApoText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

namespace apotext
{
namespace
{
constexpr double butterworth = 0.7071;

std::string_view trimmed (std::string_view s)
{
    while (! s.empty() && std::isspace ((unsigned char) s.front()))
        s.remove_prefix (1);
    while (! s.empty() && std::isspace ((unsigned char) s.back()))
        s.remove_suffix (1);
    return s;
}

bool same (std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal (a.begin(), a.end(), b.begin(),
                       [] (char x, char y)
                       { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
}

std::vector<std::string_view> words (std::string_view s)
{
    std::vector<std::string_view> out;
    while (! (s = trimmed (s)).empty())
    {
        const auto end = std::find_if (s.begin(), s.end(), [] (char c) { return std::isspace ((unsigned char) c); });
        out.emplace_back (s.data(), (size_t) (end - s.begin()));
        s.remove_prefix (out.back().size());
    }
    return out;
}

// A finite number, written the C way whatever the locale.
std::optional<double> number (std::string_view s)
{
    double value = 0;
    const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::string text (double value)
{
    std::array<char, 32> buffer{};
    const auto end =
        std::to_chars (buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 6).ptr;
    return {buffer.data(), end};
}

struct Kind
{
    const char* name;
    orveq::Type type;
    bool needsGain, needsQ;
    double q; // when none is given
};

// HP, LP and their Q forms are 12 dB/oct; a low-pass is a high cut.
constexpr Kind kinds[]{
    {"PK", orveq::Type::bell, true, true, 0},
    {"LSC", orveq::Type::lowShelf, true, false, butterworth},
    {"HSC", orveq::Type::highShelf, true, false, butterworth},
    {"LS", orveq::Type::lowShelf, true, false, butterworth},
    {"HS", orveq::Type::highShelf, true, false, butterworth},
    {"HP", orveq::Type::lowCut, false, false, butterworth},
    {"LP", orveq::Type::highCut, false, false, butterworth},
    {"HPQ", orveq::Type::lowCut, false, true, 0},
    {"LPQ", orveq::Type::highCut, false, true, 0},
    {"NO", orveq::Type::notch, false, false, 30},
    {"BP", orveq::Type::bandPass, false, false, butterworth},
};

struct Failure
{
    std::string message;
};

// A filter line's words after "Filter N:" into a band.
orveq::Band filter (const std::vector<std::string_view>& w)
{
    if (w.size() < 2 || ! (same (w[0], "ON") || same (w[0], "OFF")))
        throw Failure{"a filter starts with ON or OFF and its type"};
    const auto* kind =
        std::find_if (std::begin (kinds), std::end (kinds), [&] (const Kind& k) { return same (w[1], k.name); });
    if (kind == std::end (kinds))
        throw Failure{"unknown filter type \"" + std::string (w[1]) + "\""};

    std::optional<double> fc, gain, q;
    for (size_t i = 2; i < w.size();)
    {
        const auto key = w[i];
        std::optional<double>* slot = same (key, "Fc")     ? &fc
                                      : same (key, "Gain") ? &gain
                                      : same (key, "Q")    ? &q
                                                           : nullptr;
        if (slot == nullptr || i + 1 >= w.size())
            throw Failure{"cannot read \"" + std::string (key) + "\""};
        if (slot->has_value())
            throw Failure{std::string (key) + " given twice"};
        *slot = number (w[i + 1]);
        if (! slot->has_value())
            throw Failure{"\"" + std::string (w[i + 1]) + "\" is not a number"};
        i += 2;
        // the unit, where one is written
        const char* unit = slot == &fc ? "Hz" : slot == &gain ? "dB" : nullptr;
        if (unit != nullptr && i < w.size() && same (w[i], unit))
            ++i;
    }
    if (! fc || (kind->needsGain && ! gain) || (kind->needsQ && ! q))
        throw Failure{std::string (kind->name) + " needs Fc" + (kind->needsGain ? ", Gain" : "") +
                      (kind->needsQ ? " and Q" : "")};

    const auto within = [] (double v, double lo, double hi, const char* what, const char* unit)
    {
        if (! (v >= lo && v <= hi))
            throw Failure{std::string (what) + " " + text (v) + unit + " is outside " + text (lo) + " to " + text (hi) +
                          unit};
        return v;
    };
    orveq::Band band;
    band.used = true;
    band.on = same (w[0], "ON");
    band.type = kind->type;
    band.slope = 12;
    band.freq = within (*fc, 20, 20000, "Fc", " Hz");
    band.gain = kind->needsGain ? within (*gain, -24, 24, "Gain", " dB") : 0.0;
    band.q = within (q.value_or (kind->q), 0.1, 40, "Q", "");
    return band;
}
} // namespace

Reading read (std::string_view all)
{
    Settings settings;
    int filters = 0, lineNumber = 0;
    double preamp = 0;
    try
    {
        while (! all.empty())
        {
            const auto end = all.find ('\n');
            const auto line = trimmed (all.substr (0, end));
            all.remove_prefix (end == std::string_view::npos ? all.size() : end + 1);
            ++lineNumber;
            try
            {
                if (line.empty() || line.front() == '#')
                    continue;
                const auto colon = line.find (':');
                const auto command = trimmed (line.substr (0, colon));
                const auto rest = colon == std::string_view::npos ? std::string_view{} : line.substr (colon + 1);
                const auto head = words (command);
                if (colon != std::string_view::npos && head.size() == 1 && same (head[0], "Preamp"))
                {
                    const auto w = words (rest);
                    const auto db = w.empty() ? std::nullopt : number (w[0]);
                    if (! db || w.size() > 2 || (w.size() == 2 && ! same (w[1], "dB")))
                        throw Failure{"a preamp is a number of dB"};
                    preamp += *db;
                    continue;
                }
                if (colon != std::string_view::npos && ! head.empty() && same (head[0], "Filter") &&
                    (head.size() == 1 || (head.size() == 2 && number (head[1]))))
                {
                    if (filters == orveq::numBands)
                        throw Failure{"more than twelve filters"};
                    settings.bands[(size_t) filters++] = filter (words (rest));
                    continue;
                }
                if (colon != std::string_view::npos && head.size() == 1)
                    throw Failure{"\"" + std::string (head[0]) + ":\" is not supported"};
                throw Failure{"cannot read \"" + std::string (line) + "\""};
            }
            catch (const Failure& f)
            {
                throw Failure{"line " + std::to_string (lineNumber) + ": " + f.message};
            }
        }
        if (! (preamp >= -24 && preamp <= 12))
            throw Failure{"the preamp, " + text (preamp) + " dB, is outside -24 to 12 dB"};
    }
    catch (const Failure& f)
    {
        return {std::nullopt, f.message};
    }
    settings.outputDb = preamp;
    return {settings, {}};
}

std::string write (const orveq::Bands& bands, const orveq::DynamicsSet& dynamics, double outputDb)
{
    std::string out = "Preamp: " + text (outputDb) + " dB\n", left;
    int written = 0;
    for (int i = 0; i < orveq::numBands; ++i)
    {
        const auto& b = bands[(size_t) i];
        if (! b.used)
            continue;
        const char* type = nullptr;
        switch (b.type)
        {
            case orveq::Type::bell:
                type = "PK";
                break;
            case orveq::Type::lowShelf:
                type = "LSC";
                break;
            case orveq::Type::highShelf:
                type = "HSC";
                break;
            case orveq::Type::lowCut:
                type = b.slope == 12 ? "HPQ" : nullptr;
                break;
            case orveq::Type::highCut:
                type = b.slope == 12 ? "LPQ" : nullptr;
                break;
            case orveq::Type::notch:
                type = "NO";
                break;
            case orveq::Type::bandPass:
                type = "BP";
                break;
            case orveq::Type::tiltShelf:
                break;
        }
        std::string why = type == nullptr ? (orveq::isCut (b.type) ? std::to_string (b.slope) + " dB/oct " : "") +
                                                std::string (orveq::typeName (b.type))
                          : b.place != orveq::Place::stereo ? std::string ("placed on ") + orveq::placeName (b.place)
                          : dynamics[(size_t) i].on         ? std::string ("dynamic")
                                                            : std::string();
        if (! why.empty())
        {
            left += "# Band " + std::to_string (i + 1) + " is not written: " + why + "\n";
            continue;
        }
        out += "Filter " + std::to_string (++written) + ": " + (b.on ? "ON " : "OFF ") + type + " Fc " + text (b.freq) +
               " Hz";
        if (orveq::hasGain (b.type))
            out += " Gain " + text (b.gain) + " dB";
        out += " Q " + text (b.q) + "\n";
    }
    return out + left;
}
} // namespace apotext
