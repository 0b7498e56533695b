/*
 * Builds a fixed-size control panel and keeps it and the processor's parameters in step in both
 * directions. A user's action arrives in buttonClicked or sliderValueChanged, is looked up in a
 * binding table and is written as a value followed by that parameter's request flag. Rules for
 * distance and Solo may move further controls, whose own callbacks then write their values. In the
 * other direction a 200 ms timer loads the bound controls from the parameters when refreshFlag is
 * set, silently, so that a refresh does not write back. The same timer colours the chain switches
 * when clipping is reported.
 */
#include "editor/Dovedez_HalvornAudioProcessorEditor.h"

#include <algorithm>

namespace
{
    namespace pt = ParameterTable;

    const juce::Colour backgroundColour { 0xff231b1b };
    const juce::Colour controlTextColour { 0xffb0b0b0 };
    // The same RGB as switchOnColour at alpha 0x70, which is 112 of 255 or about 44 % opacity, so
    // a switch that is off looks like a dimmed version of one that is on.
    const juce::Colour switchOffColour { 0x70b8aba8 };
    const juce::Colour switchOnColour { 0xffb8aba8 };
    const juce::Colour clippingColour { 0xffff0000 };
    const juce::Colour thumbColour { 0xffa89b98 };
    // The leading alpha byte is 0, so selected text gets no visible highlight whatever the other
    // bytes say.
    const juce::Colour invisibleHighlight { 0x001111ee };
    const juce::Colour transparent { 0x00000000 };

    // The position box turns light once a distance is chosen; the framework's
    // default value text is white and would vanish on it.
    const juce::Colour positionBoxNear { 0xffffffff };
    const juce::Colour positionBoxFar { 0xff808080 };
    const juce::Colour textOnLightBox { 0xff000000 };

    constexpr int valueBoxHeight = 20;

    const char* const positionTooltip = "Position:\n    0 = cap\n    1 = edge\n    2 = cone_near\n    3 = cone_far";
    const char* const distanceTooltip = "Distance:\n    0 = grill (0 inch)\n    1 = 1 inch\n    2 = 2 inch\n"
                                        "    3 = 1 foot\n    4 = 2 foot\n    5 = 4 foot";
    const char* const presenceTooltip = "Presence Setting of Peavey 6505+ (1...5)";

    // Takes the radio group from the parameter's table entry, so the index passed here has to be
    // the one the button is bound to in buttonBindings. With a different index the button would
    // exclude the wrong neighbours.
    std::unique_ptr<juce::ToggleButton> makeToggleButton (juce::Component& parent, juce::Button::Listener& listener,
                                                          const char* text, pt::Index parameter, bool initiallyOn)
    {
        auto button = std::make_unique<juce::ToggleButton> ("new toggle button");
        // Added to the parent before it gets a group or a state, because JUCE looks for the other
        // members of a radio group among the parent's children.
        parent.addAndMakeVisible (*button);
        button->setButtonText (juce::translate (text));

        // Buttons with the same group id switch each other off. An entry marked noRadioGroup
        // leaves its button independent of the rest.
        if (const auto group = pt::entries[(size_t) parameter].radioGroup; group != pt::noRadioGroup)
            button->setRadioGroupId (group);

        button->addListener (&listener);

        // Only a starting picture: the first timer tick replaces it with the parameters.
        if (initiallyOn)
            button->setToggleState (true, juce::dontSendNotification);

        button->setColour (juce::ToggleButton::textColourId, controlTextColour);
        return button;
    }

    // A TextButton does not stay down by itself when clicked; the editor's constructor turns
    // toggling on for these switches once the binding table is filled. The "on" colour set here is
    // only the starting one, since updateClipIndicator replaces it while clipping is reported.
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

    // Filled by position at the call sites. The three doubles are interchangeable to the compiler,
    // so a swapped minimum, maximum or interval would go unnoticed.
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
        // JUCE clamps and snaps what is dragged or typed to this range: with 0, 5, 1 a typed 3.4
        // becomes 3 and a typed 9 becomes 5.
        slider->setRange (spec.minimum, spec.maximum, spec.interval);
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        // The false means "not read-only", so a value can also be typed into the box.
        slider->setTextBoxStyle (spec.valueBox, false, spec.valueBoxWidth, valueBoxHeight);
        slider->setColour (juce::Slider::thumbColourId, thumbColour);
        slider->setColour (juce::Slider::textBoxHighlightColourId, invisibleHighlight);
        slider->addListener (&listener);
        return slider;
    }

    // Filled by position as well: the three strings, and likewise the two bools, could be swapped
    // without a compile error.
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

    // Preset for the captions above the value sliders: plain, centred, with the transparent
    // highlight.
    LabelSpec valueLabel (const char* name, const char* text, const char* tooltip)
    {
        return { name, text, tooltip, false, juce::Justification::centred, true };
    }

    // Writes exactly 1 or 0, which matters because refreshButton tests for exactly 1.
    float toggleValue (const juce::Button& button) noexcept
    {
        return button.getToggleState() ? 1.0f : 0.0f;
    }

    // Finds the table row of a control by its address, since component names repeat in this editor
    // and cannot identify one. Returns null for a control without a row; otherwise the pointer
    // leads into the table itself and is good only as long as the table is not refilled.
    template <typename Bindings, typename Control>
    auto bindingOf (const Bindings& bindings, const Control* control) noexcept -> decltype (&bindings[0])
    {
        const auto found = std::find_if (bindings.begin(), bindings.end(),
                                         [control] (const auto& binding)
        { return binding.control == control; });
        return found == bindings.end() ? nullptr : &*found;
    }
}

//==============================================================================
Dovedez_HalvornAudioProcessorEditor::Dovedez_HalvornAudioProcessorEditor (Dovedez_HalvornAudioProcessor& ownerProcessor)
    : AudioProcessorEditor (ownerProcessor)
{
    using juce::Slider;
    using juce::Justification;
    // The editor is both the parent and the listener of the controls it makes.
    auto& self = *this;

    // A button or slider needs three matching places: its creation here, its bounds in resized,
    // and a row in a binding table below. Without the row its callbacks are ignored and refreshes
    // pass it by. Labels need only the first two.
    sm57_button1 = makeToggleButton (self, self, "SM57", pt::mic1_is_selected_SM57, true);
    c414_button1 = makeToggleButton (self, self, "C414", pt::mic1_is_selected_C414, false);
    md421_button1 = makeToggleButton (self, self, "MD421", pt::mic1_is_selected_MD421, false);
    sm7b_button1 = makeToggleButton (self, self, "SM7B", pt::mic1_is_selected_SM7B, false);
    u87_button1 = makeToggleButton (self, self, "U87", pt::mic1_is_selected_U87, false);
    // The steps match the tooltips: 0 to 3 in steps of 1 gives the four listed positions, and 0 to
    // 5 below gives the six listed distances.
    position_slider1 = makeSlider (self, self, { "position slider1", 0, 3, 1, Slider::TextBoxLeft, 20 });
    distance_slider1 = makeSlider (self, self, { "distance slider1", 0, 5, 1, Slider::TextBoxLeft, 20 });
    presence_slider1 = makeSlider (self, self, { "presence slider 1", 1, 5, 1, Slider::TextBoxLeft, 20 });
    position_label1 = makeLabel (self, valueLabel ("position label 1", "Postition", positionTooltip));
    distance_label1 = makeLabel (self, valueLabel ("distance label 1", "Distance", distanceTooltip));
    presence_label1 = makeLabel (self, valueLabel ("presence label 1", "Presence", presenceTooltip));

    sm57_button2 = makeToggleButton (self, self, "SM57", pt::mic2_is_selected_SM57, true);
    c414_button2 = makeToggleButton (self, self, "C414", pt::mic2_is_selected_C414, false);
    md421_button2 = makeToggleButton (self, self, "MD421", pt::mic2_is_selected_MD421, false);
    sm7b_button2 = makeToggleButton (self, self, "SM7B", pt::mic2_is_selected_SM7B, false);
    u87_button2 = makeToggleButton (self, self, "U87", pt::mic2_is_selected_U87, false);
    position_slider2 = makeSlider (self, self, { "position slider2", 0, 3, 1, Slider::TextBoxRight, 20 });
    distance_slider2 = makeSlider (self, self, { "distance slider2", 0, 5, 1, Slider::TextBoxRight, 20 });
    presence_slider2 = makeSlider (self, self, { "presence slider 2", 1, 5, 1, Slider::TextBoxRight, 20 });
    position_label2 = makeLabel (self, valueLabel ("position label 2", "Postition", positionTooltip));
    distance_label2 = makeLabel (self, valueLabel ("distance label 2", "Distance", distanceTooltip));
    presence_label2 = makeLabel (self, valueLabel ("presence label 2", "Presence", presenceTooltip));

    // Steps of 0.1 from -1 to 1 give 21 stops with 0 in the middle. The value box is 35 wide
    // instead of 20 to make room for a sign and a decimal.
    balance_slider = makeSlider (self, self, { "balance slider", -1, 1, 0.1, Slider::TextBoxAbove, 35 });
    balance_label = makeLabel (self, { "balance label", "Balance", "Balance between both Microphones",
                                       false, Justification::centredBottom, false });
    solo_button1 = makeToggleButton (self, self, "Solo", pt::solo1_is_selected, false);
    solo_button2 = makeToggleButton (self, self, "Solo", pt::solo2_is_selected, false);
    ts_button1 = makeToggleButton (self, self, "Tube Screamer", pt::ts1_is_selected, false);
    ts_button2 = makeToggleButton (self, self, "Tube Screamer", pt::ts2_is_selected, false);

    nt5_room_button = makeToggleButton (self, self, "NT5", pt::room_is_selected_NT5, true);
    solo_room_button = makeToggleButton (self, self, "Solo", pt::solo_room_is_selected, false);
    room_balance_slider = makeSlider (self, self, { "balance room slider", 0, 1, 0.1, Slider::TextBoxLeft, 35 });
    room_balance_label = makeLabel (self, { "balance label", "Dry    -    Wet",
                                            "Balance between close Microphones and room Microphones",
                                            false, Justification::centredBottom, true });
    u87_room_button = makeToggleButton (self, self, "U87", pt::room_is_selected_U87, false);
    ts_room_button = makeToggleButton (self, self, "Tube Screamer", pt::ts_room_is_selected, false);
    live_room_button = makeToggleButton (self, self, "Live Room", pt::live_room_is_selected, true);
    dead_room_button = makeToggleButton (self, self, "Dead Room", pt::dead_room_is_selected, false);
    room1_button = makeToggleButton (self, self, "Room 1 (mono)", pt::room1_is_selected, true);
    room2_button = makeToggleButton (self, self, "Room 2 (mono)", pt::room2_is_selected, false);
    room_presence_slider = makeSlider (self, self, { "presence slider 1", 1, 5, 1, Slider::TextBoxLeft, 20 });
    room_presence_label = makeLabel (self, valueLabel ("presence label 1", "Presence", presenceTooltip));

    // These three get no starting state, so they show as off until the first refresh.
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
    // Hidden and disabled, it takes no clicks from the user, yet its row in buttonBindings keeps
    // its state in step with the parameter on each refresh.
    eco_mode_button->setVisible (false);
    eco_mode_button->setEnabled (false);

    // Setting the size calls resized at once, and resized dereferences every control, so all of
    // them have to exist by now. A control created below this line would be a null pointer there.
    setSize (600, 560);

    // The first tick loads every control from the parameters.
    getProcessor().refreshFlag = true;
    // Timer callbacks arrive on the message thread, which is still busy with this constructor, so
    // the tables below are complete before the first tick reads them.
    startTimer (200);

    // In the order the controls are refreshed: of two radio buttons a state
    // holds on (an old state), the later one is shown.
    sliderBindings = { {
        { position_slider1.get(), pt::mic1_position },
        { distance_slider1.get(), pt::mic1_distance },
        { presence_slider1.get(), pt::amp1_presence },
        { position_slider2.get(), pt::mic2_position },
        { distance_slider2.get(), pt::mic2_distance },
        { presence_slider2.get(), pt::amp2_presence },
        { balance_slider.get(), pt::balance },
        { room_balance_slider.get(), pt::room_balance },
        { room_presence_slider.get(), pt::room_presence },
    } };
    // The rows hold plain pointers and own nothing. They are taken after the controls were made,
    // and a control that is ever recreated needs its row set again, or lookups and refreshes would
    // use a dangling pointer.
    buttonBindings = { {
        { mic1_button.get(), pt::mic1_is_activated },
        { mic2_button.get(), pt::mic2_is_activated },
        { room_button.get(), pt::room_is_activated },
        { sm57_button1.get(), pt::mic1_is_selected_SM57 },
        { c414_button1.get(), pt::mic1_is_selected_C414 },
        { md421_button1.get(), pt::mic1_is_selected_MD421 },
        { sm7b_button1.get(), pt::mic1_is_selected_SM7B },
        { u87_button1.get(), pt::mic1_is_selected_U87 },
        { sm57_button2.get(), pt::mic2_is_selected_SM57 },
        { c414_button2.get(), pt::mic2_is_selected_C414 },
        { md421_button2.get(), pt::mic2_is_selected_MD421 },
        { sm7b_button2.get(), pt::mic2_is_selected_SM7B },
        { u87_button2.get(), pt::mic2_is_selected_U87 },
        { solo_button1.get(), pt::solo1_is_selected },
        { solo_button2.get(), pt::solo2_is_selected },
        { solo_room_button.get(), pt::solo_room_is_selected },
        { ts_button1.get(), pt::ts1_is_selected },
        { ts_button2.get(), pt::ts2_is_selected },
        { ts_room_button.get(), pt::ts_room_is_selected },
        { nt5_room_button.get(), pt::room_is_selected_NT5 },
        { u87_room_button.get(), pt::room_is_selected_U87 },
        { live_room_button.get(), pt::live_room_is_selected },
        { dead_room_button.get(), pt::dead_room_is_selected },
        { room1_button.get(), pt::room1_is_selected },
        { room2_button.get(), pt::room2_is_selected },
        { eco_mode_button.get(), pt::eco_mode },
    } };

    // Needed for the three chain switches, which are TextButtons: without it a click would leave
    // their toggle state alone and writeButton would send the old value again.
    for (const auto& binding : buttonBindings)
        binding.control->setClickingTogglesState (true);
}

// Each control removes itself from the editor as it is destroyed. The binding tables still hold
// the old addresses afterwards, so nothing may look up or refresh a binding once the resets have
// begun.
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
    // The child controls are drawn on top of this opaque fill.
    g.fillAll (backgroundColour);
}

// Positions are fixed for the 600 x 560 size set in the constructor and do not follow the current
// width or height, so another window size means new numbers here.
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
    // Mic 2 mirrors mic 1 on the right-hand side with the same y values. Its model buttons span x
    // 519 to 519 + 72 = 591 of the 600 available. Move a row on one side and its twin has to move
    // too.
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
    // The room controls fill the lower part, from the captions at y 384 down to ts_room_button,
    // which ends at 526 + 24 = 550 of 560.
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
    // A button without a row has no parameter to write, so its click is dropped.
    const auto* binding = bindingOf (buttonBindings, b);
    if (binding == nullptr)
        return;

    const auto parameter = binding->parameter;
    // The clicked button's own value goes out before the follow-up rules run. Those rules move
    // other controls by asynchronous messages, so their values are written after this one.
    writeButton (*b, parameter);

    // A mic's model parameters are treated as one unbroken run from SM57 to U87, and the offset
    // into that run is the model number handed to ChoiceRules: SM57 gives 0, the entry after it 1.
    // Reordering the parameters or inserting one inside the run would change which model's limit
    // applies.
    if (parameter >= pt::mic1_is_selected_SM57 && parameter <= pt::mic1_is_selected_U87)
        limitDistanceForModel (*b, parameter - pt::mic1_is_selected_SM57, *distance_slider1);
    else if (parameter >= pt::mic2_is_selected_SM57 && parameter <= pt::mic2_is_selected_U87)
        limitDistanceForModel (*b, parameter - pt::mic2_is_selected_SM57, *distance_slider2);
    else if (parameter == pt::solo1_is_selected || parameter == pt::solo2_is_selected || parameter == pt::solo_room_is_selected)
        excludeOtherSolos (*b);
    else if (parameter == pt::eco_mode)
        writeParameter (pt::eco_mode__was_toggled, 1.0f);
}

// Runs for what the user drags or types and again when a rule has moved a slider, because the
// rules ask for an asynchronous notification. That is how a distance corrected by a click on a
// model button reaches the parameters.
void Dovedez_HalvornAudioProcessorEditor::sliderValueChanged (juce::Slider* s)
{
    const auto* binding = bindingOf (sliderBindings, s);
    if (binding == nullptr)
        return;

    // The rules move the slider before its value is written, so the corrected value is.
    if (binding->parameter == pt::mic1_distance)
        applyDistanceRules (1);
    else if (binding->parameter == pt::mic2_distance)
        applyDistanceRules (2);

    // Reads the slider afresh rather than using a value from before the rules, so the parameter
    // does not receive a distance that was just ruled out.
    writeSlider (*s, binding->parameter);
}

void Dovedez_HalvornAudioProcessorEditor::timerCallback()
{
    // Taking the flag before reading means a change made meanwhile raises it
    // again and is shown on the next tick instead of being lost.
    if (getProcessor().refreshFlag.exchange (false))
        refreshControlsFromParameters();

    // Checked on every tick, whether or not refreshFlag was set, so clipping shows within about
    // 200 ms while the message thread is free.
    updateClipIndicator();
}

//==============================================================================
Dovedez_HalvornAudioProcessor& Dovedez_HalvornAudioProcessorEditor::getProcessor() const noexcept
{
    // The cast holds because the constructor accepts only this processor type and passes it to the
    // base class, which keeps the reference.
    return static_cast<Dovedez_HalvornAudioProcessor&> (processor);
}

// The single way out for parameter values: button, slider and eco mode writes all pass through
// here.
void Dovedez_HalvornAudioProcessorEditor::writeParameter (int index, float value)
{
    getProcessor().setParameterFromEditor (index, value);
}

// Sends the value first and then raises the request flag that the table names for this parameter.
// In the reverse order the request would stand for a moment while the old value was still in
// place.
void Dovedez_HalvornAudioProcessorEditor::writeButton (const juce::Button& button, int parameterIndex)
{
    writeParameter (parameterIndex, toggleValue (button));
    writeParameter (pt::entries[(size_t) parameterIndex].request, 1.0f);
}

// The same value-then-request order as in writeButton, with the slider's value narrowed from
// double to float.
void Dovedez_HalvornAudioProcessorEditor::writeSlider (const juce::Slider& slider, int parameterIndex)
{
    writeParameter (parameterIndex, static_cast<float> (slider.getValue()));
    writeParameter (pt::entries[(size_t) parameterIndex].request, 1.0f);
}

// Applies the distance limit of a model that has just been chosen. The parameter is not written
// here: moving the slider leads to sliderValueChanged, which writes the distance together with its
// request.
void Dovedez_HalvornAudioProcessorEditor::limitDistanceForModel (const juce::Button& modelButton, int model,
                                                                 juce::Slider& distanceSlider)
{
    // In a radio group, the button that loses its state reports a click as well. Without this
    // check the model being left would impose its limit after the new one was chosen.
    if (! modelButton.getToggleState())
        return;

    const auto ruling = ChoiceRules::distanceWhenModelChosen (model, static_cast<float> (distanceSlider.getValue()));
    // A null rule means the current distance may stay, and the slider is left untouched. Otherwise
    // the slider takes the new distance at once and only the listener call is delayed.
    if (ruling.rule != nullptr)
        distanceSlider.setValue (ruling.distance, juce::sendNotificationAsync);
}

// Reads the buttons rather than the parameters, so the rules judge what is shown on screen at that
// moment. Any mic number other than 1 is taken as mic 2.
ChoiceRules::ModelsOn Dovedez_HalvornAudioProcessorEditor::modelsOn (int mic) const
{
    const bool first = (mic == 1);
    // Starts with every model off; the lines below then fill in each one by its ChoiceRules index,
    // so the order of these lines does not matter.
    ChoiceRules::ModelsOn on {};
    on[ChoiceRules::sm57] = (first ? sm57_button1 : sm57_button2)->getToggleState();
    on[ChoiceRules::c414] = (first ? c414_button1 : c414_button2)->getToggleState();
    on[ChoiceRules::md421] = (first ? md421_button1 : md421_button2)->getToggleState();
    on[ChoiceRules::sm7b] = (first ? sm7b_button1 : sm7b_button2)->getToggleState();
    on[ChoiceRules::u87] = (first ? u87_button1 : u87_button2)->getToggleState();
    return on;
}

// Corrects a distance the user has just set, given the models that are on, and recolours the
// matching position box. sliderValueChanged calls it before writing and depends on the slider
// already holding the corrected distance on return.
void Dovedez_HalvornAudioProcessorEditor::applyDistanceRules (int mic)
{
    const bool first = (mic == 1);
    auto& distanceSlider = first ? *distance_slider1 : *distance_slider2;
    auto& positionSlider = first ? *position_slider1 : *position_slider2;

    // The question differs from the one in limitDistanceForModel: there a model was chosen and the
    // distance has to give way, here the distance itself was chosen.
    const auto ruling = ChoiceRules::distanceWhenDistanceChosen (modelsOn (mic),
                                                                 static_cast<float> (distanceSlider.getValue()));
    if (ruling.rule != nullptr)
        distanceSlider.setValue (ruling.distance, juce::sendNotificationAsync);

    // From 1 foot on the position on the speaker no longer matters.
    const auto adjusted = static_cast<float> (distanceSlider.getValue());
    // The colours follow the distance after any correction. Distance 2 (2 inch) is not above 2.0
    // and keeps the box white, while 3 (1 foot) turns it grey. The black text is set along with
    // the background because both shades are light enough to need it.
    positionSlider.setColour (juce::Slider::textBoxTextColourId, textOnLightBox);
    positionSlider.setColour (juce::Slider::textBoxBackgroundColourId, adjusted > 2.0f ? positionBoxFar : positionBoxNear);
}

void Dovedez_HalvornAudioProcessorEditor::excludeOtherSolos (const juce::Button& clicked)
{
    // Only a Solo that was switched on switches the others off. If the Solo
    // switched off by this rule clicked the others in turn, it would switch the
    // new Solo off again and the user would end up with none.
    if (! clicked.getToggleState())
        return;

    // triggerClick posts the click instead of running it here. Each Solo still on then goes off
    // through its own buttonClicked call, which writes its 0 and its request. Changing the toggle
    // state silently would leave the parameter at 1. The test of the toggle state matters too,
    // since a click on a Solo that is off would switch it on.
    for (auto* other : { solo_button1.get(), solo_button2.get(), solo_room_button.get() })
        if (other != &clicked && other->getToggleState())
            other->triggerClick();
}

//==============================================================================
void Dovedez_HalvornAudioProcessorEditor::refreshControlsFromParameters()
{
    // Neither helper notifies listeners, so a loaded state is shown as it stands: the distance and
    // Solo rules do not run and nothing is sent back to the processor.
    for (const auto& binding : sliderBindings)
        refreshSlider (*binding.control, binding.parameter);

    for (const auto& binding : buttonBindings)
        refreshButton (*binding.control, binding.parameter);
}

void Dovedez_HalvornAudioProcessorEditor::refreshSlider (juce::Slider& slider, int parameterIndex)
{
    // The slider clamps and snaps what it is given, but only for display. A balance of 0.26 shows
    // as 0.3 while the parameter keeps 0.26 until the user moves the slider.
    slider.setValue (getProcessor().getParameterValue (parameterIndex), juce::dontSendNotification);
}

void Dovedez_HalvornAudioProcessorEditor::refreshButton (juce::Button& button, int parameterIndex)
{
    // Only an exact 1 counts as on; 0.5 or NaN shows as off. Switching on a radio button also
    // turns off its group silently: if both SM57 and C414 of mic 1 hold 1, SM57 goes on first and
    // C414 then replaces it, with both parameters left unchanged.
    button.setToggleState (getProcessor().getParameterValue (parameterIndex) == 1.0f, juce::dontSendNotification);
}

// Shows clipping in the "on" colour of all three chain switches, so it is visible only on those
// that are switched on. The parameter is only read here, not reset, and the normal colour returns
// once it reads 0 again.
void Dovedez_HalvornAudioProcessorEditor::updateClipIndicator()
{
    // NaN counts as clipped: only an exact 0 is a clean block.
    const auto colour = getProcessor().getParameterValue (pt::has_clipped) == 0.0f ? switchOnColour : clippingColour;

    // Compared first so that an unchanged indicator causes no repaint.
    for (auto* chainSwitch : { mic1_button.get(), mic2_button.get(), room_button.get() })
        if (chainSwitch->findColour (juce::TextButton::buttonOnColourId, false) != colour)
            chainSwitch->setColour (juce::TextButton::buttonOnColourId, colour);
}
