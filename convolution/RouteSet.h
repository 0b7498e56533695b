#pragma once

/** Which IR channel carries which input to which output: the one routing rule
    of the convolution, for every engine and the tests.

    The IR sum has two channels. For mono input there is one source, heard by
    two ears: IR channel k feeds output k, so a stereo room pair spreads a mono
    guitar across the outputs.

    For stereo input (a stereo amp, two sources) IR channel 0 is the same-side
    path (input j -> output j) and IR channel 1 the cross path between inputs 0
    and 1. A close microphone's mono IR fills channel 0 only (see mixIRSum), so
    the close sound stays dual mono, each side through the same microphone. A
    stereo room pair's channels are the near and the far microphone of one
    source; taken as same-side and cross paths they let each side of a stereo
    amp reach both room microphones, mirrored, which is how a pair placed
    between two cabinets hears them, without needing a four-channel IR. Inputs
    beyond the pair stay dual mono through channel 0.
*/
struct RouteSet
{
    /** Output channel that receives input `inputChannel` through IR channel `irChannel`, or -1. */
    static constexpr int outputFor (int irChannel, int inputChannel, int numInputs) noexcept
    {
        if (numInputs == 1)
            return inputChannel == 0 ? irChannel : -1;
        if (irChannel == 0)
            return inputChannel;
        if (irChannel == 1 && inputChannel < 2)
            return 1 - inputChannel;
        return -1;
    }

    /** Calls f (irChannel, input) for every route that ends in outputChannel. */
    template <typename Function>
    static void forEach (int numIRChannels, int numInputs, int outputChannel, Function&& f)
    {
        for (int i = 0; i < numIRChannels; ++i)
            for (int j = 0; j < numInputs; ++j)
                if (outputFor (i, j, numInputs) == outputChannel)
                    f (i, j);
    }
};
