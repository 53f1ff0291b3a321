/*
 * Makes CorvantaApplication the process's JUCE application and starts it.
 */
#include "CorvantaApplication.h"

START_JUCE_APPLICATION (CorvantaApplication)
