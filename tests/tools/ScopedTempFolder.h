#pragma once

#include "TestSupport.h"

#include <juce_core/juce_core.h>

/** A fresh folder in the system's temp directory, deleted with its contents. */
class ScopedTempFolder
{
public:
    ScopedTempFolder()
        : folder (TestSupport::createUniqueTempFolder ("halvorn-tools-test"))
    {
    }

    ~ScopedTempFolder() { folder.deleteRecursively(); }

    ScopedTempFolder (const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator= (const ScopedTempFolder&) = delete;

    const juce::File& get() const { return folder; }

private:
    juce::File folder;
};
