#include "plugin/ApoText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

// Sources of the forms' meanings:
// [APO] Equalizer APO, "Configuration reference" (sourceforge.net/p/equalizerapo/wiki/Configuration%20reference/):
//       "Command: Parameters" lines, other lines and unknown commands ignored; Filter with Q or with
//       "BW Oct"; the filter number not interpreted; preamps summed in dB; Channel: by name or number.
// [REW] Room EQ Wizard's help, "Equaliser Selection" and "Equaliser Preferences": its "Generic"
//       export is the Q form above, after a header; unused filters have type "None".
// [RBJ] R. Bristow-Johnson, "Cookbook formulae for audio EQ biquad filter coefficients": the shelf
//       slope S (1 the steepest without overshoot, the slope in dB/oct proportional to it) and the
//       bandwidth in octaves.
namespace apotext
{
namespace
{
constexpr double butterworth = 0.7071;

struct Failure
{
    std::string message;
};

bool space (char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

std::string_view trimmed (std::string_view s)
{
    while (! s.empty() && space (s.front()))
        s.remove_prefix (1);
    while (! s.empty() && space (s.back()))
        s.remove_suffix (1);
    return s;
}

bool same (std::string_view a, std::string_view b)
{
    const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal (a.begin(), a.end(), b.begin(), [&] (char x, char y) { return lower (x) == lower (y); });
}

bool endsWith (std::string_view s, std::string_view end)
{
    return s.size() > end.size() && same (s.substr (s.size() - end.size()), end);
}

std::vector<std::string_view> words (std::string_view s)
{
    std::vector<std::string_view> out;
    while (! (s = trimmed (s)).empty())
    {
        const auto end = (size_t) (std::find_if (s.begin(), s.end(), space) - s.begin());
        out.push_back (s.substr (0, end));
        s.remove_prefix (end);
    }
    return out;
}

// Outside text as a message may show it, no more than a line's worth.
std::string shown (std::string_view s)
{
    constexpr size_t most = 60;
    return s.size() > most ? printable (s.substr (0, most)) + "..." : printable (s);
}

std::string quoted (std::string_view s)
{
    std::string out (1, '"');
    out += shown (s);
    out += '"';
    return out;
}

void appendUtf8 (std::string& out, char32_t c)
{
    if (c < 0x80)
        out += (char) c;
    else if (c < 0x800)
        out += {(char) (0xc0 | (c >> 6)), (char) (0x80 | (c & 0x3f))};
    else if (c < 0x10000)
        out += {(char) (0xe0 | (c >> 12)), (char) (0x80 | ((c >> 6) & 0x3f)), (char) (0x80 | (c & 0x3f))};
    else
        out += {(char) (0xf0 | (c >> 18)), (char) (0x80 | ((c >> 12) & 0x3f)), (char) (0x80 | ((c >> 6) & 0x3f)),
                (char) (0x80 | (c & 0x3f))};
}

// UTF-16 after its byte-order mark into UTF-8; a lone surrogate becomes U+FFFD, an odd last byte
// is dropped.
std::string fromUtf16 (std::string_view bytes, bool bigEndian)
{
    std::string out;
    const auto unit = [&] (size_t i)
    {
        const auto a = (unsigned char) bytes[i], b = (unsigned char) bytes[i + 1];
        return (char32_t) (bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    {
        char32_t c = unit (i);
        if (c >= 0xd800 && c < 0xdc00 && i + 3 < bytes.size() && unit (i + 2) >= 0xdc00 && unit (i + 2) < 0xe000)
        {
            c = 0x10000 + ((c - 0xd800) << 10) + (unit (i + 2) - 0xdc00);
            i += 2;
        }
        else if (c >= 0xd800 && c < 0xe000)
            c = 0xfffd;
        appendUtf8 (out, c);
    }
    return out;
}

// The text as UTF-8 with one kind of space and one kind of line end. Unicode's spaces (no-break,
// en to hair, narrow no-break, ideographic, zero-width and a stray byte-order mark) are what
// copying from a web page or a word processor leaves between the words.
std::string normalised (std::string_view bytes)
{
    std::string text;
    if (bytes.starts_with ("\xff\xfe") || bytes.starts_with ("\xfe\xff"))
        text = fromUtf16 (bytes.substr (2), bytes[0] == '\xfe');
    else
        text = bytes.starts_with ("\xef\xbb\xbf") ? bytes.substr (3) : bytes;

    static constexpr std::string_view spaces[]{"\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x8b", "\xe2\x80\xaf",
                                               "\xe2\x81\x9f", "\xe3\x80\x80", "\xef\xbb\xbf"};
    std::string out;
    out.reserve (text.size());
    for (size_t i = 0; i < text.size();)
    {
        const std::string_view rest = std::string_view (text).substr (i);
        const auto* match = std::find_if (std::begin (spaces), std::end (spaces),
                                          [&] (std::string_view s) { return rest.starts_with (s); });
        if (match != std::end (spaces))
        {
            out += ' ';
            i += match->size();
        }
        else if (rest.size() >= 3 && rest[0] == '\xe2' && rest[1] == '\x80' && (unsigned char) rest[2] >= 0x80 &&
                 (unsigned char) rest[2] <= 0x8a) // U+2000 to U+200A
        {
            out += ' ';
            i += 3;
        }
        else if (rest.starts_with ("\r\n"))
        {
            out += '\n';
            i += 2;
        }
        else
        {
            out += rest[0] == '\r' ? '\n' : rest[0];
            ++i;
        }
    }
    return out;
}

// A finite number, written the C way whatever the locale, a plus sign allowed.
std::optional<double> number (std::string_view s)
{
    if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+')
        s.remove_prefix (1);
    double value = 0;
    const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

// The shortest text that reads back as the same double.
std::string text (double value)
{
    char buffer[32];
    return {buffer, std::to_chars (buffer, buffer + sizeof buffer, value).ptr};
}

struct Kind
{
    const char* name;
    orveq::Type type;
    bool needsGain, needsWidth, takesSlope;
    double q; // when none is given
};

// [APO]'s filter types. PEQ is the peak filter as REW writes it for the FBQ2496 (with BW Oct), Modal
// REW's peak filter for a room mode. HP, LP and their Q forms are 12 dB/oct; a low-pass is a high
// cut. LSC and HSC put Fc where the cookbook puts its f0 ([RBJ]), which is how the AutoEQ results
// that use them were computed. LS and HS, REW's older shelves, take Fc as the transition's centre
// rather than its corner; no relation between the two is documented, so they are read as LSC and
// HSC (at small gains the two hardly differ). NO's and BP's Q without one are this program's own.
constexpr Kind kinds[]{
    {"PK", orveq::Type::bell, true, true, false, 0},
    {"PEQ", orveq::Type::bell, true, true, false, 0},
    {"Modal", orveq::Type::bell, true, true, false, 0},
    {"LSC", orveq::Type::lowShelf, true, false, true, butterworth},
    {"HSC", orveq::Type::highShelf, true, false, true, butterworth},
    {"LS", orveq::Type::lowShelf, true, false, true, butterworth},
    {"HS", orveq::Type::highShelf, true, false, true, butterworth},
    {"HP", orveq::Type::lowCut, false, false, false, butterworth},
    {"LP", orveq::Type::highCut, false, false, false, butterworth},
    {"HPQ", orveq::Type::lowCut, false, true, false, 0},
    {"LPQ", orveq::Type::highCut, false, true, false, 0},
    {"NO", orveq::Type::notch, false, false, false, 30},
    {"BP", orveq::Type::bandPass, false, false, false, butterworth},
};

// The Q of the cookbook's shelf of slope S at this gain ([RBJ]): 1/Q = sqrt((A + 1/A)(1/S - 1) + 2).
// S = 1 is 12 dB/oct (Q 1/sqrt 2 at every gain). S = 1/2 is exactly the first-order shelf of 6 dB/oct
// with its midpoint at f0: the second-order section's pole and zero at -w0 cancel.
double shelfQ (double slopeDb, double gainDb)
{
    const double s = slopeDb / 12, a = std::pow (10.0, gainDb / 40);
    return 1 / std::sqrt ((a + 1 / a) * (1 / s - 1) + 2);
}

// A bandwidth in octaves as the Q of the same -3 dB points ([RBJ]): 1/Q = 2 sinh (ln 2 / 2 * N).
double octavesQ (double octaves)
{
    return 1 / (2 * std::sinh (std::numbers::ln2 / 2 * octaves));
}

// A value brought into its range, with the line that says so.
double within (double v, double lo, double hi, const std::string& what, const char* unit,
               std::vector<std::string>& notes)
{
    if (v >= lo && v <= hi)
        return v;
    const double to = v < lo ? lo : hi;
    notes.push_back (what + " " + text (v) + unit + (v < lo ? " is below " : " is above ") + text (to) + unit +
                     "; using " + text (to) + unit);
    return to;
}

// The slope after a shelf's type, "6dB", "12 dB" or "12", into slope; whether there was one.
bool slopeOf (const std::vector<std::string_view>& w, size_t& i, double& slope)
{
    if (i >= w.size())
        return false;
    auto v = number (w[i]);
    if (! v && endsWith (w[i], "dB"))
        v = number (w[i].substr (0, w[i].size() - 2));
    else if (v && i + 1 < w.size() && same (w[i + 1], "dB"))
        ++i;
    if (! v)
        return false;
    ++i;
    slope = *v;
    return true;
}

// A filter line's words after "Filter N:" into a band, or none for an unused slot or a filter that
// changes no magnitude; what had to change goes to notes.
std::optional<orveq::Band> filter (const std::vector<std::string_view>& w, std::vector<std::string>& notes)
{
    if (w.size() < 2 || ! (same (w[0], "ON") || same (w[0], "OFF")))
        throw Failure{"a filter starts with ON or OFF and its type"};
    if (same (w[1], "None")) // [REW]'s unused slot
        return std::nullopt;
    if (same (w[1], "AP"))
    {
        notes.push_back ("AP (all-pass) changes no magnitude; skipped");
        return std::nullopt;
    }
    if (same (w[1], "IIR"))
        throw Failure{"IIR (raw coefficients) has no band shape"};
    const auto* kind =
        std::find_if (std::begin (kinds), std::end (kinds), [&] (const Kind& k) { return same (w[1], k.name); });
    if (kind == std::end (kinds))
        throw Failure{"unknown filter type " + quoted (w[1])};

    size_t i = 2;
    double slopeDb = 0;
    const bool slope = kind->takesSlope && slopeOf (w, i, slopeDb);
    std::optional<double> fc, gain, q, octaves;
    while (i < w.size())
    {
        const auto key = w[i];
        const bool bandwidth = same (key, "BW");
        if (bandwidth && (i + 1 >= w.size() || ! same (w[i + 1], "Oct")))
            throw Failure{"a bandwidth is written BW Oct and a number of octaves"};
        std::optional<double>* slot = same (key, "Fc")     ? &fc
                                      : same (key, "Gain") ? &gain
                                      : same (key, "Q")    ? &q
                                      : bandwidth          ? &octaves
                                                           : nullptr;
        const size_t at = i + (bandwidth ? 2 : 1);
        if (slot == nullptr || at >= w.size())
            throw Failure{"cannot read " + quoted (key) + (slot == nullptr ? "" : ": no value follows")};
        if (slot->has_value())
            throw Failure{std::string (key) + " given twice"};
        // the unit, where one is written, after the number or on it
        const char* unit = slot == &fc ? "Hz" : slot == &gain ? "dB" : nullptr;
        auto value = w[at];
        if (unit != nullptr && endsWith (value, unit))
            value.remove_suffix (2);
        *slot = number (value);
        if (! slot->has_value())
            throw Failure{quoted (w[at]) + " is not a number"};
        i = at + 1;
        if (unit != nullptr && i < w.size() && same (w[i], unit))
            ++i;
    }
    const std::string name (kind->name);
    if (! fc || (kind->needsGain && ! gain) || (kind->needsWidth && ! q && ! octaves))
        throw Failure{name + " needs Fc" + (kind->needsGain ? ", Gain" : "") + (kind->needsWidth ? " and Q" : "")};
    if (q && octaves)
        throw Failure{"both Q and BW Oct given"};
    if (slope && (q || octaves))
        throw Failure{"both a slope and a width given"};
    if (octaves && ! (*octaves > 0))
        throw Failure{"BW Oct " + text (*octaves) + " is not above 0"};
    if (slope && ! (slopeDb > 0))
        throw Failure{"slope " + text (slopeDb) + " dB is not above 0"};

    orveq::Band band;
    band.used = true;
    band.on = same (w[0], "ON");
    band.type = kind->type;
    band.slope = 12;
    band.freq = within (*fc, 20, 20000, "Fc", " Hz", notes);
    band.gain = kind->needsGain ? within (*gain, -24, 24, "Gain", " dB", notes) : 0.0;
    // Steeper than 12 dB/oct, the cookbook's shelf overshoots and then has no Q at every gain.
    const double q0 = slope     ? shelfQ (within (slopeDb, 0, 12, "slope", " dB", notes), band.gain)
                      : octaves ? octavesQ (*octaves)
                                : q.value_or (kind->q);
    band.q = within (q0, 0.1, 40, "Q", "", notes);
    return band;
}

// The channels a Channel: line selects ([APO]: names or 1-based numbers, "all"), as a placement;
// other channels than L and R have no place in a stereo signal.
orveq::Place channels (std::string_view list, std::vector<std::string>& notes)
{
    bool left = false, right = false;
    std::string others;
    const auto names = words (list);
    for (const auto& name : names)
    {
        const bool all = same (name, "all");
        left = left || all || same (name, "L") || name == "1";
        right = right || all || same (name, "R") || name == "2";
        if (! all && ! same (name, "L") && ! same (name, "R") && name != "1" && name != "2")
            others += (others.empty() ? "" : " ") + shown (name);
    }
    if (! left && ! right)
        throw Failure{"Channel: " + quoted (trimmed (list)) + " selects neither L nor R"};
    if (! others.empty())
        notes.push_back ("channel " + others + " is not in a stereo signal; ignored");
    return left && right ? orveq::Place::stereo : left ? orveq::Place::left : orveq::Place::right;
}

// Commands that change the sound in ways no band can, or make the filters depend on what an
// import cannot know: leaving them out would play something other than the file.
struct Refused
{
    const char* command;
    const char* why;
};
constexpr Refused refused[]{
    {"Include", "reads another file, which an import does not follow"},
    {"Device", "limits what follows to a device, which an import cannot know"},
    {"Copy", "mixes channels, which no band can do"},
    {"Delay", "delays a channel, which no band can do"},
    {"Convolution", "convolves with an impulse response, which no band can do"},
    {"VSTPlugin", "runs another plug-in, which no band can do"},
    {"LoudnessCorrection", "follows the playback volume, which no band can do"},
    {"Stage", "depends on where the effect runs, which an import cannot know"},
    {"If", "depends on a condition an import does not evaluate"},
    {"ElseIf", "depends on a condition an import does not evaluate"},
    {"Else", "depends on a condition an import does not evaluate"},
    {"EndIf", "depends on a condition an import does not evaluate"},
    {"Eval", "computes values an import does not evaluate"},
};

Reading readNormalised (std::string_view all)
{
    Reading reading;
    Settings settings;
    int filters = 0, lineNumber = 0, preampLine = 0;
    double preamp[2]{}; // left, right
    auto place = orveq::Place::stereo;
    // Before the first command, other lines are a header: REW's metadata, a tool's free text.
    bool started = false;
    while (! all.empty())
    {
        const auto end = all.find ('\n');
        const auto line = trimmed (all.substr (0, end));
        all.remove_prefix (end == std::string_view::npos ? all.size() : end + 1);
        const std::string at = "line " + std::to_string (++lineNumber) + ": ";
        std::vector<std::string> notes;
        try
        {
            if (line.empty() || line.front() == '#')
                continue;
            const auto colon = line.find (':');
            const auto head = words (line.substr (0, colon == std::string_view::npos ? 0 : colon));
            const auto rest = colon == std::string_view::npos ? std::string_view{} : line.substr (colon + 1);
            const auto is = [&] (const char* command) { return head.size() == 1 && same (head[0], command); };
            if (is ("Preamp"))
            {
                const auto w = words (rest);
                const auto db = w.empty()               ? std::nullopt
                                : endsWith (w[0], "dB") ? number (w[0].substr (0, w[0].size() - 2))
                                                        : number (w[0]);
                if (! db || w.size() > 2 || (w.size() == 2 && ! same (w[1], "dB")))
                    throw Failure{"a preamp is a number of dB"};
                preamp[0] += place != orveq::Place::right ? *db : 0.0;
                preamp[1] += place != orveq::Place::left ? *db : 0.0;
                preampLine = lineNumber;
                started = true;
            }
            else if (! head.empty() && same (head[0], "Filter") &&
                     (head.size() == 1 || (head.size() == 2 && number (head[1]))))
            {
                started = true;
                auto band = filter (words (rest), notes);
                if (band)
                {
                    if (filters == orveq::numBands)
                        throw Failure{"more than twelve filters"};
                    band->place = place;
                    reading.lines[(size_t) filters] = lineNumber;
                    settings.bands[(size_t) filters++] = *band;
                }
            }
            else if (is ("Channel"))
            {
                place = channels (rest, notes);
                started = true;
            }
            else if (is ("GraphicEQ"))
                throw Failure{"GraphicEQ is not supported yet; only parametric filters are read"};
            else if (const auto* r = std::find_if (std::begin (refused), std::end (refused),
                                                   [&] (const Refused& c) { return is (c.command); });
                     r != std::end (refused))
                throw Failure{"\"" + std::string (r->command) + ":\" " + r->why};
            else if (started)
                notes.push_back (quoted (line) + " is not a filter or a preamp; skipped");
        }
        catch (const Failure& f)
        {
            reading.error = at + f.message;
            return reading;
        }
        for (const auto& note : notes)
            reading.warnings.push_back (at + note);
    }
    if (filters == 0)
    {
        reading.error = "no filter: the text holds no Filter line with a band to make";
        return reading;
    }
    if (preamp[0] != preamp[1])
    {
        reading.error = "line " + std::to_string (preampLine) + ": the preamps of L (" + text (preamp[0]) +
                        " dB) and R (" + text (preamp[1]) + " dB) differ; one output gain cannot play both";
        return reading;
    }
    std::vector<std::string> notes;
    settings.outputDb = within (preamp[0], -24, 12, "the preamp", " dB", notes);
    for (const auto& note : notes)
        reading.warnings.push_back ("line " + std::to_string (preampLine) + ": " + note);
    reading.settings = settings;
    return reading;
}
} // namespace

std::string printable (std::string_view s)
{
    std::string out;
    for (const char c : s)
    {
        const auto u = (unsigned char) c;
        if (u >= 0x20 && u < 0x7f)
            out += c;
        else
        {
            constexpr const char* hex = "0123456789ABCDEF";
            out += {'\\', 'x', hex[u >> 4], hex[u & 15]};
        }
    }
    return out;
}

std::string sizeError (std::size_t bytes)
{
    return bytes > maxBytes ? "larger than " + std::to_string (maxBytes >> 10) + " KB, not a correction text"
                            : std::string();
}

Reading read (std::string_view bytes)
{
    if (bytes.size() > maxBytes)
    {
        Reading reading;
        reading.error = sizeError (bytes.size());
        return reading;
    }
    return readNormalised (normalised (bytes));
}

std::vector<std::string> classicWarnings (const Reading& reading, double sampleRate)
{
    std::vector<std::string> out;
    if (! reading.settings)
        return out;
    const double top = 0.45 * sampleRate;
    for (size_t i = 0; i < reading.lines.size(); ++i)
    {
        const auto& b = reading.settings->bands[i];
        if (b.used && b.freq > top)
            out.push_back ("line " + std::to_string (reading.lines[i]) + ": Fc " + text (b.freq) +
                           " Hz is above 0.45 of the sample rate of " + text (sampleRate) +
                           " Hz; Classic plays it at " + text (top) + " Hz, Matched plays it as written");
    }
    return out;
}

std::string write (const orveq::Bands& bands, const orveq::DynamicsSet& dynamics, double outputDb)
{
    std::string out = "Preamp: " + text (outputDb) + " dB\n", left;
    int written = 0;
    auto channel = orveq::Place::stereo;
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
        const bool placed = b.place == orveq::Place::mid || b.place == orveq::Place::side;
        std::string why = type == nullptr ? (orveq::isCut (b.type) ? std::to_string (b.slope) + " dB/oct " : "") +
                                                std::string (orveq::typeName (b.type))
                          : placed                  ? std::string ("placed on ") + orveq::placeName (b.place)
                          : dynamics[(size_t) i].on ? std::string ("dynamic")
                                                    : std::string();
        if (! why.empty())
        {
            left += "# Band " + std::to_string (i + 1) + " is not written: " + why + "\n";
            continue;
        }
        if (b.place != channel)
        {
            channel = b.place;
            out += std::string ("Channel: ") +
                   (channel == orveq::Place::left    ? "L"
                    : channel == orveq::Place::right ? "R"
                                                     : "all") +
                   "\n";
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
