#pragma once

#include "cli/RenderOptions.h"

#include <memory>
#include <ostream>

class Dovedez_HalvornAudioProcessor;

/** One run of halvorn-render: checks the files the options name, sets up the
    processor as a host would, renders, and writes the outputs.

    Stages, in order:
      1. check: IR root, state file, the --set values against the editor's
         rules, input file and output locations;
      2. configure: construct the processor, give it the play configuration,
         prepareToPlay, restore the state, apply the --set values;
      3. produce: render the audio (and the tail, if asked for); a further
         output made from the configured processor (a response plot, say)
         belongs here, after the render;
      4. commit: move the finished temporary files onto their targets.
    Nothing is written to a target until every stage has succeeded, and a
    SIGINT, SIGTERM or SIGHUP noted by Interruption stops the run before the
    commit.

    `out` receives the summary line, and the processor's diagnostic lines when
    the options ask for them (they are kept from std::cout otherwise). `err`
    receives the renderer's notes and warnings, and the progress bar when
    `showProgress` is set.
*/
class RenderSession
{
public:
    explicit RenderSession (const RenderOptions& options);
    ~RenderSession();

    /** Runs every stage; returns Result::fail with a one-line message on bad input. */
    juce::Result run (std::ostream& out, std::ostream& err, bool showProgress);

    /** True when the last run failed because of the command line itself (the
        --set values were refused), rather than the files or the render. */
    bool failedOnCommandLine() const noexcept { return commandLineRefused; }

    /** What the render did (valid after a successful run that rendered audio). */
    struct Summary
    {
        int blocksRendered = 0;
        int blocksMuted = 0;
        float peak = 0.0f;
    };

    const Summary& getSummary() const noexcept { return summary; }

    /** The summary line, "rendered N blocks, M muted by the output guard, output peak X dBFS". */
    static juce::String describe (const Summary& summary);

    /** The --list-params text (see ParameterListing). */
    static juce::String parameterList();

    /** The --list-presets text: one preset a line, its name, two spaces, its description. */
    static juce::String presetList();

private:
    struct Impl;

    juce::Result runStages (std::ostream& err, bool showProgress);
    juce::Result checkSettings (std::ostream& err);
    juce::Result checkInput();
    juce::Result checkTargets();
    juce::Result openOutput();
    std::unique_ptr<Dovedez_HalvornAudioProcessor> makeProcessor() const;
    juce::Result renderAudio (std::ostream& err, bool showProgress);
    juce::Result checkIRsLoaded (std::ostream& err) const;
    juce::Result reportMutedBlocks (std::ostream& err);
    juce::Result commit();

    const RenderOptions options;
    Summary summary;
    bool commandLineRefused = false;
    std::unique_ptr<Impl> impl;
};
