#include "standalone/StandaloneFilterApplication.h"

START_JUCE_APPLICATION (StandaloneFilterApplication)
