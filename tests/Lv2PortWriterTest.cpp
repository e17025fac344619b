// The headless editor's edits as an LV2 UI writes them: a test UI host records the port writes
// and touches that a drag, an undo and a preset load make, and its own port changes are not
// written back.
#include "EditorFixture.h"
#include "MouseEvents.h"
#include "plugin/Lv2PortWriter.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t firstPort = 11; // as in the bundle: after the audio ports and JUCE's five

class UiHost : public EditorFixture
{
protected:
    struct Event
    {
        char kind; // 'w' a write, '+' a touch, '-' its release
        std::string id;
        float value;
    };
    std::vector<Event> log;
    std::map<std::string, float> ports; // what the host holds

    std::string idOf (uint32_t port) const
    {
        return static_cast<juce::RangedAudioParameter*> (processor.getParameters()[(int) (port - firstPort)])
            ->getParameterID()
            .toStdString();
    }

    Lv2PortWriter writer{processor, firstPort,
                         [this] (uint32_t port, float value)
                         {
                             log.push_back ({'w', idOf (port), value});
                             ports[idOf (port)] = value;
                         },
                         [this] (uint32_t port, bool grabbed) {
                             log.push_back ({grabbed ? '+' : '-', idOf (port), 0});
                         }};

    void SetUp() override
    {
        EditorFixture::SetUp();
        // As hosts do when a UI opens: every port's value as a port event.
        for (int i = 0; i < processor.getParameters().size(); ++i)
        {
            auto* p = static_cast<juce::RangedAudioParameter*> (processor.getParameters()[i]);
            ports[p->getParameterID().toStdString()] = p->convertFrom0to1 (p->getValue());
            writer.hostValue (firstPort + (uint32_t) i, ports[p->getParameterID().toStdString()]);
        }
        writer.idle();
    }

    // The parameters whose value the host does not hold.
    std::string stale()
    {
        std::string wrong;
        for (auto* param : processor.getParameters())
        {
            auto* p = static_cast<juce::RangedAudioParameter*> (param);
            const auto id = p->getParameterID().toStdString();
            if (std::abs (p->convertTo0to1 (ports[id]) - p->getValue()) > 1e-6f)
                wrong += id + " ";
        }
        return wrong;
    }

    std::set<std::string> written() const
    {
        std::set<std::string> ids;
        for (const auto& e : log)
            if (e.kind == 'w')
                ids.insert (e.id);
        return ids;
    }

    // Whether every write of `id` lies inside a touch of it.
    bool touchedAround (const std::string& id) const
    {
        bool held = false, any = false;
        for (const auto& e : log)
            if (e.id == id)
            {
                if (e.kind == 'w' && ! held)
                    return false;
                held = e.kind == '+' || (held && e.kind == 'w');
                any = any || e.kind == '+';
            }
        return any && ! held;
    }
};
} // namespace

TEST_F (UiHost, ADragAnUndoAndAPresetLoadReachTheHostsPorts)
{
    EXPECT_TRUE (log.empty()) << "the host held every value";

    const int band = add (orveq::Type::bell, 1000, 0);
    writer.idle();
    EXPECT_EQ (stale(), "");
    log.clear();

    // a drag of the band's node, the host's UI idling on the way
    auto& g = graph();
    const auto from = node (band);
    const juce::Point<float> to{mapping().freqX (2500), mapping().gainY (6)};
    g.mouseDown (mouseEvent (g, from, from));
    for (int step = 1; step <= 4; ++step)
    {
        const auto at = from + (to - from) * ((float) step / 4.0f);
        g.mouseDrag (mouseEvent (g, at, from));
        writer.idle();
    }
    g.mouseUp (mouseEvent (g, to, from));
    writer.idle();
    const auto freq = parameterId (band, Field::freq).toStdString(),
               gain = parameterId (band, Field::gain).toStdString();
    EXPECT_EQ (written(), (std::set<std::string>{freq, gain}));
    EXPECT_GE (std::count_if (log.begin(), log.end(), [&] (const Event& e) { return e.kind == 'w' && e.id == freq; }),
               3)
        << "the values on the way";
    EXPECT_TRUE (touchedAround (freq));
    EXPECT_TRUE (touchedAround (gain));
    EXPECT_EQ (stale(), "");

    log.clear();
    ASSERT_TRUE (processor.history.undo());
    writer.idle();
    EXPECT_EQ (written(), (std::set<std::string>{freq, gain}));
    EXPECT_NEAR (ports[gain], 0.0f, 1e-6f);
    EXPECT_EQ (stale(), "");

    log.clear();
    editor->stepPreset (1);
    writer.idle();
    EXPECT_GT (written().size(), 10u);
    EXPECT_EQ (stale(), "");

    // the host moves a port; the plug-in takes it (on the audio thread) and nothing is written back
    log.clear();
    auto& q = processor.params.band (band, Field::q);
    const float hostQ = 3.3f;
    writer.hostValue (firstPort + (uint32_t) q.getParameterIndex(), hostQ);
    ports[parameterId (band, Field::q).toStdString()] = hostQ;
    q.setValueNotifyingHost (q.convertTo0to1 (hostQ));
    writer.idle();
    EXPECT_TRUE (log.empty()) << log.front().id;
}
