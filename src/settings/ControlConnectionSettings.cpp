/*
 * Reads and writes the stored control connection mode in the shared properties file, saving after
 * each change.
 */
#include "ControlConnectionSettings.h"

namespace corvanta::settings
{
ControlConnectionSettings::ControlConnectionSettings() : properties (ManagedPropertiesFile::getInstance()) {}

ControlConnectionMode ControlConnectionSettings::getControlConnectionMode() const
{
    // Only the stored usb value gives usb; a missing or unknown value reads as wifi.
    return properties->getIntValue ("controlConnectionMode", (int) ControlConnectionMode::wifi) == (int) ControlConnectionMode::usb
               ? ControlConnectionMode::usb
               : ControlConnectionMode::wifi;
}

void ControlConnectionSettings::setControlConnectionMode (ControlConnectionMode mode)
{
    properties->setValue ("controlConnectionMode", (int) mode);
    properties->saveIfStillNeeded();
}
} // namespace corvanta::settings
