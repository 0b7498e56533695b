#include "editor/Dovedez_HalvornAudioProcessorEditor.h"

namespace
{
    namespace pt = ParameterTable;

    const juce::Colour backgroundColour { 0xff231b1b };
    const juce::Colour controlTextColour { 0xffb0b0b0 };
    const juce::Colour switchOffColour { 0x70b8aba8 };
    const juce::Colour switchOnColour { 0xffb8aba8 };
    const juce::Colour clippingColour { 0xffff0000 };
    const juce::Colour thumbColour { 0xffa89b98 };
    const juce::Colour invisibleHighlight { 0x001111ee };
    const juce::Colour transparent { 0x00000000 };

    // The position box turns light once a distance is chosen; the framework's
    // default value text is white and would vanish on it.
    const juce::Colour positionBoxNear { 0xffffffff };
    const juce::Colour positionBoxFar { 0xff808080 };
    const juce::Colour textOnLightBox { 0xff000000 };

    constexpr int noRadioGroup = 0;
    constexpr int valueBoxHeight = 20;

    const char* const positionTooltip = "Position:\n    0 = cap\n    1 = edge\n    2 = cone_near\n    3 = cone_far";
    const char* const distanceTooltip = "Distance:\n    0 = grill (0 inch)\n    1 = 1 inch\n    2 = 2 inch\n"
                                        "    3 = 1 foot\n    4 = 2 foot\n    5 = 4 foot";
    const char* const presenceTooltip = "Presence Setting of Peavey 6505+ (1...5)";

    std::unique_ptr<juce::ToggleButton> makeToggleButton (juce::Component& parent, juce::Button::Listener& listener,
                                                          const char* text, int radioGroup, bool initiallyOn)
    {
        auto button = std::make_unique<juce::ToggleButton> ("new toggle button");
        parent.addAndMakeVisible (*button);
        button->setButtonText (juce::translate (text));

        if (radioGroup != noRadioGroup)
            button->setRadioGroupId (radioGroup);

        button->addListener (&listener);

        // Only a starting picture: the first timer tick replaces it with the parameters.
        if (initiallyOn)
            button->setToggleState (true, juce::dontSendNotification);

        button->setColour (juce::ToggleButton::textColourId, controlTextColour);
        return button;
    }

    std::unique_ptr<juce::TextButton> makeSwitch (juce::Component& parent, juce::Button::Listener& listener,
                                                  const char* text)
    {
        auto button = std::make_unique<juce::TextButton> ("new button");
        parent.addAndMakeVisible (*button);
        button->setButtonText (juce::translate (text));
        button->addListener (&listener);
        button->setColour (juce::TextButton::buttonColourId, switchOffColour);
        button->setColour (juce::TextButton::buttonOnColourId, switchOnColour);
        return button;
    }

    struct SliderSpec
    {
        const char* name;
        double minimum, maximum, interval;
        juce::Slider::TextEntryBoxPosition valueBox;
        int valueBoxWidth;
    };

    std::unique_ptr<juce::Slider> makeSlider (juce::Component& parent, juce::Slider::Listener& listener,
                                              const SliderSpec& spec)
    {
        auto slider = std::make_unique<juce::Slider> (spec.name);
        parent.addAndMakeVisible (*slider);
        slider->setRange (spec.minimum, spec.maximum, spec.interval);
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (spec.valueBox, false, spec.valueBoxWidth, valueBoxHeight);
        slider->setColour (juce::Slider::thumbColourId, thumbColour);
        slider->setColour (juce::Slider::textBoxHighlightColourId, invisibleHighlight);
        slider->addListener (&listener);
        return slider;
    }

    struct LabelSpec
    {
        const char* name;
        const char* text;
        const char* tooltip; // nullptr: none
        bool bold;
        juce::Justification justification;
        bool setsHighlight;
    };

    std::unique_ptr<juce::Label> makeLabel (juce::Component& parent, const LabelSpec& spec)
    {
        auto label = std::make_unique<juce::Label> (spec.name, juce::translate (spec.text));
        parent.addAndMakeVisible (*label);

        if (spec.tooltip != nullptr)
            label->setTooltip (juce::translate (spec.tooltip));

        label->setFont (juce::Font (15.0f, spec.bold ? juce::Font::bold : juce::Font::plain));
        label->setJustificationType (spec.justification);
        label->setEditable (false, false, false);
        label->setColour (juce::Label::textColourId, spec.bold ? juce::Colours::white : controlTextColour);
        label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
        label->setColour (juce::TextEditor::backgroundColourId, transparent);

        if (spec.setsHighlight)
            label->setColour (juce::TextEditor::highlightColourId, invisibleHighlight);

        return label;
    }

    LabelSpec valueLabel (const char* name, const char* text, const char* tooltip)
    {
        return { name, text, tooltip, false, juce::Justification::centred, true };
    }

    float toggleValue (const juce::Button& button) noexcept
    {
        return button.getToggleState() ? 1.0f : 0.0f;
    }
}

//==============================================================================
Dovedez_HalvornAudioProcessorEditor::Dovedez_HalvornAudioProcessorEditor (Dovedez_HalvornAudioProcessor& ownerProcessor)
    : AudioProcessorEditor (ownerProcessor)
{
    using juce::Slider;
    using juce::Justification;
    auto& self = *this;

    sm57_button1 = makeToggleButton (self, self, "SM57", 1, true);
    c414_button1 = makeToggleButton (self, self, "C414", 1, false);
    md421_button1 = makeToggleButton (self, self, "MD421", 1, false);
    sm7b_button1 = makeToggleButton (self, self, "SM7B", 1, false);
    u87_button1 = makeToggleButton (self, self, "U87", 1, false);
    position_slider1 = makeSlider (self, self, { "position slider1", 0, 3, 1, Slider::TextBoxLeft, 20 });
    distance_slider1 = makeSlider (self, self, { "distance slider1", 0, 5, 1, Slider::TextBoxLeft, 20 });
    presence_slider1 = makeSlider (self, self, { "presence slider 1", 1, 5, 1, Slider::TextBoxLeft, 20 });
    position_label1 = makeLabel (self, valueLabel ("position label 1", "Postition", positionTooltip));
    distance_label1 = makeLabel (self, valueLabel ("distance label 1", "Distance", distanceTooltip));
    presence_label1 = makeLabel (self, valueLabel ("presence label 1", "Presence", presenceTooltip));

    sm57_button2 = makeToggleButton (self, self, "SM57", 2, true);
    c414_button2 = makeToggleButton (self, self, "C414", 2, false);
    md421_button2 = makeToggleButton (self, self, "MD421", 2, false);
    sm7b_button2 = makeToggleButton (self, self, "SM7B", 2, false);
    u87_button2 = makeToggleButton (self, self, "U87", 2, false);
    position_slider2 = makeSlider (self, self, { "position slider2", 0, 3, 1, Slider::TextBoxRight, 20 });
    distance_slider2 = makeSlider (self, self, { "distance slider2", 0, 5, 1, Slider::TextBoxRight, 20 });
    presence_slider2 = makeSlider (self, self, { "presence slider 2", 1, 5, 1, Slider::TextBoxRight, 20 });
    position_label2 = makeLabel (self, valueLabel ("position label 2", "Postition", positionTooltip));
    distance_label2 = makeLabel (self, valueLabel ("distance label 2", "Distance", distanceTooltip));
    presence_label2 = makeLabel (self, valueLabel ("presence label 2", "Presence", presenceTooltip));

    balance_slider = makeSlider (self, self, { "balance slider", -1, 1, 0.1, Slider::TextBoxAbove, 35 });
    balance_label = makeLabel (self, { "balance label", "Balance", "Balance between both Microphones",
                                       false, Justification::centredBottom, false });
    solo_button1 = makeToggleButton (self, self, "Solo", noRadioGroup, false);
    solo_button2 = makeToggleButton (self, self, "Solo", noRadioGroup, false);
    ts_button1 = makeToggleButton (self, self, "Tube Screamer", noRadioGroup, false);
    ts_button2 = makeToggleButton (self, self, "Tube Screamer", noRadioGroup, false);

    nt5_room_button = makeToggleButton (self, self, "NT5", 3, true);
    solo_room_button = makeToggleButton (self, self, "Solo", noRadioGroup, false);
    room_balance_slider = makeSlider (self, self, { "balance room slider", 0, 1, 0.1, Slider::TextBoxLeft, 35 });
    room_balance_label = makeLabel (self, { "balance label", "Dry    -    Wet",
                                            "Balance between close Microphones and room Microphones",
                                            false, Justification::centredBottom, true });
    u87_room_button = makeToggleButton (self, self, "U87", 3, false);
    ts_room_button = makeToggleButton (self, self, "Tube Screamer", noRadioGroup, false);
    live_room_button = makeToggleButton (self, self, "Live Room", 4, true);
    dead_room_button = makeToggleButton (self, self, "Dead Room", 4, false);
    room1_button = makeToggleButton (self, self, "Room 1 (mono)", 5, true);
    room2_button = makeToggleButton (self, self, "Room 2 (mono)", 5, false);
    room_presence_slider = makeSlider (self, self, { "presence slider 1", 1, 5, 1, Slider::TextBoxLeft, 20 });
    room_presence_label = makeLabel (self, valueLabel ("presence label 1", "Presence", presenceTooltip));

    mic1_button = makeSwitch (self, self, "Mic 1");
    mic2_button = makeSwitch (self, self, "Mic 2");
    room_button = makeSwitch (self, self, "Room");

    microphone_label1 = makeLabel (self, { "microphone label 1", "Microphone", nullptr, true, Justification::centred, true });
    microphone_label2 = makeLabel (self, { "microphone label 2", "Microphone", nullptr, true, Justification::centred, false });
    microphone_label3 = makeLabel (self, { "microphone label 3", "Microphone", nullptr, true, Justification::centred, false });
    room_label = makeLabel (self, { "microphone label 1", "Room", nullptr, true, Justification::centred, false });

    // Eco Mode is reached through the parameter and the saved state only.
    eco_mode_button = std::make_unique<juce::ToggleButton> ("new toggle button");
    addAndMakeVisible (*eco_mode_button);
    eco_mode_button->setTooltip (juce::translate ("reduces complexity of computations for lower cpu load, "
                                                  "but for the cost of sound quality"));
    eco_mode_button->setButtonText (juce::translate ("Eco Mode"));
    eco_mode_button->addListener (this);
    eco_mode_button->setColour (juce::ToggleButton::textColourId, controlTextColour);
    eco_mode_button->setVisible (false);
    eco_mode_button->setEnabled (false);

    setSize (600, 560);

    // The first tick loads every control from the parameters.
    getProcessor().refreshFlag = true;
    startTimer (200);

    for (auto* button : std::initializer_list<juce::Button*> { sm57_button1.get(), c414_button1.get(), md421_button1.get(),
                          sm7b_button1.get(), u87_button1.get(), sm57_button2.get(), c414_button2.get(),
                          md421_button2.get(), sm7b_button2.get(), u87_button2.get(), solo_button1.get(),
                          solo_button2.get(), ts_button1.get(), ts_button2.get(), nt5_room_button.get(),
                          solo_room_button.get(), u87_room_button.get(), ts_room_button.get(),
                          live_room_button.get(), dead_room_button.get(), room1_button.get(), room2_button.get(),
                          mic1_button.get(), mic2_button.get(), room_button.get(),
                          eco_mode_button.get() })
        button->setClickingTogglesState (true);
}

Dovedez_HalvornAudioProcessorEditor::~Dovedez_HalvornAudioProcessorEditor()
{
    sm57_button1.reset();
    c414_button1.reset();
    md421_button1.reset();
    sm7b_button1.reset();
    u87_button1.reset();
    position_slider1.reset();
    distance_slider1.reset();
    presence_slider1.reset();
    position_label1.reset();
    distance_label1.reset();
    presence_label1.reset();
    sm57_button2.reset();
    c414_button2.reset();
    md421_button2.reset();
    sm7b_button2.reset();
    u87_button2.reset();
    position_slider2.reset();
    distance_slider2.reset();
    presence_slider2.reset();
    position_label2.reset();
    distance_label2.reset();
    presence_label2.reset();
    balance_slider.reset();
    balance_label.reset();
    solo_button1.reset();
    solo_button2.reset();
    ts_button1.reset();
    ts_button2.reset();
    nt5_room_button.reset();
    solo_room_button.reset();
    room_balance_slider.reset();
    room_balance_label.reset();
    u87_room_button.reset();
    ts_room_button.reset();
    live_room_button.reset();
    dead_room_button.reset();
    room1_button.reset();
    room2_button.reset();
    room_presence_slider.reset();
    room_presence_label.reset();
    mic1_button.reset();
    mic2_button.reset();
    room_button.reset();
    microphone_label1.reset();
    microphone_label2.reset();
    microphone_label3.reset();
    room_label.reset();
    eco_mode_button.reset();
}

//==============================================================================
void Dovedez_HalvornAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void Dovedez_HalvornAudioProcessorEditor::resized()
{
    sm57_button1->setBounds (24, 125, 72, 24);
    c414_button1->setBounds (24, 237, 72, 24);
    md421_button1->setBounds (24, 189, 72, 24);
    sm7b_button1->setBounds (24, 157, 72, 24);
    u87_button1->setBounds (24, 269, 72, 24);
    position_slider1->setBounds (104, 169, 150, 24);
    distance_slider1->setBounds (104, 217, 150, 24);
    presence_slider1->setBounds (104, 285, 150, 24);
    position_label1->setBounds (128, 157, 120, 14);
    distance_label1->setBounds (128, 205, 120, 14);
    presence_label1->setBounds (128, 273, 120, 14);
    sm57_button2->setBounds (519, 125, 72, 24);
    c414_button2->setBounds (519, 237, 72, 24);
    md421_button2->setBounds (519, 189, 72, 24);
    sm7b_button2->setBounds (519, 157, 72, 24);
    u87_button2->setBounds (519, 269, 72, 24);
    position_slider2->setBounds (345, 169, 150, 24);
    distance_slider2->setBounds (345, 217, 150, 24);
    presence_slider2->setBounds (345, 285, 150, 24);
    position_label2->setBounds (352, 157, 119, 14);
    distance_label2->setBounds (352, 205, 119, 14);
    presence_label2->setBounds (352, 273, 119, 14);
    balance_slider->setBounds (222, 96, 150, 40);
    balance_label->setBounds (222, 63, 150, 24);
    solo_button1->setBounds (117, 77, 56, 24);
    solo_button2->setBounds (427, 77, 56, 24);
    ts_button1->setBounds (104, 317, 152, 24);
    ts_button2->setBounds (344, 317, 151, 24);
    nt5_room_button->setBounds (56, 426, 72, 24);
    solo_room_button->setBounds (272, 434, 56, 24);
    room_balance_slider->setBounds (384, 426, 154, 24);
    room_balance_label->setBounds (424, 414, 104, 14);
    u87_room_button->setBounds (56, 498, 72, 24);
    ts_room_button->setBounds (388, 526, 148, 24);
    live_room_button->setBounds (136, 410, 88, 24);
    dead_room_button->setBounds (136, 442, 88, 24);
    room1_button->setBounds (140, 484, 124, 24);
    room2_button->setBounds (140, 516, 124, 24);
    room_presence_slider->setBounds (388, 494, 150, 24);
    room_presence_label->setBounds (416, 482, 112, 14);
    mic1_button->setBounds (101, 29, 48, 32);
    mic2_button->setBounds (443, 29, 48, 32);
    room_button->setBounds (272, 386, 56, 32);
    microphone_label1->setBounds (16, 104, 90, 14);
    microphone_label2->setBounds (507, 104, 90, 14);
    microphone_label3->setBounds (36, 384, 90, 14);
    room_label->setBounds (144, 384, 80, 14);
    eco_mode_button->setBounds (256, 8, 88, 24);
}

//==============================================================================
void Dovedez_HalvornAudioProcessorEditor::buttonClicked (juce::Button* b)
{
    if (b == sm57_button1.get())          { writeButton (*b, pt::mic1_is_selected_SM57, pt::mic1_load_new_IR); limitDistanceForModel (*b, ChoiceRules::sm57, *distance_slider1); }
    else if (b == c414_button1.get())     { writeButton (*b, pt::mic1_is_selected_C414, pt::mic1_load_new_IR); }
    else if (b == md421_button1.get())    { writeButton (*b, pt::mic1_is_selected_MD421, pt::mic1_load_new_IR); limitDistanceForModel (*b, ChoiceRules::md421, *distance_slider1); }
    else if (b == sm7b_button1.get())     { writeButton (*b, pt::mic1_is_selected_SM7B, pt::mic1_load_new_IR); limitDistanceForModel (*b, ChoiceRules::sm7b, *distance_slider1); }
    else if (b == u87_button1.get())      { writeButton (*b, pt::mic1_is_selected_U87, pt::mic1_load_new_IR); limitDistanceForModel (*b, ChoiceRules::u87, *distance_slider1); }
    else if (b == sm57_button2.get())     { writeButton (*b, pt::mic2_is_selected_SM57, pt::mic2_load_new_IR); limitDistanceForModel (*b, ChoiceRules::sm57, *distance_slider2); }
    else if (b == c414_button2.get())     { writeButton (*b, pt::mic2_is_selected_C414, pt::mic2_load_new_IR); }
    else if (b == md421_button2.get())    { writeButton (*b, pt::mic2_is_selected_MD421, pt::mic2_load_new_IR); limitDistanceForModel (*b, ChoiceRules::md421, *distance_slider2); }
    else if (b == sm7b_button2.get())     { writeButton (*b, pt::mic2_is_selected_SM7B, pt::mic2_load_new_IR); limitDistanceForModel (*b, ChoiceRules::sm7b, *distance_slider2); }
    else if (b == u87_button2.get())      { writeButton (*b, pt::mic2_is_selected_U87, pt::mic2_load_new_IR); limitDistanceForModel (*b, ChoiceRules::u87, *distance_slider2); }
    else if (b == solo_button1.get())     { writeButton (*b, pt::solo1_is_selected, pt::create_new_IRsum); excludeOtherSolos (*b, *solo_button2, *solo_room_button); }
    else if (b == solo_button2.get())     { writeButton (*b, pt::solo2_is_selected, pt::create_new_IRsum); excludeOtherSolos (*b, *solo_button1, *solo_room_button); }
    else if (b == solo_room_button.get()) { writeButton (*b, pt::solo_room_is_selected, pt::create_new_IRsum); excludeOtherSolos (*b, *solo_button1, *solo_button2); }
    else if (b == ts_button1.get())       { writeButton (*b, pt::ts1_is_selected, pt::mic1_load_new_IR); }
    else if (b == ts_button2.get())       { writeButton (*b, pt::ts2_is_selected, pt::mic2_load_new_IR); }
    else if (b == nt5_room_button.get())  { writeButton (*b, pt::room_is_selected_NT5, pt::room_load_new_IR); }
    else if (b == u87_room_button.get())  { writeButton (*b, pt::room_is_selected_U87, pt::room_load_new_IR); }
    else if (b == ts_room_button.get())   { writeButton (*b, pt::ts_room_is_selected, pt::room_load_new_IR); }
    else if (b == live_room_button.get()) { writeButton (*b, pt::live_room_is_selected, pt::room_load_new_IR); }
    else if (b == dead_room_button.get()) { writeButton (*b, pt::dead_room_is_selected, pt::room_load_new_IR); }
    else if (b == room1_button.get())     { writeButton (*b, pt::room1_is_selected, pt::room_load_new_IR); }
    else if (b == room2_button.get())     { writeButton (*b, pt::room2_is_selected, pt::room_load_new_IR); }
    else if (b == mic1_button.get())      { writeButton (*b, pt::mic1_is_activated, pt::mic1_load_new_IR); }
    else if (b == mic2_button.get())      { writeButton (*b, pt::mic2_is_activated, pt::mic2_load_new_IR); }
    else if (b == room_button.get())      { writeButton (*b, pt::room_is_activated, pt::create_new_IRsum); }
    else if (b == eco_mode_button.get())
    {
        writeButton (*b, pt::eco_mode, pt::create_new_IRsum);
        writeParameter (pt::eco_mode__was_toggled, 1.0f);
    }
}

void Dovedez_HalvornAudioProcessorEditor::sliderValueChanged (juce::Slider* s)
{
    if (s == position_slider1.get())          { writeSlider (*s, pt::mic1_position, pt::mic1_load_new_IR); }
    else if (s == distance_slider1.get())     { applyDistanceRules (1); writeSlider (*s, pt::mic1_distance, pt::mic1_load_new_IR); }
    else if (s == presence_slider1.get())     { writeSlider (*s, pt::amp1_presence, pt::mic1_load_new_IR); }
    else if (s == position_slider2.get())     { writeSlider (*s, pt::mic2_position, pt::mic2_load_new_IR); }
    else if (s == distance_slider2.get())     { applyDistanceRules (2); writeSlider (*s, pt::mic2_distance, pt::mic2_load_new_IR); }
    else if (s == presence_slider2.get())     { writeSlider (*s, pt::amp2_presence, pt::mic2_load_new_IR); }
    else if (s == balance_slider.get())       { writeSlider (*s, pt::balance, pt::create_new_IRsum); }
    else if (s == room_balance_slider.get())  { writeSlider (*s, pt::room_balance, pt::create_new_IRsum); }
    else if (s == room_presence_slider.get()) { writeSlider (*s, pt::room_presence, pt::room_load_new_IR); }
}

void Dovedez_HalvornAudioProcessorEditor::timerCallback()
{
    // Taking the flag before reading means a change made meanwhile raises it
    // again and is shown on the next tick instead of being lost.
    if (getProcessor().refreshFlag.exchange (false))
        refreshControlsFromParameters();

    updateClipIndicator();
}

//==============================================================================
Dovedez_HalvornAudioProcessor& Dovedez_HalvornAudioProcessorEditor::getProcessor() const noexcept
{
    return static_cast<Dovedez_HalvornAudioProcessor&> (processor);
}

void Dovedez_HalvornAudioProcessorEditor::writeParameter (int index, float value)
{
    getProcessor().setParameterFromEditor (index, value);
}

void Dovedez_HalvornAudioProcessorEditor::writeButton (const juce::Button& button, int parameterIndex, int requestIndex)
{
    writeParameter (parameterIndex, toggleValue (button));
    writeParameter (requestIndex, 1.0f);
}

void Dovedez_HalvornAudioProcessorEditor::writeSlider (const juce::Slider& slider, int parameterIndex, int requestIndex)
{
    writeParameter (parameterIndex, static_cast<float> (slider.getValue()));
    writeParameter (requestIndex, 1.0f);
}

void Dovedez_HalvornAudioProcessorEditor::limitDistanceForModel (const juce::Button& modelButton, int model,
                                                                 juce::Slider& distanceSlider)
{
    if (! modelButton.getToggleState())
        return;

    const auto ruling = ChoiceRules::distanceWhenModelChosen (model, static_cast<float> (distanceSlider.getValue()));
    if (ruling.rule != nullptr)
        distanceSlider.setValue (ruling.distance, juce::sendNotificationAsync);
}

ChoiceRules::ModelsOn Dovedez_HalvornAudioProcessorEditor::modelsOn (int mic) const
{
    const bool first = (mic == 1);
    ChoiceRules::ModelsOn on {};
    on[ChoiceRules::sm57] = (first ? sm57_button1 : sm57_button2)->getToggleState();
    on[ChoiceRules::c414] = (first ? c414_button1 : c414_button2)->getToggleState();
    on[ChoiceRules::md421] = (first ? md421_button1 : md421_button2)->getToggleState();
    on[ChoiceRules::sm7b] = (first ? sm7b_button1 : sm7b_button2)->getToggleState();
    on[ChoiceRules::u87] = (first ? u87_button1 : u87_button2)->getToggleState();
    return on;
}

void Dovedez_HalvornAudioProcessorEditor::applyDistanceRules (int mic)
{
    const bool first = (mic == 1);
    auto& distanceSlider = first ? *distance_slider1 : *distance_slider2;
    auto& positionSlider = first ? *position_slider1 : *position_slider2;

    const auto ruling = ChoiceRules::distanceWhenDistanceChosen (modelsOn (mic),
                                                                 static_cast<float> (distanceSlider.getValue()));
    if (ruling.rule != nullptr)
        distanceSlider.setValue (ruling.distance, juce::sendNotificationAsync);

    // From 1 foot on the position on the speaker no longer matters.
    const auto adjusted = static_cast<float> (distanceSlider.getValue());
    positionSlider.setColour (juce::Slider::textBoxTextColourId, textOnLightBox);
    positionSlider.setColour (juce::Slider::textBoxBackgroundColourId, adjusted > 2.0f ? positionBoxFar : positionBoxNear);
}

void Dovedez_HalvornAudioProcessorEditor::excludeOtherSolos (const juce::Button& clicked, juce::Button& first, juce::Button& second)
{
    // Only a Solo that was switched on switches the others off. If the Solo
    // switched off by this rule clicked the others in turn, it would switch the
    // new Solo off again and the user would end up with none.
    if (! clicked.getToggleState())
        return;

    for (auto* other : { &first, &second })
        if (other->getToggleState())
            other->triggerClick();
}

//==============================================================================
void Dovedez_HalvornAudioProcessorEditor::refreshControlsFromParameters()
{
    refreshSlider (*position_slider1, pt::mic1_position);
    refreshSlider (*distance_slider1, pt::mic1_distance);
    refreshSlider (*presence_slider1, pt::amp1_presence);
    refreshSlider (*position_slider2, pt::mic2_position);
    refreshSlider (*distance_slider2, pt::mic2_distance);
    refreshSlider (*presence_slider2, pt::amp2_presence);
    refreshSlider (*balance_slider, pt::balance);
    refreshSlider (*room_balance_slider, pt::room_balance);
    refreshSlider (*room_presence_slider, pt::room_presence);

    refreshButton (*mic1_button, pt::mic1_is_activated);
    refreshButton (*mic2_button, pt::mic2_is_activated);
    refreshButton (*room_button, pt::room_is_activated);
    refreshButton (*sm57_button1, pt::mic1_is_selected_SM57);
    refreshButton (*c414_button1, pt::mic1_is_selected_C414);
    refreshButton (*md421_button1, pt::mic1_is_selected_MD421);
    refreshButton (*sm7b_button1, pt::mic1_is_selected_SM7B);
    refreshButton (*u87_button1, pt::mic1_is_selected_U87);
    refreshButton (*sm57_button2, pt::mic2_is_selected_SM57);
    refreshButton (*c414_button2, pt::mic2_is_selected_C414);
    refreshButton (*md421_button2, pt::mic2_is_selected_MD421);
    refreshButton (*sm7b_button2, pt::mic2_is_selected_SM7B);
    refreshButton (*u87_button2, pt::mic2_is_selected_U87);
    refreshButton (*solo_button1, pt::solo1_is_selected);
    refreshButton (*solo_button2, pt::solo2_is_selected);
    refreshButton (*solo_room_button, pt::solo_room_is_selected);
    refreshButton (*ts_button1, pt::ts1_is_selected);
    refreshButton (*ts_button2, pt::ts2_is_selected);
    refreshButton (*ts_room_button, pt::ts_room_is_selected);
    refreshButton (*nt5_room_button, pt::room_is_selected_NT5);
    refreshButton (*u87_room_button, pt::room_is_selected_U87);
    refreshButton (*live_room_button, pt::live_room_is_selected);
    refreshButton (*dead_room_button, pt::dead_room_is_selected);
    refreshButton (*room1_button, pt::room1_is_selected);
    refreshButton (*room2_button, pt::room2_is_selected);
    refreshButton (*eco_mode_button, pt::eco_mode);
}

void Dovedez_HalvornAudioProcessorEditor::refreshSlider (juce::Slider& slider, int parameterIndex)
{
    slider.setValue (getProcessor().getParameterValue (parameterIndex), juce::dontSendNotification);
}

void Dovedez_HalvornAudioProcessorEditor::refreshButton (juce::Button& button, int parameterIndex)
{
    button.setToggleState (getProcessor().getParameterValue (parameterIndex) == 1.0f, juce::dontSendNotification);
}

void Dovedez_HalvornAudioProcessorEditor::updateClipIndicator()
{
    // NaN counts as clipped: only an exact 0 is a clean block.
    const auto colour = getProcessor().getParameterValue (pt::has_clipped) == 0.0f ? switchOnColour : clippingColour;

    // Compared first so that an unchanged indicator causes no repaint.
    for (auto* chainSwitch : { mic1_button.get(), mic2_button.get(), room_button.get() })
        if (chainSwitch->findColour (juce::TextButton::buttonOnColourId, false) != colour)
            chainSwitch->setColour (juce::TextButton::buttonOnColourId, colour);
}
