// The LV2 UI around JUCE's: JUCE's editor, reached through instance access to JUCE's own
// instance, whose edits reach the host as port writes and touches (JUCE's own UI writes nothing).
// The build renames JUCE's entry point to juceLv2uiDescriptor.
#undef lv2ui_descriptor

#include "plugin/Lv2PortWriter.h"
#include "plugin/Lv2Ui.h"
#include "plugin/Processor.h"

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <vector>

extern "C" const LV2UI_Descriptor* juceLv2uiDescriptor (uint32_t index);

namespace
{
const LV2UI_Descriptor& juceUi()
{
    return *juceLv2uiDescriptor (0);
}

struct Ui
{
    LV2UI_Handle inner;
    Lv2PortWriter writer;
};

Ui& ui (LV2UI_Handle h)
{
    return *static_cast<Ui*> (h);
}

// JUCE's editor reaches its processor through instance access, which must name JUCE's instance.
LV2UI_Handle instantiateUi (const LV2UI_Descriptor* descriptor, const char* uri, const char* bundle,
                            LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                            const LV2_Feature* const* features)
{
    auto* access = const_cast<void*> (lv2FeatureData (features, LV2_INSTANCE_ACCESS_URI));
    if (access == nullptr || write == nullptr)
        return nullptr;
    const Lv2InstanceView plugin = lv2InstanceView (access);
    std::vector<LV2_Feature> copies;
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        copies.push_back (**f);
    for (auto& f : copies)
        if (std::strcmp (f.URI, LV2_INSTANCE_ACCESS_URI) == 0)
            f.data = plugin.inner;
    std::vector<const LV2_Feature*> list;
    for (auto& f : copies)
        list.push_back (&f);
    list.push_back (nullptr);
    LV2UI_Handle inner = juceUi().instantiate (descriptor, uri, bundle, write, controller, widget, list.data());
    if (inner == nullptr)
        return nullptr;
    const auto* touch = static_cast<const LV2UI_Touch*> (lv2FeatureData (features, LV2_UI__touch));
    return new Ui{inner, Lv2PortWriter (
                             *plugin.processor, plugin.firstParameterPort,
                             [write, controller] (uint32_t port, float value)
                             { write (controller, port, sizeof (float), 0, &value); },
                             touch == nullptr ? Lv2PortWriter::Touch{}
                                              : [touch] (uint32_t port, bool grabbed)
                                 { touch->touch (touch->handle, port, grabbed); })};
}

void portEvent (LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    if (format == 0 && size == sizeof (float))
        ui (h).writer.hostValue (port, *static_cast<const float*> (buffer));
    juceUi().port_event (ui (h).inner, port, size, format, buffer);
}

// JUCE's UI extensions, each called with JUCE's handle.
template <typename T> const T& juceUiExtension (const char* uri)
{
    return *static_cast<const T*> (juceUi().extension_data (uri));
}

const LV2UI_Idle_Interface idle{
    [] (LV2UI_Handle h)
    {
        const int result = juceUiExtension<LV2UI_Idle_Interface> (LV2_UI__idleInterface).idle (ui (h).inner);
        ui (h).writer.idle();
        return result;
    }};
const LV2UI_Resize resize{
    nullptr, [] (LV2UI_Feature_Handle h, int width, int height)
    { return juceUiExtension<LV2UI_Resize> (LV2_UI__resize).ui_resize (ui (h).inner, width, height); }};
const LV2_Options_Interface uiOptions{
    [] (LV2_Handle h, LV2_Options_Option* options)
    { return juceUiExtension<LV2_Options_Interface> (LV2_OPTIONS__interface).get (ui (h).inner, options); },
    [] (LV2_Handle h, const LV2_Options_Option* options)
    { return juceUiExtension<LV2_Options_Interface> (LV2_OPTIONS__interface).set (ui (h).inner, options); }};

const void* uiExtensionData (const char* uri)
{
    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idle;
    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &resize;
    if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
        return &uiOptions;
    return juceUi().extension_data (uri);
}
} // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0 || juceLv2uiDescriptor (0) == nullptr)
        return nullptr;
    static const LV2UI_Descriptor descriptor{
        juceUi().URI,
        instantiateUi,
        [] (LV2UI_Handle h)
        {
            const auto inner = ui (h).inner;
            delete &ui (h);
            juceUi().cleanup (inner);
        },
        portEvent,
        uiExtensionData,
    };
    return &descriptor;
}
