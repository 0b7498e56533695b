#pragma once

#include "processor/ParameterTable.h"

#include <array>
#include <cstddef>
#include <vector>

/** The editor's rules for the choices it offers, on a plain array of values,
    for writers that have no editor (the renderer's command line, a plug-in
    host's automation and generic controls).

    The processor's indexed interface stores whatever it is given; the editor
    keeps its selection toggles exclusive and a close microphone's distance
    within what was recorded for its model. A writer without the editor
    applies the same rules, one write at a time, so that it reaches the same
    values a user clicking the same controls in the same order would, and no
    IR file the editor could not ask for.
*/
namespace ChoiceRules
{
    using Values = std::array<float, ParameterTable::numParameters>;

    /** The defaults of every parameter, in index order. */
    inline Values defaults() noexcept
    {
        Values v {};
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = ParameterTable::entries[i].defaultValue;
        return v;
    }

    /** The members of a group, in index order; a fixed array, so that the
        rules can run on the audio thread (a host's write) without allocating. */
    struct Members
    {
        std::array<int, 5> indices;
        int count;

        const int* begin() const noexcept { return indices.data(); }
        const int* end() const noexcept { return indices.data() + count; }
    };

    /** Toggles of which at most one is on. A choice group needs one on (the
        IR file name is built from it); the solos may all be off. */
    struct Group
    {
        Members members;
        bool needsOneOn;
        const char* rule; // why the others go off, for messages
        const char* emptied; // what an empty group leaves, for messages
    };

    inline const std::array<Group, 6>& groups() noexcept
    {
        using P = ParameterTable::Index;
        // Constant-initialised: the first call takes no lock and allocates nothing.
        static constexpr std::array<Group, 6> all { {
            { { { P::mic1_is_selected_SM57, P::mic1_is_selected_C414, P::mic1_is_selected_MD421,
                  P::mic1_is_selected_SM7B, P::mic1_is_selected_U87 },
                5 },
              true,
              "one model per microphone",
              "microphone 1 without a model" },
            { { { P::mic2_is_selected_SM57, P::mic2_is_selected_C414, P::mic2_is_selected_MD421,
                  P::mic2_is_selected_SM7B, P::mic2_is_selected_U87 },
                5 },
              true,
              "one model per microphone",
              "microphone 2 without a model" },
            { { { P::room_is_selected_NT5, P::room_is_selected_U87 }, 2 }, true, "one room microphone model", "the room microphone without a model" },
            { { { P::live_room_is_selected, P::dead_room_is_selected }, 2 }, true, "one room for the NT5", "the NT5 without a room" },
            { { { P::room1_is_selected, P::room2_is_selected }, 2 }, true, "one room for the U87", "the U87 without a room" },
            { { { P::solo1_is_selected, P::solo2_is_selected, P::solo_room_is_selected }, 3 }, false, "one solo at a time", "" },
        } };
        return all;
    }

    /** The group a toggle belongs to, or nullptr. */
    inline const Group* groupOf (int index) noexcept
    {
        for (const auto& group : groups())
            for (auto member : group.members)
                if (member == index)
                    return &group;
        return nullptr;
    }

    /** The editor shows a toggle on only when it holds exactly 1. */
    inline bool isOn (const Values& values, int index) noexcept
    {
        return values[(size_t) index] == 1.0f;
    }

    /** True when no member of the group is on. */
    inline bool isEmpty (const Values& values, const Group& group) noexcept
    {
        for (auto member : group.members)
            if (isOn (values, member))
                return false;
        return true;
    }

    /** A value that a rule changed as the consequence of a write. */
    struct Change
    {
        int index;
        float from, to;
        const char* rule;
    };

    /** A close microphone's models, in the order of their parameters. */
    enum CloseModel : int
    {
        sm57,
        c414,
        md421,
        sm7b,
        u87,
        numCloseModels
    };

    /** Which of a close microphone's models are on, by CloseModel. */
    using ModelsOn = std::array<bool, numCloseModels>;

    /** A distance after the distance rules, and the rule that moved it
        (nullptr when it stays). */
    struct DistanceRuling
    {
        float distance;
        const char* rule;
    };

    constexpr const char* closeOnlyRule = "the SM57, MD421 and SM7B were recorded up to 2 inch only";
    constexpr const char* noInchesRule = "the U87 has no 1 inch and 2 inch recordings";

    constexpr bool isRecordedUpTo2InchOnly (int model) noexcept
    {
        return model == sm57 || model == md421 || model == sm7b;
    }

    /** The distance once `model` is switched on at `distance`; the editor
        applies it only to a model that ends up on. */
    constexpr DistanceRuling distanceWhenModelChosen (int model, float distance) noexcept
    {
        if (isRecordedUpTo2InchOnly (model) && distance > 2.0f)
            return { 2.0f, closeOnlyRule };
        if (model == u87 && (distance == 1.0f || distance == 2.0f))
            return { 0.0f, noInchesRule };
        return { distance, nullptr };
    }

    /** The distance once `distance` is chosen with the models `on`. A state
        may hold more than one model on; the 2 inch limit then comes first. */
    constexpr DistanceRuling distanceWhenDistanceChosen (const ModelsOn& on, float distance) noexcept
    {
        const bool upTo2InchOnly = on[sm57] || on[md421] || on[sm7b];
        if (upTo2InchOnly && distance > 2.0f)
            return { 2.0f, closeOnlyRule };
        if (on[u87] && distance == 1.0f)
            return { 0.0f, noInchesRule };
        if (on[u87] && distance == 2.0f)
            return { 3.0f, noInchesRule };
        return { distance, nullptr };
    }

    namespace Detail
    {
        using P = ParameterTable::Index;

        /** The close microphone (1 or 2) an index belongs to, or 0. Both
            chains' parameters lie in the same order from their first one. */
        inline int microphoneOf (int index) noexcept
        {
            if (index >= P::mic1_is_activated && index <= P::solo1_is_selected) return 1;
            if (index >= P::mic2_is_activated && index <= P::solo2_is_selected) return 2;
            return 0;
        }

        inline int offsetInChain (int index) noexcept
        {
            return index - (microphoneOf (index) == 1 ? (int) P::mic1_is_activated : (int) P::mic2_is_activated);
        }

        constexpr int sm57Offset = P::mic1_is_selected_SM57 - P::mic1_is_activated;
        constexpr int u87Offset = P::mic1_is_selected_U87 - P::mic1_is_activated;
        constexpr int distanceOffset = P::mic1_distance - P::mic1_is_activated;

        static_assert (P::mic2_distance - P::mic2_is_activated == distanceOffset
                           && P::mic2_is_selected_U87 - P::mic2_is_activated == u87Offset,
                       "both close-microphone chains keep their parameters in the same order");
        static_assert (u87Offset - sm57Offset == u87 - sm57 && P::mic1_is_selected_MD421 - P::mic1_is_selected_SM57 == md421,
                       "the model toggles lie in CloseModel's order");

        template <typename OnChange>
        void set (Values& values, int index, float to, const char* rule, OnChange& onChange)
        {
            auto& value = values[(size_t) index];
            const Change change { index, value, to, rule };
            value = to;
            if (change.from != to)
                onChange (change);
        }

        template <typename OnChange>
        void settle (Values& values, int distanceIndex, const DistanceRuling& ruling, OnChange& onChange)
        {
            if (ruling.rule != nullptr)
                set (values, distanceIndex, ruling.distance, ruling.rule, onChange);
        }

        /** A model switched on: the distance rule of that model. */
        template <typename OnChange>
        void limitDistanceForModel (Values& values, int index, OnChange& onChange)
        {
            const auto offset = offsetInChain (index);
            const auto distanceIndex = index - offset + distanceOffset;
            settle (values, distanceIndex,
                    distanceWhenModelChosen (offset - sm57Offset, values[(size_t) distanceIndex]), onChange);
        }

        /** A distance chosen: the distance rule of the microphone's current models. */
        template <typename OnChange>
        void settleDistance (Values& values, int distanceIndex, OnChange& onChange)
        {
            const auto firstModel = distanceIndex - distanceOffset + sm57Offset;
            ModelsOn on {};
            for (int model = 0; model < numCloseModels; ++model)
                on[(size_t) model] = isOn (values, firstModel + model);
            settle (values, distanceIndex, distanceWhenDistanceChosen (on, values[(size_t) distanceIndex]), onChange);
        }
    }

    /** Writes `value` at `index` and applies the editor's rules for it: a
        toggle switched on switches the others of its group off, a model
        switched on limits the microphone's distance, a distance is settled for
        the microphone's model. Calls onChange (const Change&) for each value
        the rules changed besides the write itself (the written value
        included, when a rule corrected it), in the order the editor changes
        them. Allocates nothing, so a host's write can take it on the audio
        thread. */
    template <typename OnChange>
    void apply (Values& values, int index, float value, OnChange&& onChange)
    {
        if (! ParameterTable::isValidIndex (index))
            return;

        values[(size_t) index] = value;

        if (const auto* group = groupOf (index); group != nullptr && value == 1.0f)
            for (auto member : group->members)
                if (member != index)
                    Detail::set (values, member, 0.0f, group->rule, onChange);

        const auto offset = Detail::offsetInChain (index);
        if (Detail::microphoneOf (index) != 0 && value == 1.0f && offset >= Detail::sm57Offset && offset <= Detail::u87Offset)
            Detail::limitDistanceForModel (values, index, onChange);
        else if (Detail::microphoneOf (index) != 0 && offset == Detail::distanceOffset)
            Detail::settleDistance (values, index, onChange);
    }

    /** apply, with the changes collected in order. */
    inline std::vector<Change> write (Values& values, int index, float value)
    {
        std::vector<Change> changes;
        apply (values, index, value, [&changes] (const Change& change)
        { changes.push_back (change); });
        return changes;
    }

    /** True when writing `value` at `index` would switch off the one selection
        of a group that needs one: the editor's radio buttons cannot be
        clicked off, so a writer that follows the editor refuses it. A group
        that holds two selections (an old state) may lose one of them. */
    inline bool switchesOffTheLastChoice (const Values& values, int index, float value) noexcept
    {
        const auto* group = groupOf (index);
        if (group == nullptr || ! group->needsOneOn || value == 1.0f || ! isOn (values, index))
            return false;

        for (auto member : group->members)
            if (member != index && isOn (values, member))
                return false;
        return true;
    }
}
