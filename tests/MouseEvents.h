#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A synthesised mouse event on a component, in its own coordinates, for calling its handlers directly.
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt,
                                    juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(),
            at,
            mods,
            juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation,
            juce::MouseInputSource::defaultRotation,
            juce::MouseInputSource::defaultTiltX,
            juce::MouseInputSource::defaultTiltY,
            &c,
            &c,
            now,
            downAt,
            now,
            clicks,
            at != downAt};
}

// A left click; buttons keep their mouse handlers protected, components do not.
inline void press (juce::Component& button)
{
    const auto at = button.getLocalBounds().getCentre().toFloat();
    button.mouseDown (mouseEvent (button, at, at));
    button.mouseUp (mouseEvent (button, at, at));
}
