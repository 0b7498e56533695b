#pragma once

#include "cli/RenderOptions.h"

#include <ostream>

/** One run of halvorn-render: checks the files the options name, sets up the
    processor as a host would, renders, and writes the outputs.

    Stages, in order:
      1. check: IR root, state file, input file and output location;
      2. configure: construct the processor, give it the play configuration,
         prepareToPlay, restore the state, apply the --set values;
      3. produce: render the audio; a further output made from the configured
         processor (a response plot, say) belongs here, after the render;
      4. commit: move the finished temporary files onto their targets.
    Nothing is written to a target until every stage has succeeded.

    Diagnostic lines of the processor and the summary go to `out`; the progress
    bar goes to `err` when `showProgress` is set.
*/
class RenderSession
{
public:
    explicit RenderSession (const RenderOptions& options);
    ~RenderSession();

    /** Runs every stage; returns Result::fail with a one-line message on bad input. */
    juce::Result run (std::ostream& out, std::ostream& err, bool showProgress);

private:
    juce::Result runStages (std::ostream& out, std::ostream& err, bool showProgress);

public:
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

    /** The --list-params text: index, identifier and default, one parameter a line. */
    static juce::String parameterList();

private:
    struct Impl;
    const RenderOptions options;
    Summary summary;
    std::unique_ptr<Impl> impl;
};
