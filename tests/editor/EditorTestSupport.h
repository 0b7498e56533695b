#pragma once

#include "editor/Dovedez_HalvornAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <vector>

// The editor's children in declaration order. The tests reach a child by its
// place in the editor's z-order, which the children table proves to be the
// member order.
#define HALVORN_EDITOR_CHILDREN(X)                                                              \
    X (sm57_button1) X (c414_button1) X (md421_button1) X (sm7b_button1) X (u87_button1)        \
    X (position_slider1) X (distance_slider1) X (presence_slider1)                              \
    X (position_label1) X (distance_label1) X (presence_label1)                                 \
    X (sm57_button2) X (c414_button2) X (md421_button2) X (sm7b_button2) X (u87_button2)        \
    X (position_slider2) X (distance_slider2) X (presence_slider2)                              \
    X (position_label2) X (distance_label2) X (presence_label2)                                 \
    X (balance_slider) X (balance_label) X (solo_button1) X (solo_button2)                      \
    X (ts_button1) X (ts_button2) X (nt5_room_button) X (solo_room_button)                      \
    X (room_balance_slider) X (room_balance_label) X (u87_room_button) X (ts_room_button)       \
    X (live_room_button) X (dead_room_button) X (room1_button) X (room2_button)                 \
    X (room_presence_slider) X (room_presence_label) X (mic1_button) X (mic2_button)            \
    X (room_button) X (microphone_label1) X (microphone_label2) X (microphone_label3)           \
    X (room_label) X (eco_mode_button)

#define HALVORN_ENUM_ENTRY(member) member,
enum class Child : int
{
    HALVORN_EDITOR_CHILDREN (HALVORN_ENUM_ENTRY) count
};
#undef HALVORN_ENUM_ENTRY

/** The editor's friend in the tests: lists the members themselves. */
struct EditorInspector
{
    struct Member
    {
        const char* name;
        const void* address;        // of the owning pointer, to check declaration order
        juce::Component* component; // what it owns
    };

    static std::vector<Member> members (Dovedez_HalvornAudioProcessorEditor& editor)
    {
#define HALVORN_MEMBER_ENTRY(member) Member { #member, &editor.member, editor.member.get() },
        return { HALVORN_EDITOR_CHILDREN (HALVORN_MEMBER_ENTRY) };
#undef HALVORN_MEMBER_ENTRY
    }
};

/** Runs the message loop for a while: triggered clicks, asynchronous slider
    notifications and timer ticks are delivered from here. */
void pumpMessages (int milliseconds);

/** A processor and its editor, with the editor's timer stopped so that each
    test decides when the controls follow the parameters. */
class EditorTest : public ::testing::Test
{
protected:
    EditorTest() { editor.stopTimer(); }

    template <typename ComponentType>
    ComponentType& child (Child which)
    {
        auto* component = dynamic_cast<ComponentType*> (editor.getChildComponent (static_cast<int> (which)));
        if (component == nullptr)
            throw std::logic_error ("child of another kind");
        return *component;
    }

    juce::Button& button (Child which) { return child<juce::Button> (which); }
    juce::Slider& slider (Child which) { return child<juce::Slider> (which); }

    float parameter (int index) const { return processor.getParameterValue (index); }
    void setParameter (int index, float value) { processor.setParameterFromEditor (index, value); }

    /** One timer tick, as the editor's timer would run it. */
    void tick() { editor.timerCallback(); }

    Dovedez_HalvornAudioProcessor processor;
    Dovedez_HalvornAudioProcessorEditor editor { processor };
};
