#pragma once

#include "ir_library/IrFileNaming.h"
#include "processor/ChoiceRules.h"

#include <set>
#include <string>

/** Every IR file name the editor can lead to, found by walking the editor's
    own states: each model toggle with every distance the slider can be moved
    to (0..5), corrected by the editor's distance rule, every position and
    presence, with and without the pedal; the room toggles likewise. The names
    come from the product's own naming code. */
namespace ReachableIrNames
{
    /** The editor's distance rule for a close microphone with one model on. */
inline float settledDistance (int model, float distance)
{
    ChoiceRules::ModelsOn on {};
    on[(size_t) model] = true;
    return ChoiceRules::distanceWhenDistanceChosen (on, distance).distance;
}

inline std::set<std::string> closeMicrophones()
{
    std::set<std::string> names;
    for (int model = 0; model < ChoiceRules::numCloseModels; ++model)
        for (int slider = 0; slider <= 5; ++slider)
            for (int position = 0; position <= 3; ++position)
                for (int presence = 1; presence <= 5; ++presence)
                    for (int pedal = 0; pedal <= 1; ++pedal)
                    {
                        float flags[5] {};
                        flags[model] = 1.0f;
                        const float distance = settledDistance (model, (float) slider);
                        names.insert (IrFileNaming::micFileName (flags[0], flags[1], flags[2], flags[3], flags[4],
                                                                 (float) position, distance, (float) presence,
                                                                 (float) pedal)
                                          .toStdString());
                    }
    return names;
}

inline std::set<std::string> rooms()
{
    std::set<std::string> names;
    for (int nt5 = 0; nt5 <= 1; ++nt5)
        for (int live = 0; live <= 1; ++live)
            for (int room1 = 0; room1 <= 1; ++room1)
                for (int presence = 1; presence <= 5; ++presence)
                    for (int pedal = 0; pedal <= 1; ++pedal)
                        names.insert (IrFileNaming::roomFileName ((float) nt5, (float) (1 - nt5), (float) live,
                                                                  (float) (1 - live), (float) room1, (float) (1 - room1),
                                                                  (float) pedal, (float) presence)
                                          .toStdString());
    return names;
}

inline std::set<std::string> all()
{
    auto names = closeMicrophones();
    names.merge (rooms());
    return names;
}
}
