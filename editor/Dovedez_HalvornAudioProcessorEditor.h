#pragma once

#include "processor/ChoiceRules.h"
#include "processor/Dovedez_HalvornAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/** The processor's fixed-size 600 x 560 editor.

    The controls write the processor's parameters and, with every choice that
    names a different impulse response, the matching request flag. A 200 ms
    timer copies all parameters back into the controls whenever the processor
    has raised refreshFlag, and colours the three chain switches red while the
    processor reports clipping. Besides that the editor keeps each close
    microphone's distance to the distances recorded for its model and lets only
    one Solo button be on.

    Ownership: the 48 children are owned here and deleted one by one in
    declaration order. The processor outlives the editor.
    Threading: message thread only; the processor's values are read and written
    through its atomics.
*/
class Dovedez_HalvornAudioProcessorEditor : public juce::AudioProcessorEditor,
                                            public juce::Timer,
                                            public juce::Button::Listener,
                                            public juce::Slider::Listener
{
public:
    explicit Dovedez_HalvornAudioProcessorEditor (Dovedez_HalvornAudioProcessor& ownerProcessor);
    ~Dovedez_HalvornAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button* buttonThatWasClicked) override;
    void sliderValueChanged (juce::Slider* sliderThatWasMoved) override;

private:
    friend struct EditorInspector; // lets the tests reach the children by member

    Dovedez_HalvornAudioProcessor& getProcessor() const noexcept;
    void writeParameter (int index, float value);
    // Each also raises the request the parameter's table entry names.
    void writeButton (const juce::Button& button, int parameterIndex);
    void writeSlider (const juce::Slider& slider, int parameterIndex);

    void limitDistanceForModel (const juce::Button& modelButton, int model, juce::Slider& distanceSlider);
    ChoiceRules::ModelsOn modelsOn (int mic) const;
    void applyDistanceRules (int mic);
    void excludeOtherSolos (const juce::Button& clicked);

    void refreshControlsFromParameters();
    void refreshSlider (juce::Slider& slider, int parameterIndex);
    void refreshButton (juce::Button& button, int parameterIndex);
    void updateClipIndicator();

    //==============================================================================
    // Declaration order is creation order, z-order and deletion order.
    std::unique_ptr<juce::ToggleButton> sm57_button1;
    std::unique_ptr<juce::ToggleButton> c414_button1;
    std::unique_ptr<juce::ToggleButton> md421_button1;
    std::unique_ptr<juce::ToggleButton> sm7b_button1;
    std::unique_ptr<juce::ToggleButton> u87_button1;
    std::unique_ptr<juce::Slider> position_slider1;
    std::unique_ptr<juce::Slider> distance_slider1;
    std::unique_ptr<juce::Slider> presence_slider1;
    std::unique_ptr<juce::Label> position_label1;
    std::unique_ptr<juce::Label> distance_label1;
    std::unique_ptr<juce::Label> presence_label1;
    std::unique_ptr<juce::ToggleButton> sm57_button2;
    std::unique_ptr<juce::ToggleButton> c414_button2;
    std::unique_ptr<juce::ToggleButton> md421_button2;
    std::unique_ptr<juce::ToggleButton> sm7b_button2;
    std::unique_ptr<juce::ToggleButton> u87_button2;
    std::unique_ptr<juce::Slider> position_slider2;
    std::unique_ptr<juce::Slider> distance_slider2;
    std::unique_ptr<juce::Slider> presence_slider2;
    std::unique_ptr<juce::Label> position_label2;
    std::unique_ptr<juce::Label> distance_label2;
    std::unique_ptr<juce::Label> presence_label2;
    std::unique_ptr<juce::Slider> balance_slider;
    std::unique_ptr<juce::Label> balance_label;
    std::unique_ptr<juce::ToggleButton> solo_button1;
    std::unique_ptr<juce::ToggleButton> solo_button2;
    std::unique_ptr<juce::ToggleButton> ts_button1;
    std::unique_ptr<juce::ToggleButton> ts_button2;
    std::unique_ptr<juce::ToggleButton> nt5_room_button;
    std::unique_ptr<juce::ToggleButton> solo_room_button;
    std::unique_ptr<juce::Slider> room_balance_slider;
    std::unique_ptr<juce::Label> room_balance_label;
    std::unique_ptr<juce::ToggleButton> u87_room_button;
    std::unique_ptr<juce::ToggleButton> ts_room_button;
    std::unique_ptr<juce::ToggleButton> live_room_button;
    std::unique_ptr<juce::ToggleButton> dead_room_button;
    std::unique_ptr<juce::ToggleButton> room1_button;
    std::unique_ptr<juce::ToggleButton> room2_button;
    std::unique_ptr<juce::Slider> room_presence_slider;
    std::unique_ptr<juce::Label> room_presence_label;
    std::unique_ptr<juce::TextButton> mic1_button;
    std::unique_ptr<juce::TextButton> mic2_button;
    std::unique_ptr<juce::TextButton> room_button;
    std::unique_ptr<juce::Label> microphone_label1;
    std::unique_ptr<juce::Label> microphone_label2;
    std::unique_ptr<juce::Label> microphone_label3;
    std::unique_ptr<juce::Label> room_label;
    std::unique_ptr<juce::ToggleButton> eco_mode_button;

    /** The parameter a control writes and shows; the control is owned above. */
    template <typename Control>
    struct Binding
    {
        Control* control;
        ParameterTable::Index parameter;
    };

    std::array<Binding<juce::Button>, 26> buttonBindings {};
    std::array<Binding<juce::Slider>, 9> sliderBindings {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dovedez_HalvornAudioProcessorEditor)
};
