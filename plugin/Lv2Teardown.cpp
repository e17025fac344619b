// Apart from the entry points, since JUCE's message thread needs its X11 headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <lv2/core/lv2.h>

// JUCE deletes its instance, processor first, on the host's thread while JUCE's message thread may
// be inside one of the processor's timers; the deletion therefore holds that thread. The thread and
// JUCE itself outlive the lock, since stopping the thread while holding it would never return.
void cleanupHoldingMessageThread (const LV2_Descriptor& descriptor, LV2_Handle instance)
{
    const juce::ScopedJuceInitialiser_GUI keepJuce;
    const juce::SharedResourcePointer<juce::MessageThread> keepThread;
    const juce::MessageManagerLock lock;
    descriptor.cleanup (instance);
}
