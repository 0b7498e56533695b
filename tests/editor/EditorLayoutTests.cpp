// The editor's children, their settings and the state it starts in.

#include "EditorTestSupport.h"

#include <typeinfo>

namespace
{
    // Compares a newly built editor with hand-written tables of expected values, one table per
    // aspect: children and layout, buttons, sliders, labels. The first test shows that member
    // order, table order and child index agree. The other fixture tests rely on that, because they
    // fetch children by casting a `Child` value to an index, so look at a failure there first.
    // Each fixture test gets its own processor and editor with the timer stopped, and the last
    // test builds its editor through the processor's factory method instead.
    enum class Kind
    {
        toggle,
        text,
        slider,
        label
    };

    // One expected child. The rows are filled by position, so reordering these fields means
    // reordering every row of the table.
    struct ChildRow
    {
        // Compared with the member's own name as the inspector macro spells it, and printed as the
        // trace when a row fails.
        const char* member;
        Kind kind;
        // The component name, which does not identify a child: many toggles share "new toggle
        // button", and two sliders are both "presence slider 1".
        const char* name;
        const char* text; // nullptr for sliders
        // Given as x, y, width, height within the editor: { 24, 125, 72, 24 } covers x 24 to 95
        // and y 125 to 148.
        juce::Rectangle<int> bounds;
    };

    // Row i describes child i, so the order here must match `HALVORN_EDITOR_CHILDREN`. A new child
    // needs a row and a macro entry at the same place, and the literal counts of 48 in the tests
    // have to grow with them.
    const ChildRow childrenTable[] = {
        { "sm57_button1", Kind::toggle, "new toggle button", "SM57", { 24, 125, 72, 24 } },
        { "c414_button1", Kind::toggle, "new toggle button", "C414", { 24, 237, 72, 24 } },
        { "md421_button1", Kind::toggle, "new toggle button", "MD421", { 24, 189, 72, 24 } },
        { "sm7b_button1", Kind::toggle, "new toggle button", "SM7B", { 24, 157, 72, 24 } },
        { "u87_button1", Kind::toggle, "new toggle button", "U87", { 24, 269, 72, 24 } },
        { "position_slider1", Kind::slider, "position slider1", nullptr, { 104, 169, 150, 24 } },
        { "distance_slider1", Kind::slider, "distance slider1", nullptr, { 104, 217, 150, 24 } },
        { "presence_slider1", Kind::slider, "presence slider 1", nullptr, { 104, 285, 150, 24 } },
        { "position_label1", Kind::label, "position label 1", "Postition", { 128, 157, 120, 14 } },
        { "distance_label1", Kind::label, "distance label 1", "Distance", { 128, 205, 120, 14 } },
        { "presence_label1", Kind::label, "presence label 1", "Presence", { 128, 273, 120, 14 } },
        { "sm57_button2", Kind::toggle, "new toggle button", "SM57", { 519, 125, 72, 24 } },
        { "c414_button2", Kind::toggle, "new toggle button", "C414", { 519, 237, 72, 24 } },
        { "md421_button2", Kind::toggle, "new toggle button", "MD421", { 519, 189, 72, 24 } },
        { "sm7b_button2", Kind::toggle, "new toggle button", "SM7B", { 519, 157, 72, 24 } },
        { "u87_button2", Kind::toggle, "new toggle button", "U87", { 519, 269, 72, 24 } },
        { "position_slider2", Kind::slider, "position slider2", nullptr, { 345, 169, 150, 24 } },
        { "distance_slider2", Kind::slider, "distance slider2", nullptr, { 345, 217, 150, 24 } },
        { "presence_slider2", Kind::slider, "presence slider 2", nullptr, { 345, 285, 150, 24 } },
        { "position_label2", Kind::label, "position label 2", "Postition", { 352, 157, 119, 14 } },
        { "distance_label2", Kind::label, "distance label 2", "Distance", { 352, 205, 119, 14 } },
        { "presence_label2", Kind::label, "presence label 2", "Presence", { 352, 273, 119, 14 } },
        { "balance_slider", Kind::slider, "balance slider", nullptr, { 222, 96, 150, 40 } },
        { "balance_label", Kind::label, "balance label", "Balance", { 222, 63, 150, 24 } },
        { "solo_button1", Kind::toggle, "new toggle button", "Solo", { 117, 77, 56, 24 } },
        { "solo_button2", Kind::toggle, "new toggle button", "Solo", { 427, 77, 56, 24 } },
        { "ts_button1", Kind::toggle, "new toggle button", "Tube Screamer", { 104, 317, 152, 24 } },
        { "ts_button2", Kind::toggle, "new toggle button", "Tube Screamer", { 344, 317, 151, 24 } },
        { "nt5_room_button", Kind::toggle, "new toggle button", "NT5", { 56, 426, 72, 24 } },
        { "solo_room_button", Kind::toggle, "new toggle button", "Solo", { 272, 434, 56, 24 } },
        { "room_balance_slider", Kind::slider, "balance room slider", nullptr, { 384, 426, 154, 24 } },
        { "room_balance_label", Kind::label, "balance label", "Dry    -    Wet", { 424, 414, 104, 14 } },
        { "u87_room_button", Kind::toggle, "new toggle button", "U87", { 56, 498, 72, 24 } },
        { "ts_room_button", Kind::toggle, "new toggle button", "Tube Screamer", { 388, 526, 148, 24 } },
        { "live_room_button", Kind::toggle, "new toggle button", "Live Room", { 136, 410, 88, 24 } },
        { "dead_room_button", Kind::toggle, "new toggle button", "Dead Room", { 136, 442, 88, 24 } },
        { "room1_button", Kind::toggle, "new toggle button", "Room 1 (mono)", { 140, 484, 124, 24 } },
        { "room2_button", Kind::toggle, "new toggle button", "Room 2 (mono)", { 140, 516, 124, 24 } },
        { "room_presence_slider", Kind::slider, "presence slider 1", nullptr, { 388, 494, 150, 24 } },
        { "room_presence_label", Kind::label, "presence label 1", "Presence", { 416, 482, 112, 14 } },
        { "mic1_button", Kind::text, "new button", "Mic 1", { 101, 29, 48, 32 } },
        { "mic2_button", Kind::text, "new button", "Mic 2", { 443, 29, 48, 32 } },
        { "room_button", Kind::text, "new button", "Room", { 272, 386, 56, 32 } },
        { "microphone_label1", Kind::label, "microphone label 1", "Microphone", { 16, 104, 90, 14 } },
        { "microphone_label2", Kind::label, "microphone label 2", "Microphone", { 507, 104, 90, 14 } },
        { "microphone_label3", Kind::label, "microphone label 3", "Microphone", { 36, 384, 90, 14 } },
        { "room_label", Kind::label, "microphone label 1", "Room", { 144, 384, 80, 14 } },
        { "eco_mode_button", Kind::toggle, "new toggle button", "Eco Mode", { 256, 8, 88, 24 } },
    };

    // Compares exact dynamic types, so a class derived from, say, `juce::Slider` is not accepted
    // as a slider but ends in the throw, which GoogleTest reports as a failure of the running
    // test.
    Kind kindOf (const juce::Component& component)
    {
        const auto& type = typeid (component);
        if (type == typeid (juce::ToggleButton)) return Kind::toggle;
        if (type == typeid (juce::TextButton)) return Kind::text;
        if (type == typeid (juce::Slider)) return Kind::slider;
        if (type == typeid (juce::Label)) return Kind::label;
        throw std::logic_error ("unexpected child type");
    }

    // Both button kinds are read through their common base `juce::Button`. A slider matches
    // neither cast and gives an empty string, which is what a row with a null text expects.
    juce::String textOf (const juce::Component& component)
    {
        if (auto* b = dynamic_cast<const juce::Button*> (&component)) return b->getButtonText();
        if (auto* l = dynamic_cast<const juce::Label*> (&component)) return l->getText();
        return {};
    }

    // Opaque grey as ARGB, expected for the text of toggle buttons and of labels that are not
    // bold.
    constexpr juce::uint32 controlText = 0xffb0b0b0;
    // The alpha byte is 0, so nothing shows when it is drawn, yet the comparisons still cover the
    // red, green and blue bytes.
    constexpr juce::uint32 invisibleHighlight = 0x001111ee;
}

//==============================================================================
TEST_F (EditorTest, ChildrenAreDeclaredCreatedAndPlacedAsTheTableSays)
{
    const auto members = EditorInspector::members (editor);
    ASSERT_EQ (std::size (childrenTable), 48u);
    // Has to stop the test on a mismatch: the loop below runs to `members.size()` and uses the
    // same index on the table, so a longer member list would read past its end.
    ASSERT_EQ (members.size(), std::size (childrenTable));
    // Counts what the editor really holds, so a component added to the editor but not to the macro
    // list shows up here.
    ASSERT_EQ (editor.getNumChildComponents(), 48);
    EXPECT_EQ (editor.getWidth(), 600);
    EXPECT_EQ (editor.getHeight(), 560);

    for (size_t i = 0; i < members.size(); ++i)
    {
        const auto& row = childrenTable[i];
        SCOPED_TRACE (row.member);
        EXPECT_STREQ (members[i].name, row.member);

        // Member order is creation order is z-order.
        if (i > 0)
        {
            // These are the addresses of the owning pointers inside the editor object, not of the
            // components on the heap. Later members of a class lie at higher addresses, so rising
            // addresses prove that the macro list follows the declaration order.
            EXPECT_LT (members[i - 1].address, members[i].address);
        }
        // Checks that both are the same object, not merely similar ones. This is the property that
        // lets the fixture's `child()` turn an enum value into a child index.
        ASSERT_EQ (members[i].component, editor.getChildComponent (static_cast<int> (i)));

        const auto& component = *members[i].component;
        EXPECT_EQ (kindOf (component), row.kind);
        EXPECT_EQ (component.getName(), juce::String (row.name));
        // A null text becomes an empty string here to match what `textOf` returns for sliders.
        EXPECT_EQ (textOf (component), juce::String (row.text != nullptr ? row.text : ""));
        EXPECT_EQ (component.getBounds(), row.bounds);
        // Reads the component's own visibility flag, which does not depend on the editor being on
        // screen. The eco button is the single child expected to be hidden.
        EXPECT_EQ (component.isVisible(), juce::String (row.member) != "eco_mode_button");
    }

    // The rectangles are fixed, whatever size the editor is given.
    editor.setSize (300, 200);
    // `setSize` calls the editor's `resized()` before it returns, as 300 by 200 differs from the
    // current 600 by 560, so the bounds can be read at once without pumping messages.
    for (size_t i = 0; i < members.size(); ++i)
        EXPECT_EQ (members[i].component->getBounds(), childrenTable[i].bounds) << childrenTable[i].member;
}

TEST_F (EditorTest, ButtonsStartInTheirRadioGroupsWithTheFirstChoiceOn)
{
    struct Row
    {
        Child child;
        // JUCE treats 0 as belonging to no group; buttons sharing another number switch each other
        // off.
        int radioGroup;
        bool on;
    };
    // Covers all 26 buttons. Each of the groups 1 to 5 has exactly one row that is on, and it is
    // the first row of its group; the ungrouped buttons all start off.
    const Row rows[] = {
        { Child::sm57_button1, 1, true },
        { Child::c414_button1, 1, false },
        { Child::md421_button1, 1, false },
        { Child::sm7b_button1, 1, false },
        { Child::u87_button1, 1, false },
        { Child::sm57_button2, 2, true },
        { Child::c414_button2, 2, false },
        { Child::md421_button2, 2, false },
        { Child::sm7b_button2, 2, false },
        { Child::u87_button2, 2, false },
        { Child::nt5_room_button, 3, true },
        { Child::u87_room_button, 3, false },
        { Child::live_room_button, 4, true },
        { Child::dead_room_button, 4, false },
        { Child::room1_button, 5, true },
        { Child::room2_button, 5, false },
        { Child::solo_button1, 0, false },
        { Child::solo_button2, 0, false },
        { Child::solo_room_button, 0, false },
        { Child::ts_button1, 0, false },
        { Child::ts_button2, 0, false },
        { Child::ts_room_button, 0, false },
        { Child::eco_mode_button, 0, false },
        { Child::mic1_button, 0, false },
        { Child::mic2_button, 0, false },
        { Child::room_button, 0, false },
    };

    for (const auto& row : rows)
    {
        auto& b = button (row.child);
        SCOPED_TRACE (b.getButtonText());
        EXPECT_EQ (b.getRadioGroupId(), row.radioGroup);
        EXPECT_EQ (b.getToggleState(), row.on);
        // A `ToggleButton` has this on by default but a `TextButton` does not, so for the mic and
        // room buttons it holds only if the editor turns it on.
        EXPECT_TRUE (b.getClickingTogglesState());

        // The two button classes use different colour ids, so each needs its own checks.
        if (dynamic_cast<juce::ToggleButton*> (&b) != nullptr)
        {
            // The `false` keeps the lookup from asking parent components; a colour not set on the
            // button itself would come from the look and feel.
            EXPECT_EQ (b.findColour (juce::ToggleButton::textColourId, false).getARGB(), controlText);
        }
        else
        {
            // Off and on share the same red, green and blue and differ in alpha alone: 0x70 is 112
            // of 255, about 44 percent opaque, against fully opaque when on.
            EXPECT_EQ (b.findColour (juce::TextButton::buttonColourId, false).getARGB(), 0x70b8aba8u);
            EXPECT_EQ (b.findColour (juce::TextButton::buttonOnColourId, false).getARGB(), 0xffb8aba8u);
        }
    }

    auto& eco = button (Child::eco_mode_button);
    // Being disabled is checked separately from being hidden, since JUCE keeps the two states
    // independently and showing the button would not enable it.
    EXPECT_FALSE (eco.isVisible());
    EXPECT_FALSE (eco.isEnabled());
    EXPECT_EQ (eco.getTooltip(),
               "reduces complexity of computations for lower cpu load, but for the cost of sound quality");

    // Nothing but the background is painted by the editor itself.
    const auto picture = editor.createComponentSnapshot (editor.getLocalBounds());
    // Both sample points lie outside every child's bounds: the leftmost child starts at x 16, and
    // none reaches down to y 555. They therefore show the editor's own background.
    EXPECT_EQ (picture.getPixelAt (5, 5).getARGB(), 0xff231b1bu);
    EXPECT_EQ (picture.getPixelAt (595, 555).getARGB(), 0xff231b1bu);
}

TEST_F (EditorTest, SlidersHaveTheirRangesAndValueBoxes)
{
    using S = juce::Slider;
    struct Row
    {
        Child child;
        double minimum, maximum, interval;
        S::TextEntryBoxPosition box;
        int boxWidth;
    };
    // Covers all nine sliders. The paired sliders mirror each other, with value boxes on the left
    // for the first set and on the right for the second.
    const Row rows[] = {
        { Child::position_slider1, 0, 3, 1, S::TextBoxLeft, 20 },
        { Child::distance_slider1, 0, 5, 1, S::TextBoxLeft, 20 },
        { Child::presence_slider1, 1, 5, 1, S::TextBoxLeft, 20 },
        { Child::position_slider2, 0, 3, 1, S::TextBoxRight, 20 },
        { Child::distance_slider2, 0, 5, 1, S::TextBoxRight, 20 },
        { Child::presence_slider2, 1, 5, 1, S::TextBoxRight, 20 },
        { Child::balance_slider, -1, 1, 0.1, S::TextBoxAbove, 35 },
        { Child::room_balance_slider, 0, 1, 0.1, S::TextBoxLeft, 35 },
        { Child::room_presence_slider, 1, 5, 1, S::TextBoxLeft, 20 },
    };

    for (const auto& row : rows)
    {
        auto& s = slider (row.child);
        SCOPED_TRACE (s.getName());
        EXPECT_EQ (s.getMinimum(), row.minimum);
        EXPECT_EQ (s.getMaximum(), row.maximum);
        // An exact comparison of doubles, which works for 0.1 because the slider returns the value
        // it was given rather than a computed one.
        EXPECT_EQ (s.getInterval(), row.interval);
        EXPECT_EQ (s.getSliderStyle(), S::LinearHorizontal);
        EXPECT_EQ (s.getTextBoxPosition(), row.box);
        EXPECT_EQ (s.getTextBoxWidth(), row.boxWidth);
        EXPECT_EQ (s.getTextBoxHeight(), 20);
        EXPECT_TRUE (s.isTextBoxEditable());
        EXPECT_EQ (s.findColour (S::thumbColourId, false).getARGB(), 0xffa89b98u);
        EXPECT_EQ (s.findColour (S::textBoxHighlightColourId, false).getARGB(), invisibleHighlight);

        // Presence 6 cannot be set from the editor; steps snap to the interval.
        s.setValue (row.maximum + 1.0, juce::dontSendNotification);
        // The value set was one above the maximum, so this checks clamping: presence is asked for
        // 6 and stays at 5, balance is asked for 2 and stays at 1. `dontSendNotification` keeps
        // the listeners out of it.
        EXPECT_EQ (s.getValue(), row.maximum);
    }
}

TEST_F (EditorTest, LabelsCarryTheirTooltipsFontsAndColours)
{
    const juce::String position = "Position:\n    0 = cap\n    1 = edge\n    2 = cone_near\n    3 = cone_far";
    const juce::String distance = "Distance:\n    0 = grill (0 inch)\n    1 = 1 inch\n    2 = 2 inch\n"
                                  "    3 = 1 foot\n    4 = 2 foot\n    5 = 4 foot";
    const juce::String presence = "Presence Setting of Peavey 6505+ (1...5)";
    const auto centred = juce::Justification::centred;
    const auto bottom = juce::Justification::centredBottom;

    struct Row
    {
        Child child;
        juce::String tooltip;
        // Also selects the expected text colour further down: white for bold labels, the control
        // grey for the others.
        bool bold;
        juce::Justification justification;
        // Whether the label carries its own highlight colour, as opposed to falling back to the
        // look and feel.
        bool highlight;
    };
    // Covers all 13 labels; `{}` stands for an empty tooltip. The highlight flag does not follow
    // from the other columns, so it has to be stated per row.
    const Row rows[] = {
        { Child::position_label1, position, false, centred, true },
        { Child::position_label2, position, false, centred, true },
        { Child::distance_label1, distance, false, centred, true },
        { Child::distance_label2, distance, false, centred, true },
        { Child::presence_label1, presence, false, centred, true },
        { Child::presence_label2, presence, false, centred, true },
        { Child::room_presence_label, presence, false, centred, true },
        { Child::balance_label, "Balance between both Microphones", false, bottom, false },
        { Child::room_balance_label, "Balance between close Microphones and room Microphones", false, bottom, true },
        { Child::microphone_label1, {}, true, centred, true },
        { Child::microphone_label2, {}, true, centred, false },
        { Child::microphone_label3, {}, true, centred, false },
        { Child::room_label, {}, true, centred, false },
    };

    for (const auto& row : rows)
    {
        auto& label = child<juce::Label> (row.child);
        SCOPED_TRACE (label.getName());
        EXPECT_EQ (label.getTooltip(), row.tooltip);
        EXPECT_EQ (label.getFont().getHeight(), 15.0f);
        EXPECT_EQ (label.getFont().isBold(), row.bold);
        EXPECT_EQ (label.getJustificationType(), row.justification);
        // With both click routes off, a user cannot open the label's text editor by clicking. The
        // `TextEditor` colours below are those the label would hand to such an editor.
        EXPECT_FALSE (label.isEditableOnSingleClick());
        EXPECT_FALSE (label.isEditableOnDoubleClick());
        EXPECT_FALSE (label.doesLossOfFocusDiscardChanges());
        EXPECT_EQ (label.findColour (juce::Label::textColourId, false).getARGB(), row.bold ? 0xffffffffu : controlText);
        EXPECT_EQ (label.findColour (juce::TextEditor::textColourId, false).getARGB(), 0xff000000u);
        EXPECT_EQ (label.findColour (juce::TextEditor::backgroundColourId, false).getARGB(), 0x00000000u);
        // Looks only at colours set on the label itself. `findColour` alone could not tell, as it
        // returns a look-and-feel colour when none is set, which is why the value is compared only
        // for rows that expect one.
        EXPECT_EQ (label.isColourSpecified (juce::TextEditor::highlightColourId), row.highlight);
        if (row.highlight)
        {
            EXPECT_EQ (label.findColour (juce::TextEditor::highlightColourId, false).getARGB(), invisibleHighlight);
        }
    }
}

TEST (EditorFactory, TheProcessorAnswersWithThisEditor)
{
    Dovedez_HalvornAudioProcessor processor;
    ASSERT_TRUE (processor.hasEditor());
    // `createEditor` hands ownership to the caller. Declared after the processor, the pointer is
    // destroyed first, so the editor never outlives the processor it refers to.
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    auto* ours = dynamic_cast<Dovedez_HalvornAudioProcessorEditor*> (editor.get());
    // Must stop the test when the cast fails, because the checks below dereference the pointer.
    ASSERT_NE (ours, nullptr);
    EXPECT_EQ (ours->getNumChildComponents(), 48);
    // Compares addresses, so the editor must be bound to this very processor and not to another
    // instance.
    EXPECT_EQ (&ours->processor, &processor);
}
