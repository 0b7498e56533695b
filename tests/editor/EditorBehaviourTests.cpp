// What the controls write, the distance and solo rules, and how the controls
// follow the parameters on the timer.

#include "EditorTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace pt = ParameterTable;

namespace
{
    constexpr int settle = 60; // ms of message loop: enough for a posted click and a slider notification

    // Passed as the last argument of each instantiation. gtest accepts only letters, digits and
    // underscores in these names and needs them unique within a suite, hence rows such as
    // "SM57_5_to_2" rather than "SM57 5->2".
    template <typename Case>
    std::string caseName (const ::testing::TestParamInfo<Case>& info)
    {
        return info.param.name;
    }
}

// Every case table row prints as its name (gtest finds this through ADL).
template <typename Case>
auto operator<< (std::ostream& os, const Case& c) -> decltype (c.name, os)
{
    // The trailing decltype drops this overload for types without a name member, so it takes part
    // only for case rows. Its comma expression ends in os, which makes the return type
    // std::ostream&.
    return os << c.name;
}

//==============================================================================
struct ButtonCase
{
    const char* name;
    Child child;
    int parameter;
    // Index of the parameter that the click must raise to 1 beside its own, so that the matching
    // IR or IR sum is built again.
    int request;
};

class ButtonWrites : public EditorTest, public ::testing::WithParamInterface<ButtonCase>
{};

// Prepares both parameters with values the click has to change, then compares them before and
// after the message loop has run. The order matters: tick() loads the controls from the
// parameters, so it has to come before the 0.5 is stored.
TEST_P (ButtonWrites, AClickWritesTheNewStateAndRaisesTheRequest)
{
    const auto& c = GetParam();
    tick();
    auto& b = button (c.child);
    // A button in a radio group ends up on even if it was on already, while a plain switch flips.
    // SM57 on microphone 1 is on after the first tick, so its row expects on again; a switch that
    // is on expects off.
    const bool expectedOn = b.getRadioGroupId() != 0 || ! b.getToggleState();
    // Neither 0 nor 1, so whichever state the click leads to, the check below passes only if the
    // handler really wrote the parameter.
    setParameter (c.parameter, 0.5f);
    setParameter (c.request, 0.0f);

    b.triggerClick();
    EXPECT_EQ (parameter (c.request), 0.0f) << "the click is performed later, from the message loop";

    pumpMessages (settle);
    EXPECT_EQ (b.getToggleState(), expectedOn);
    EXPECT_EQ (parameter (c.parameter), expectedOn ? 1.0f : 0.0f);
    EXPECT_EQ (parameter (c.request), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (EveryClickableButton, ButtonWrites, ::testing::Values (
    ButtonCase { "sm57_button1", Child::sm57_button1, pt::mic1_is_selected_SM57, pt::mic1_load_new_IR },
    ButtonCase { "c414_button1", Child::c414_button1, pt::mic1_is_selected_C414, pt::mic1_load_new_IR },
    ButtonCase { "md421_button1", Child::md421_button1, pt::mic1_is_selected_MD421, pt::mic1_load_new_IR },
    ButtonCase { "sm7b_button1", Child::sm7b_button1, pt::mic1_is_selected_SM7B, pt::mic1_load_new_IR },
    ButtonCase { "u87_button1", Child::u87_button1, pt::mic1_is_selected_U87, pt::mic1_load_new_IR },
    ButtonCase { "sm57_button2", Child::sm57_button2, pt::mic2_is_selected_SM57, pt::mic2_load_new_IR },
    ButtonCase { "c414_button2", Child::c414_button2, pt::mic2_is_selected_C414, pt::mic2_load_new_IR },
    ButtonCase { "md421_button2", Child::md421_button2, pt::mic2_is_selected_MD421, pt::mic2_load_new_IR },
    ButtonCase { "sm7b_button2", Child::sm7b_button2, pt::mic2_is_selected_SM7B, pt::mic2_load_new_IR },
    ButtonCase { "u87_button2", Child::u87_button2, pt::mic2_is_selected_U87, pt::mic2_load_new_IR },
    ButtonCase { "solo_button1", Child::solo_button1, pt::solo1_is_selected, pt::create_new_IRsum },
    ButtonCase { "solo_button2", Child::solo_button2, pt::solo2_is_selected, pt::create_new_IRsum },
    ButtonCase { "solo_room_button", Child::solo_room_button, pt::solo_room_is_selected, pt::create_new_IRsum },
    ButtonCase { "ts_button1", Child::ts_button1, pt::ts1_is_selected, pt::mic1_load_new_IR },
    ButtonCase { "ts_button2", Child::ts_button2, pt::ts2_is_selected, pt::mic2_load_new_IR },
    ButtonCase { "nt5_room_button", Child::nt5_room_button, pt::room_is_selected_NT5, pt::room_load_new_IR },
    ButtonCase { "u87_room_button", Child::u87_room_button, pt::room_is_selected_U87, pt::room_load_new_IR },
    ButtonCase { "ts_room_button", Child::ts_room_button, pt::ts_room_is_selected, pt::room_load_new_IR },
    ButtonCase { "live_room_button", Child::live_room_button, pt::live_room_is_selected, pt::room_load_new_IR },
    ButtonCase { "dead_room_button", Child::dead_room_button, pt::dead_room_is_selected, pt::room_load_new_IR },
    ButtonCase { "room1_button", Child::room1_button, pt::room1_is_selected, pt::room_load_new_IR },
    ButtonCase { "room2_button", Child::room2_button, pt::room2_is_selected, pt::room_load_new_IR },
    ButtonCase { "mic1_button", Child::mic1_button, pt::mic1_is_activated, pt::mic1_load_new_IR },
    ButtonCase { "mic2_button", Child::mic2_button, pt::mic2_is_activated, pt::mic2_load_new_IR },
    // The room switch asks for a new IR sum, not for a room IR.
    ButtonCase { "room_button", Child::room_button, pt::room_is_activated, pt::create_new_IRsum }),
    caseName<ButtonCase>);

// The models of one microphone exclude each other, and the parameter of the model that goes off
// has to follow its button. If it stayed at 1, two models would be stored as chosen and the next
// refresh would show the later one, as ARadioGroupWithTwoOnesShowsTheLaterOne demonstrates.
TEST_F (EditorTest, ChoosingAnotherModelFirstWritesTheOldOneOff)
{
    tick();
    // SM57 has to start on; otherwise finding it off at the end would prove nothing.
    ASSERT_TRUE (button (Child::sm57_button1).getToggleState());

    button (Child::c414_button1).triggerClick();
    pumpMessages (settle);

    EXPECT_FALSE (button (Child::sm57_button1).getToggleState());
    EXPECT_EQ (parameter (pt::mic1_is_selected_SM57), 0.0f);
    EXPECT_EQ (parameter (pt::mic1_is_selected_C414), 1.0f);
}

//==============================================================================
struct SliderCase
{
    const char* name;
    Child child;
    int parameter;
    int request;
    // Has to differ from what the slider shows after the first tick, because JUCE sends no
    // notification when the value does not change. It also has to be a value that the slider and
    // the distance rule leave alone, since the test expects it back unaltered.
    double value;
};

class SliderWrites : public EditorTest, public ::testing::WithParamInterface<SliderCase>
{};

TEST_P (SliderWrites, AMoveWritesTheValueAndRaisesTheRequest)
{
    const auto& c = GetParam();
    tick();
    // Cleared after the tick, so that the 1 found at the end can only come from this move.
    setParameter (c.request, 0.0f);

    // A drag notifies the listeners synchronously.
    slider (c.child).setValue (c.value, juce::sendNotificationSync);

    // The slider works in double and the parameter in float, so the exact comparison needs the
    // cast. The next check compares with the table and needs a tolerance: 0.7 has no exact float
    // and is stored about 1.2e-8 away, whereas -0.5 is exact.
    EXPECT_EQ (parameter (c.parameter), static_cast<float> (slider (c.child).getValue()));
    EXPECT_NEAR (parameter (c.parameter), c.value, 1.0e-6);
    EXPECT_EQ (parameter (c.request), 1.0f);
}

// The two distance rows depend on the models that are on after the first tick. Microphone 1 has
// SM57, which keeps 2 but would pull 4 back to 2; microphone 2 has U87, which keeps 4 but would
// turn 2 into 3.
INSTANTIATE_TEST_SUITE_P (EverySlider, SliderWrites, ::testing::Values (
    SliderCase { "position_slider1", Child::position_slider1, pt::mic1_position, pt::mic1_load_new_IR, 2 },
    SliderCase { "distance_slider1", Child::distance_slider1, pt::mic1_distance, pt::mic1_load_new_IR, 2 },
    SliderCase { "presence_slider1", Child::presence_slider1, pt::amp1_presence, pt::mic1_load_new_IR, 4 },
    SliderCase { "position_slider2", Child::position_slider2, pt::mic2_position, pt::mic2_load_new_IR, 3 },
    SliderCase { "distance_slider2", Child::distance_slider2, pt::mic2_distance, pt::mic2_load_new_IR, 4 },
    SliderCase { "presence_slider2", Child::presence_slider2, pt::amp2_presence, pt::mic2_load_new_IR, 5 },
    SliderCase { "balance_slider", Child::balance_slider, pt::balance, pt::create_new_IRsum, -0.5 },
    SliderCase { "room_balance_slider", Child::room_balance_slider, pt::room_balance, pt::create_new_IRsum, 0.7 },
    SliderCase { "room_presence_slider", Child::room_presence_slider, pt::room_presence, pt::room_load_new_IR, 3 }),
    caseName<SliderCase>);

//==============================================================================
struct DistanceRuleCase
{
    const char* name;
    Child model;
    int mic;
    double moved;
    // Where the slider must end up after being moved to the value above; equal to it when the
    // model keeps that distance.
    double kept;
};

class DistanceRule : public EditorTest, public ::testing::WithParamInterface<DistanceRuleCase>
{};

// Moves the slider under a given model and checks the corrected value in four places: the slider,
// the parameter, the request and the colour of the position box. Then it lets the message loop run
// to see whether a second notification arrives and leaves the result stable.
TEST_P (DistanceRule, KeepsTheDistanceToTheRecordedOnesAndGreysThePositionFromOneFoot)
{
    const auto& c = GetParam();
    const auto distanceSlider = c.mic == 1 ? Child::distance_slider1 : Child::distance_slider2;
    const auto positionSlider = c.mic == 1 ? Child::position_slider1 : Child::position_slider2;
    const int distance = c.mic == 1 ? pt::mic1_distance : pt::mic2_distance;
    const int request = c.mic == 1 ? pt::mic1_load_new_IR : pt::mic2_load_new_IR;
    tick();
    // Silent, so the handler for choosing a model does not run and cannot move the distance first.
    // DistanceLimit covers that path.
    button (c.model).setToggleState (true, juce::dontSendNotification);
    // Moving a slider to the value it already has notifies nobody, so the handler would not run
    // and the checks below would test nothing.
    ASSERT_NE (slider (distanceSlider).getValue(), c.moved);

    slider (distanceSlider).setValue (c.moved, juce::sendNotificationSync);

    EXPECT_EQ (slider (distanceSlider).getValue(), c.kept);
    EXPECT_EQ (parameter (distance), static_cast<float> (c.kept));
    EXPECT_EQ (parameter (request), 1.0f);
    // The colour follows the corrected distance, not the one asked for: SM57 moved to 5 ends at 2
    // and stays white, while U87 moved to 2 ends at 3 and turns grey.
    EXPECT_EQ (slider (positionSlider).findColour (juce::Slider::textBoxBackgroundColourId, false),
               c.kept > 2 ? juce::Colours::grey : juce::Colours::white);

    // An adjusted slider notifies once more, later, and the handler writes again.
    setParameter (request, 0.0f);
    pumpMessages (settle);
    EXPECT_EQ (slider (distanceSlider).getValue(), c.kept);
    EXPECT_EQ (parameter (distance), static_cast<float> (c.kept));
    // Tells the two paths apart. For SM57 moved to 5 the correction to 2 brings a late
    // notification, which raises the cleared request again; for SM57 moved to 2 nothing was
    // corrected and the request stays 0.
    EXPECT_EQ (parameter (request), c.moved != c.kept ? 1.0f : 0.0f);
}

// SM57, MD421 and SM7B stop at 2, so anything beyond comes back to 2. U87 skips 1 and 2: 1 goes
// down to 0 and 2 goes up to 3, while 4 stays. C414 keeps each of the values tried here.
INSTANTIATE_TEST_SUITE_P (Models, DistanceRule, ::testing::Values (
    DistanceRuleCase { "SM57_5_to_2", Child::sm57_button1, 1, 5, 2 },
    DistanceRuleCase { "SM57_2_stays", Child::sm57_button1, 1, 2, 2 },
    DistanceRuleCase { "MD421_3_to_2", Child::md421_button1, 1, 3, 2 },
    DistanceRuleCase { "SM7B_4_to_2", Child::sm7b_button2, 2, 4, 2 },
    DistanceRuleCase { "U87_1_to_0", Child::u87_button1, 1, 1, 0 },
    DistanceRuleCase { "U87_2_to_3", Child::u87_button1, 1, 2, 3 },
    DistanceRuleCase { "U87_4_stays", Child::u87_button2, 2, 4, 4 },
    DistanceRuleCase { "U87_mic2_2_to_3", Child::u87_button2, 2, 2, 3 },
    DistanceRuleCase { "C414_1_stays", Child::c414_button1, 1, 1, 1 },
    DistanceRuleCase { "C414_2_stays", Child::c414_button1, 1, 2, 2 },
    DistanceRuleCase { "C414_3_stays", Child::c414_button1, 1, 3, 3 },
    DistanceRuleCase { "C414_5_stays", Child::c414_button2, 2, 5, 5 }),
    caseName<DistanceRuleCase>);

//==============================================================================
struct DistanceLimitCase
{
    const char* name;
    Child from;
    Child to;
    int mic;
    // The distance in force under the old model just before the switch. It is put in place
    // silently, so the old model's own rule does not alter it.
    double before;
    double after;
};

class DistanceLimit : public EditorTest, public ::testing::WithParamInterface<DistanceLimitCase>
{};

// Here the distance is already set and the model changes, the reverse of DistanceRule. The
// correction has to reach the parameter as well as the slider, or the display and the stored
// distance would disagree.
TEST_P (DistanceLimit, SwitchingTheModelMovesTheDistanceThroughTheSlider)
{
    const auto& c = GetParam();
    const auto distanceSlider = c.mic == 1 ? Child::distance_slider1 : Child::distance_slider2;
    const int distance = c.mic == 1 ? pt::mic1_distance : pt::mic2_distance;
    tick();
    // All three starting values are set without notifying anyone, so the click on the new model is
    // the first event the handlers see. Slider and parameter get the same distance, as they would
    // have after a real move.
    button (c.from).setToggleState (true, juce::dontSendNotification);
    slider (distanceSlider).setValue (c.before, juce::dontSendNotification);
    setParameter (distance, static_cast<float> (c.before));

    button (c.to).triggerClick();
    pumpMessages (settle);

    EXPECT_TRUE (button (c.to).getToggleState());
    EXPECT_EQ (slider (distanceSlider).getValue(), c.after);
    EXPECT_EQ (parameter (distance), static_cast<float> (c.after));
}

// Switching to U87 does not round like moving the slider under U87: a switch at 2 gives 0, but a
// move to 2 gives 3 in the DistanceRule table. Both results are expected, so the two paths cannot
// be merged without changing one of them.
INSTANTIATE_TEST_SUITE_P (LimitsAAndB, DistanceLimit, ::testing::Values (
    DistanceLimitCase { "A_SM57_5_to_2", Child::c414_button1, Child::sm57_button1, 1, 5, 2 },
    DistanceLimitCase { "A_MD421_3_to_2", Child::u87_button1, Child::md421_button1, 1, 3, 2 },
    DistanceLimitCase { "A_SM7B_4_to_2", Child::c414_button2, Child::sm7b_button2, 2, 4, 2 },
    DistanceLimitCase { "A_SM57_2_stays", Child::c414_button1, Child::sm57_button1, 1, 2, 2 },
    DistanceLimitCase { "B_U87_2_to_0", Child::c414_button1, Child::u87_button1, 1, 2, 0 },
    DistanceLimitCase { "B_U87_1_to_0", Child::sm57_button2, Child::u87_button2, 2, 1, 0 },
    DistanceLimitCase { "B_U87_3_stays", Child::c414_button1, Child::u87_button1, 1, 3, 3 },
    DistanceLimitCase { "C414_5_stays", Child::u87_button1, Child::c414_button1, 1, 5, 5 }),
    caseName<DistanceLimitCase>);

//==============================================================================
namespace
{
    // Contrast as the web's accessibility guidelines measure it: 1 (none) to 21
    // (black on white); 4.5 is their minimum for text of this size.
    double relativeLuminance (juce::Colour c)
    {
        // Turns a gamma-encoded component into linear light, with the straight segment for very
        // dark values. For the 128 of juce::Colours::grey, v is about 0.502 and the result about
        // 0.216, far less than half of white.
        const auto linear = [] (juce::uint8 component)
        {
            const auto v = component / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
        };

        // The weights add up to 1, so black gives 0 and white gives 1. Alpha is ignored, so the
        // result holds for opaque colours.
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    }

    // Puts the lighter colour on top, so the order of the arguments does not matter. On
    // juce::Colours::grey, with a luminance of about 0.216, black reaches 0.266 / 0.05, about 5.3,
    // and white only 1.05 / 0.266, about 3.9: black text passes the 4.5 limit there and white text
    // does not.
    double contrastRatio (juce::Colour a, juce::Colour b)
    {
        const auto la = relativeLuminance (a), lb = relativeLuminance (b);
        return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
    }

    constexpr double readableContrast = 4.5;

    // JUCE keeps a slider's text box as a child Label without a public accessor, so it is searched
    // for among the children. The slider owns the label; the reference lasts only as long as the
    // slider keeps that box.
    juce::Label& valueBoxOf (juce::Slider& s)
    {
        for (auto* c : s.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
                return *label;

        // Throwing lets the function return a reference: gtest reports the exception as a failure
        // of the running test, and callers need no null check.
        throw std::logic_error ("slider without a value box");
    }

    /** The strongest contrast any drawn pixel inside the box's outline has with
        the box: the number's strokes, as the user sees them. */
    double strongestContrastInside (juce::Label& box)
    {
        const auto picture = box.createComponentSnapshot (box.getLocalBounds());
        const auto background = box.findColour (juce::Label::backgroundColourId);
        // 1 is the lowest ratio possible, so a box in which nothing is drawn, or one too small to
        // have an inside, reports no contrast.
        double strongest = 1.0;

        // Leaves out the outermost pixel on each side, where the outline would count as a strong
        // contrast even if the number were invisible. The maximum is taken because antialiased
        // edges blend with the background and would drag an average down.
        for (int y = 1; y < picture.getHeight() - 1; ++y)
            for (int x = 1; x < picture.getWidth() - 1; ++x)
                strongest = std::max (strongest, contrastRatio (picture.getPixelAt (x, y), background));

        return strongest;
    }
}

struct PositionBoxCase
{
    const char* name;
    Child distanceSlider;
    Child positionSlider;
};

class PositionValueBox : public EditorTest, public ::testing::WithParamInterface<PositionBoxCase>
{};

// Checks the number twice over, by the colours the box is given and by the pixels it draws. The
// box changes its background with the distance, so a text colour that suits only one of the
// backgrounds fails at one of the steps.
TEST_P (PositionValueBox, ItsNumberStaysReadableOnTheWhiteAndTheGreyBox)
{
    const auto& c = GetParam();
    tick();
    // C414 on both: it keeps every distance, so each one below stays as set.
    button (Child::c414_button1).setToggleState (true, juce::dontSendNotification);
    button (Child::c414_button2).setToggleState (true, juce::dontSendNotification);
    // A fixed position gives the box a known text, "2", so the check on the drawn pixels has a
    // digit to find.
    slider (c.positionSlider).setValue (2.0, juce::dontSendNotification);

    struct Step
    {
        double distance;
        juce::Colour box;
    };
    // Goes from white to grey and back to white, so a text colour that is changed for the grey box
    // and not restored is noticed too. Consecutive distances differ, because an unchanged value
    // would not notify the handler that sets the colours.
    for (const auto step : { Step { 1.0, juce::Colours::white }, Step { 4.0, juce::Colours::grey },
                             Step { 0.0, juce::Colours::white } })
    {
        SCOPED_TRACE ("distance " + juce::String (step.distance).toStdString());
        slider (c.distanceSlider).setValue (step.distance, juce::sendNotificationSync);
        // If the distance were corrected, the background would belong to another step and the
        // contrast checks would mislead, so the test stops here.
        ASSERT_EQ (slider (c.distanceSlider).getValue(), step.distance);

        // Fetched again after every move: JUCE's Slider builds a new text box when its colours
        // change, and a reference kept from an earlier step could then dangle.
        auto& box = valueBoxOf (slider (c.positionSlider));
        const auto background = box.findColour (juce::Label::backgroundColourId);
        const auto text = box.findColour (juce::Label::textColourId);
        ASSERT_EQ (background, step.box);
        EXPECT_EQ (box.getText(), "2");

        EXPECT_GE (contrastRatio (text, background), readableContrast) << text.toDisplayString (true);
        EXPECT_LT (relativeLuminance (text), relativeLuminance (background)) << "dark text on a light box";
        // Read from the label, because the editor itself exists only while someone types; JUCE's
        // Label hands its own colours on to the editor it opens.
        EXPECT_GE (contrastRatio (box.findColour (juce::TextEditor::textColourId),
                                  box.findColour (juce::TextEditor::backgroundColourId)),
                   readableContrast)
            << "and so while the number is being typed";
        // The colour checks above cannot show that the digit is really painted that way. JUCE
        // draws the text of a disabled label at half opacity, for example, which lowers the
        // contrast while findColour still returns the full colour.
        EXPECT_GE (strongestContrastInside (box), readableContrast) << "the drawn number disappears in its box";
    }
}

INSTANTIATE_TEST_SUITE_P (BothMicrophones, PositionValueBox, ::testing::Values (
    PositionBoxCase { "mic1", Child::distance_slider1, Child::position_slider1 },
    PositionBoxCase { "mic2", Child::distance_slider2, Child::position_slider2 }),
    caseName<PositionBoxCase>);

//==============================================================================
TEST_F (EditorTest, SoloClickedOnAloneStaysOn)
{
    // With no other Solo on, the exclusion has nothing to click, so the message loop must not
    // bring a second click that undoes the first.
    tick();
    button (Child::solo_button1).triggerClick();
    pumpMessages (settle);

    EXPECT_TRUE (button (Child::solo_button1).getToggleState());
    EXPECT_EQ (parameter (pt::solo1_is_selected), 1.0f);
    EXPECT_EQ (parameter (pt::create_new_IRsum), 1.0f);
    EXPECT_FALSE (button (Child::solo_button2).getToggleState());
    EXPECT_FALSE (button (Child::solo_room_button).getToggleState());
}

TEST_F (EditorTest, SoloClickedOffPostsNoClick)
{
    tick();
    // Switched on silently, so no exclusion runs before the click that is being tested.
    button (Child::solo_room_button).setToggleState (true, juce::dontSendNotification);
    button (Child::solo_room_button).triggerClick();
    pumpMessages (settle);

    EXPECT_FALSE (button (Child::solo_room_button).getToggleState());
    EXPECT_EQ (parameter (pt::solo_room_is_selected), 0.0f);
    EXPECT_FALSE (button (Child::solo_button1).getToggleState());
    EXPECT_FALSE (button (Child::solo_button2).getToggleState());
    EXPECT_EQ (parameter (pt::solo1_is_selected), 0.0f);
    EXPECT_EQ (parameter (pt::solo2_is_selected), 0.0f);
}

// The exclusion clicks every other Solo that is on, whatever the clicked one's
// new state: the posted click switches Solo 2 off, and Solo 2's own exclusion
// then clicks Solo 1, which is on at that moment.
TEST_F (EditorTest, SoloExclusionClicksTheOthersAsynchronously)
{
    tick();
    auto& solo1 = button (Child::solo_button1);
    auto& solo2 = button (Child::solo_button2);
    // Button and parameter are set together to look as if Solo 2 had been chosen earlier, without
    // running its handler and the exclusion in it.
    solo2.setToggleState (true, juce::dontSendNotification);
    setParameter (pt::solo2_is_selected, 1.0f);

    solo1.setToggleState (true, juce::sendNotification); // what a click on Solo 1 does
    // The handler of the Solo that was clicked writes at once, inside setToggleState, while the
    // other Solo changes only when the message loop delivers its click. For that short time both
    // parameters are 1.
    EXPECT_EQ (parameter (pt::solo1_is_selected), 1.0f);
    EXPECT_TRUE (solo2.getToggleState()) << "the click on Solo 2 is only posted";
    EXPECT_EQ (parameter (pt::solo2_is_selected), 1.0f);

    pumpMessages (settle);
    EXPECT_FALSE (solo2.getToggleState());
    EXPECT_EQ (parameter (pt::solo2_is_selected), 0.0f);
    // Exactly one Solo must be left on. If going off made Solo 2 click the others in turn, Solo 1
    // would drop out as well and none would remain.
    EXPECT_TRUE (solo1.getToggleState()) << "switching Solo 2 off does not click the new Solo off again";
    EXPECT_EQ (parameter (pt::solo1_is_selected), 1.0f);
    EXPECT_FALSE (button (Child::solo_room_button).getToggleState());
    EXPECT_EQ (parameter (pt::create_new_IRsum), 1.0f);
}

//==============================================================================
TEST_F (EditorTest, TheTimerRefreshesOnlyWhenTheFlagIsRaised)
{
    processor.refreshFlag = false;
    {
        // Exists only for its effect on the flag, and is destroyed before the timer starts. The
        // flag stays raised, which is what lets the first tick below load the parameters.
        const Dovedez_HalvornAudioProcessorEditor another (processor);
        EXPECT_TRUE (processor.refreshFlag.load()) << "a new editor asks for its first refresh";
    }

    // The waits follow from this interval: 300 ms leave room for one tick, 450 ms for two. A
    // shorter interval or wait has to keep at least one tick inside each.
    editor.startTimer (200);
    pumpMessages (300);
    EXPECT_FALSE (processor.refreshFlag.load());
    EXPECT_EQ (slider (Child::position_slider1).getValue(), 1.0);
    EXPECT_TRUE (button (Child::u87_button2).getToggleState()) << "the first tick loads the parameters";

    setParameter (pt::mic1_position, 3.0f);
    setParameter (pt::ts1_is_selected, 1.0f);
    // Lowered after the two writes, so the ticks that follow find no request and have to leave the
    // controls as they are.
    processor.refreshFlag = false;
    pumpMessages (450);
    EXPECT_EQ (slider (Child::position_slider1).getValue(), 1.0);
    EXPECT_FALSE (button (Child::ts_button1).getToggleState());

    // The parameters are the same as before; raising the flag is the only difference, so it alone
    // explains why the controls now follow. The tick lowers it again once it has refreshed.
    processor.refreshFlag = true;
    pumpMessages (450);
    EXPECT_EQ (slider (Child::position_slider1).getValue(), 3.0);
    EXPECT_TRUE (button (Child::ts_button1).getToggleState());
    EXPECT_FALSE (processor.refreshFlag.load());
}

struct ToggleValueCase
{
    const char* name;
    float value;
    bool shownOn;
};

class ToggleRefresh : public EditorTest, public ::testing::WithParamInterface<ToggleValueCase>
{};

// Tries one microphone switch and one ts switch with values around 1 and outside 0 to 1. The
// comparison has to be exact: a threshold at 0.5 would show "half", "nearlyOne" and "two" as on.
TEST_P (ToggleRefresh, AToggleIsShownOnOnlyAtExactlyOne)
{
    const auto& c = GetParam();
    // Both start in the opposite state, so the refresh has to change them; a refresh that did
    // nothing would fail every row.
    button (Child::ts_button1).setToggleState (! c.shownOn, juce::dontSendNotification);
    button (Child::mic2_button).setToggleState (! c.shownOn, juce::dontSendNotification);
    setParameter (pt::ts1_is_selected, c.value);
    setParameter (pt::mic2_is_activated, c.value);

    tick();

    EXPECT_EQ (button (Child::ts_button1).getToggleState(), c.shownOn);
    EXPECT_EQ (button (Child::mic2_button).getToggleState(), c.shownOn);
    // The refresh tells no listener, so nothing is written back.
    const auto stored = parameter (pt::ts1_is_selected);
    // NaN is unequal to itself, so a plain comparison would fail the "nan" row even though the
    // value was kept.
    EXPECT_TRUE (stored == c.value || (std::isnan (stored) && std::isnan (c.value)));
}

// 0.99999994f is the largest float below 1, so the "nearlyOne" row rules out any tolerance in the
// comparison.
INSTANTIATE_TEST_SUITE_P (Values, ToggleRefresh, ::testing::Values (
    ToggleValueCase { "one", 1.0f, true },
    ToggleValueCase { "zero", 0.0f, false },
    ToggleValueCase { "half", 0.5f, false },
    ToggleValueCase { "nearlyOne", 0.99999994f, false },
    ToggleValueCase { "two", 2.0f, false },
    ToggleValueCase { "nan", std::numeric_limits<float>::quiet_NaN(), false }),
    caseName<ToggleValueCase>);

// Switching a radio button on takes the others of its group off, so when several parameters are 1
// the last one applied wins. The refresh is silent, so the parameter of the losing button keeps
// its 1 and display and parameters may differ.
TEST_F (EditorTest, ARadioGroupWithTwoOnesShowsTheLaterOne)
{
    setParameter (pt::mic1_is_selected_SM57, 1.0f);
    setParameter (pt::mic1_is_selected_U87, 1.0f);
    tick();
    EXPECT_FALSE (button (Child::sm57_button1).getToggleState());
    EXPECT_TRUE (button (Child::u87_button1).getToggleState());
    EXPECT_EQ (parameter (pt::mic1_is_selected_SM57), 1.0f);

    for (auto index : { pt::mic1_is_selected_SM57, pt::mic1_is_selected_U87 })
        setParameter (index, 0.0f);
    // With both parameters back at 0 the refresh also has to switch U87 off. A radio group may end
    // up with no button on; no model is chosen as a fallback.
    tick();
    for (auto model : { Child::sm57_button1, Child::c414_button1, Child::md421_button1, Child::sm7b_button1,
                        Child::u87_button1 })
        EXPECT_FALSE (button (model).getToggleState());
}

// The slider limits what it shows, 6 to its maximum of 5 and 0 to its minimum of 1, but the
// parameters keep 6 and 0. If the refresh notified the slider's listeners, the limited value would
// be written back and merely showing the editor would change the stored settings.
TEST_F (EditorTest, AValueOutsideTheSliderRangeIsShownClampedAndKept)
{
    setParameter (pt::amp1_presence, 6.0f);
    setParameter (pt::room_presence, 0.0f);
    tick();
    EXPECT_EQ (slider (Child::presence_slider1).getValue(), 5.0);
    EXPECT_EQ (slider (Child::room_presence_slider).getValue(), 1.0);
    EXPECT_EQ (parameter (pt::amp1_presence), 6.0f);
    EXPECT_EQ (parameter (pt::room_presence), 0.0f);
}

//==============================================================================
struct ClipCase
{
    const char* name;
    float hasClipped;
    // Expected colour as 0xAARRGGBB, for the switch in its on state.
    juce::uint32 onColour;
};

class ClipIndicator : public EditorTest, public ::testing::WithParamInterface<ClipCase>
{};

TEST_P (ClipIndicator, ColoursTheChainSwitchesOnEveryTick)
{
    const auto& c = GetParam();
    // Takes care of the first refresh, so the second tick, with the flag lowered, shows the work
    // that is done on every tick.
    tick();
    setParameter (pt::has_clipped, c.hasClipped);
    processor.refreshFlag = false; // the indicator does not wait for the flag

    tick();

    // One parameter drives all three switches, whichever chain caused the clipping. Only the on
    // colour changes; the off colour has to keep its value, so a chain that is switched off does
    // not turn red.
    for (auto which : { Child::mic1_button, Child::mic2_button, Child::room_button })
    {
        const auto& chainSwitch = button (which);
        EXPECT_EQ (chainSwitch.findColour (juce::TextButton::buttonOnColourId, false).getARGB(), c.onColour);
        EXPECT_EQ (chainSwitch.findColour (juce::TextButton::buttonColourId, false).getARGB(), 0x70b8aba8u);
    }
}

// NaN has to show red like 1, so the indicator cannot simply test for exactly 1, as the toggles
// do: that would leave NaN in the normal colour.
INSTANTIATE_TEST_SUITE_P (HasClipped, ClipIndicator, ::testing::Values (
    ClipCase { "zero", 0.0f, 0xffb8aba8 },
    ClipCase { "one", 1.0f, 0xffff0000 },
    ClipCase { "nan", std::numeric_limits<float>::quiet_NaN(), 0xffff0000 }),
    caseName<ClipCase>);

// Both colours have to be set by the tick. If it only ever set the red one, the switches would
// stay red after the first clipping.
TEST_F (EditorTest, TheClipIndicatorReturnsToNormal)
{
    setParameter (pt::has_clipped, 1.0f);
    tick();
    setParameter (pt::has_clipped, 0.0f);
    tick();
    EXPECT_EQ (button (Child::room_button).findColour (juce::TextButton::buttonOnColourId, false).getARGB(),
               0xffb8aba8u);
}

//==============================================================================
TEST_F (EditorTest, TheHiddenEcoModeButtonFollowsTheParameterButCannotBeClicked)
{
    auto& eco = button (Child::eco_mode_button);
    setParameter (pt::eco_mode, 1.0f);
    tick();
    EXPECT_TRUE (eco.getToggleState());

    setParameter (pt::eco_mode, 0.0f);
    tick();
    EXPECT_FALSE (eco.getToggleState());

    // Cleared so that a handler called by mistake would show up as a 1 here.
    setParameter (pt::create_new_IRsum, 0.0f);
    // JUCE still posts this click, but a disabled button ignores it on arrival, so the message
    // loop has to run before the checks mean anything.
    eco.triggerClick();
    pumpMessages (settle);
    EXPECT_FALSE (eco.getToggleState());
    EXPECT_EQ (parameter (pt::eco_mode), 0.0f);
    EXPECT_EQ (parameter (pt::create_new_IRsum), 0.0f);
    EXPECT_FALSE (eco.isVisible());
    EXPECT_FALSE (eco.isEnabled());

    // Its handler still does what the switch would.
    setParameter (pt::eco_mode__was_toggled, 0.0f);
    // The disabled button cannot be clicked, so its state is set silently and the handler is
    // called directly. The handler takes the new value from the button, which is why the state has
    // to be set first. Besides the mode and the request for a new sum, it raises
    // eco_mode__was_toggled.
    eco.setToggleState (true, juce::dontSendNotification);
    editor.buttonClicked (&eco);
    EXPECT_EQ (parameter (pt::eco_mode), 1.0f);
    EXPECT_EQ (parameter (pt::create_new_IRsum), 1.0f);
    EXPECT_EQ (parameter (pt::eco_mode__was_toggled), 1.0f);
}
