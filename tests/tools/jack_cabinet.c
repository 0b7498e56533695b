/* A cabinet for the capture tests: a JACK client that convolves its input
   port "in" with a known impulse response onto its output port "out".

   usage: jack_cabinet CLIENT_NAME IR.f32 GAIN READY_FILE
   IR.f32 holds the response as raw 32-bit floats in the machine's order; GAIN
   scales the output (0 for a dead microphone, 10 for one 20 dB too hot).
   READY_FILE is created once the ports exist, so that a test knows when to
   start. It runs until SIGTERM or SIGINT. */

#include <jack/jack.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum
{
    maxTaps = 8192
};

static float ir[maxTaps];
static int taps;
static float gain;
/* The last `taps` input samples, twice over, so that each output sample reads one contiguous run. */
static float history[2 * maxTaps];
static int newest;
static jack_port_t* inPort;
static jack_port_t* outPort;
static volatile sig_atomic_t stopRequested;

static int process (jack_nframes_t frames, void* unused)
{
    (void) unused;
    const float* in = jack_port_get_buffer (inPort, frames);
    float* out = jack_port_get_buffer (outPort, frames);
    for (jack_nframes_t n = 0; n < frames; ++n)
    {
        newest = newest == 0 ? taps - 1 : newest - 1;
        history[newest] = history[newest + taps] = in[n];
        const float* x = history + newest; /* x[k] is the input k samples ago */
        double sum = 0.0;
        for (int k = 0; k < taps; ++k)
            sum += (double) ir[k] * x[k];
        out[n] = (float) (gain * sum);
    }
    return 0;
}

static void noteStop (int signalNumber)
{
    (void) signalNumber;
    stopRequested = 1;
}

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        fprintf (stderr, "usage: jack_cabinet CLIENT_NAME IR.f32 GAIN READY_FILE\n");
        return 2;
    }

    FILE* irFile = fopen (argv[2], "rb");
    if (irFile == NULL)
    {
        fprintf (stderr, "jack_cabinet: cannot open %s\n", argv[2]);
        return 1;
    }
    taps = (int) fread (ir, sizeof (float), maxTaps, irFile);
    fclose (irFile);
    if (taps < 1)
    {
        fprintf (stderr, "jack_cabinet: %s holds no samples\n", argv[2]);
        return 1;
    }
    gain = (float) atof (argv[3]);

    jack_status_t status;
    jack_client_t* client = jack_client_open (argv[1], JackNoStartServer | JackUseExactName, &status);
    if (client == NULL)
    {
        fprintf (stderr, "jack_cabinet: no JACK client (status 0x%x)\n", (unsigned) status);
        return 1;
    }
    inPort = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    outPort = jack_port_register (client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (inPort == NULL || outPort == NULL || jack_set_process_callback (client, process, NULL) != 0 || jack_activate (client) != 0)
    {
        fprintf (stderr, "jack_cabinet: cannot set up the ports\n");
        jack_client_close (client);
        return 1;
    }

    struct sigaction action;
    memset (&action, 0, sizeof action);
    action.sa_handler = noteStop;
    sigaction (SIGTERM, &action, NULL);
    sigaction (SIGINT, &action, NULL);

    FILE* ready = fopen (argv[4], "w");
    if (ready != NULL)
        fclose (ready);

    while (! stopRequested)
        usleep (20000);

    jack_deactivate (client);
    jack_client_close (client);
    return 0;
}
