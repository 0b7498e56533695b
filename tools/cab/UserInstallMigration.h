#pragma once

#include <juce_core/juce_core.h>

namespace halvorn::cab
{

/** Earlier versions imported into the user install's copy of the factory
    library, keeping the factory file beside each replaced one as NAME.orig
    and the one replaced last as NAME.bak. This moves every such import into
    the user's own IRs (a slot the own IRs already hold keeps its file, and
    the import joins the slot's history, as does a .bak that differs from the
    factory file) and puts the factory file back, so that the copy holds
    factory files only and a later install can replace it without loss.

    Returns one line per slot moved; `errors` gets what could not be moved
    (that slot is left as it was). Does nothing when `factoryCopy` holds no
    NAME.orig. */
juce::StringArray moveImportsOutOf (const juce::File& factoryCopy, const juce::File& ownIRs, juce::StringArray& errors);

} // namespace halvorn::cab
