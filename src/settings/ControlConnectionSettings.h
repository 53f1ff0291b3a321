#pragma once

#include "ManagedPropertiesFile.h"

namespace corvanta::settings
{
/** How the controls reach the arranger. */
enum class ControlConnectionMode
{
    wifi = 1, // the pages send over the network
    usb = 2   // the controls come through the USB surface's MIDI ports
};

class ControlConnectionSettings
{
public:
    ControlConnectionSettings();

    ControlConnectionMode getControlConnectionMode() const;
    void setControlConnectionMode (ControlConnectionMode mode);

private:
    ManagedPropertiesFile* properties;
};
} // namespace corvanta::settings
