/*
 * A minimal LV2 host for CPU and memory measurements of whole plug-ins, the way
 * a live host runs them: N instances of one plug-in, fed the same stereo
 * signal, one period at a time, sleeping until the next period is due. The
 * measured periods run at SCHED_FIFO when the system allows it (--fifo; the
 * result line says which policy it got), everything before them at the normal
 * policy.
 *
 * Usage:
 *   lv2_paced_host --write-ir FILE.wav [--rate HZ] [--ir-seconds S] [--ir-channels 1|2|4]
 *   lv2_paced_host --idle [--period N] [--seconds S] ...
 *   lv2_paced_host --plugin URI [--bundle DIR] [--instances N] [--period N]
 *                  [--rate HZ] [--seconds S] [--settle S]
 *                  [--set SYMBOL=VALUE]... [--patch-path PROPERTY_URI=PATH]...
 *                  [--state FILE.ttl] [--silent-input] [--verbose]
 *                  [--fifo] [--switch PROPERTY_A,PROPERTY_B,MS]
 *
 * Prints key=value lines on stdout ("result ...", "thread ...", "port ...").
 * CPU is the process's utime+stime from /proc/self/stat, so it counts every
 * thread a plug-in starts, not only the calls to run().
 *
 * Every measured period's processing time (all instances together, from the
 * first run() to the last) is recorded twice: the audio thread's CPU time and
 * the wall clock. The result line gives their p50, p99, p99.9 and maximum as
 * fractions of the period, and how many periods finished after their
 * deadline (the start of the next period). The thread CPU time leaves out
 * whatever a plug-in computes on threads of its own, and the wall clock
 * counts the time the thread waited for a processor.
 *
 * --switch turns two toggle parameters (patch properties, as float values)
 * over every MS milliseconds, A on and B off, then the other way: a user
 * clicking between two microphones.
 */
#define _GNU_SOURCE

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <dirent.h>
#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#define MAX_INSTANCES 64
#define MAX_SETTINGS 64
#define ATOM_CAPACITY 65536
/* A power of two, so the free-running positions of a Ring taken modulo this size stay continuous
   even when size_t itself wraps. */
#define RING_CAPACITY 65536
/* sampleThreads() stops at this many entries, so threads beyond it do not appear in the report. */
#define MAX_THREADS 256

static int verbose = 0;

/* Does not return: callers use it without any cleanup path. Exit status 1 means a failure at run
   time, while usage() exits with 2. */
static void fail (const char* fmt, ...)
{
    va_list args;
    va_start (args, fmt);
    fputs ("lv2_paced_host: ", stderr);
    vfprintf (stderr, fmt, args);
    fputc ('\n', stderr);
    va_end (args);
    exit (1);
}

/* ---------------------------------------------------------------- URID map */

/* Plug-ins map URIs from their own threads too (workers, message threads). */
static pthread_mutex_t uridLock = PTHREAD_MUTEX_INITIALIZER;
/* The URID is the index plus one, which leaves 0 free as "no URID". Entries are appended and not
   removed, so an id stays valid for the life of the process. */
static char** uris = NULL;
static size_t numUris = 0;

/* A linear search under a lock, so the cost grows with the number of URIs. Code that runs in each
   period keeps the ids in static variables instead of calling this again. */
static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    (void) handle;
    pthread_mutex_lock (&uridLock);
    for (size_t i = 0; i < numUris; ++i)
    {
        if (strcmp (uris[i], uri) == 0)
        {
            pthread_mutex_unlock (&uridLock);
            return (LV2_URID) (i + 1);
        }
    }
    /* The pointer array may move here, which is why readers take the lock too. The strings stay
       where they are, so a pointer handed out by unmapUri() remains valid after the unlock. */
    uris = realloc (uris, (numUris + 1) * sizeof (char*));
    uris[numUris] = strdup (uri);
    const LV2_URID id = (LV2_URID) ++numUris;
    pthread_mutex_unlock (&uridLock);
    return id;
}

static const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    (void) handle;
    pthread_mutex_lock (&uridLock);
    /* Id 0 and ids not handed out yet give NULL. Example: with 3 URIs stored, 3 gives uris[2] and
       4 gives NULL. */
    const char* uri = (urid >= 1 && urid <= numUris) ? uris[urid - 1] : NULL;
    pthread_mutex_unlock (&uridLock);
    return uri;
}

static LV2_URID_Map uridMap = { NULL, mapUri };
static LV2_URID_Unmap uridUnmap = { NULL, unmapUri };

/* --------------------------------------------------------------------- log */

static int logVPrintf (LV2_Log_Handle handle, LV2_URID type, const char* fmt, va_list args)
{
    (void) handle;
    /* The type is a URID, so it is turned back into its URI to be compared. An unknown type gives
       NULL and is treated like an ordinary message, shown with --verbose alone. */
    const char* kind = unmapUri (NULL, type);
    const int isError = kind != NULL && (strcmp (kind, LV2_LOG__Error) == 0 || strcmp (kind, LV2_LOG__Warning) == 0);
    if (! verbose && ! isError)
        return 0;
    fputs ("[plug-in] ", stderr);
    return vfprintf (stderr, fmt, args);
}

/* The variadic entry of the log feature. It forwards to logVPrintf() so that the filter and the
   prefix exist once. */
static int logPrintf (LV2_Log_Handle handle, LV2_URID type, const char* fmt, ...)
{
    va_list args;
    va_start (args, fmt);
    const int n = logVPrintf (handle, type, fmt, args);
    va_end (args);
    return n;
}

static LV2_Log_Log logFeatureData = { NULL, logPrintf, logVPrintf };

/* ------------------------------------------------------------------ worker */

/* Single producer, single consumer: messages are a uint32_t size and the bytes. */
typedef struct
{
    uint8_t data[RING_CAPACITY];
    /* Both count bytes since the start and are reduced modulo the capacity only when data is
       touched, so w - r is the fill level, and full differs from empty. Example: r = 65530 and w =
       65540 mean 10 bytes, held at 65530..65535 and 0..3. */
    _Atomic size_t writePos, readPos;
} Ring;

/* Copies one message in whole or not at all: it returns 0 and leaves the ring as it was when the
   size prefix and body do not fit. The largest body an empty ring takes is 65536 - 4 = 65532
   bytes. */
static int ringWrite (Ring* ring, uint32_t size, const void* body)
{
    const size_t w = atomic_load_explicit (&ring->writePos, memory_order_relaxed);
    /* Acquire pairs with the release store in ringRead(): the consumer has finished reading the
       bytes before the producer writes over them. The producer's own position can be read relaxed,
       as no other thread changes it. */
    const size_t r = atomic_load_explicit (&ring->readPos, memory_order_acquire);
    const size_t needed = sizeof (uint32_t) + size;
    if (RING_CAPACITY - (w - r) < needed)
        return 0;
    for (size_t i = 0; i < needed; ++i)
    {
        /* Prefix and body go in byte by byte because the end of the buffer can fall anywhere in a
           message, even inside the four size bytes. */
        const uint8_t byte = i < sizeof (uint32_t) ? ((const uint8_t*) &size)[i]
                                                   : ((const uint8_t*) body)[i - sizeof (uint32_t)];
        ring->data[(w + i) % RING_CAPACITY] = byte;
    }
    /* Release publishes the new position after the bytes, so a consumer that sees it also sees the
       complete message. */
    atomic_store_explicit (&ring->writePos, w + needed, memory_order_release);
    return 1;
}

/* Returns the size of the message copied into out, or -1 when empty. */
static long ringRead (Ring* ring, uint8_t* out, size_t outSize)
{
    const size_t r = atomic_load_explicit (&ring->readPos, memory_order_relaxed);
    const size_t w = atomic_load_explicit (&ring->writePos, memory_order_acquire);
    /* Positions move by whole messages, so unequal positions mean that at least one complete
       message is waiting. */
    if (w == r)
        return -1;
    uint32_t size = 0;
    for (size_t i = 0; i < sizeof (uint32_t); ++i)
        ((uint8_t*) &size)[i] = ring->data[(r + i) % RING_CAPACITY];
    /* Copies no more than outSize bytes, though the return value is the full size. Both callers
       pass RING_CAPACITY bytes, more than the largest message, so nothing is cut. */
    for (size_t i = 0; i < size && i < outSize; ++i)
        out[i] = ring->data[(r + sizeof (uint32_t) + i) % RING_CAPACITY];
    /* Moves past the full message, copied or not, to keep the next read aligned with a size
       prefix. The release hands the space back to the producer. */
    atomic_store_explicit (&ring->readPos, r + sizeof (uint32_t) + size, memory_order_release);
    return (long) size;
}

/* One worker per instance. The host's main thread, which is also the audio thread, runs the
   plug-in that fills requests and it drains responses; the worker thread does the reverse. Each
   ring thus keeps a single producer and a single consumer. */
typedef struct
{
    const LV2_Worker_Interface* iface;
    LV2_Handle handle;
    Ring requests, responses;
    /* Posted once per queued request and once more for exit, so one wake-up corresponds to one
       message. */
    sem_t wake;
    pthread_t thread;
    /* Kernel thread id, stored by the thread itself. It stays 0 when no worker thread was started,
       which matches no real thread in the report. */
    atomic_int tid;
    int running;
    atomic_int exitRequested;
    /* The data of the schedule feature. Its handle points back to this Worker, so the struct must
       stay at its address while the plug-in exists. */
    LV2_Worker_Schedule schedule;
    /* Holds the request being worked on. The audio thread reads responses into Engine.scratch
       instead, so the two threads do not share a buffer. */
    uint8_t scratch[RING_CAPACITY];
} Worker;

/* Called by the plug-in, normally from inside run(). The data is copied into the ring, so the
   plug-in may reuse its memory on return, and a full ring is reported rather than waited for. */
static LV2_Worker_Status scheduleWork (LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
{
    Worker* worker = handle;
    if (! ringWrite (&worker->requests, size, data))
        return LV2_WORKER_ERR_NO_SPACE;
    /* Posted after the write, so that the woken thread finds the message. */
    sem_post (&worker->wake);
    return LV2_WORKER_SUCCESS;
}

/* Called by the plug-in from inside work(), on the worker thread. The answer stays in the ring
   until deliverResponses() runs on the audio thread. */
static LV2_Worker_Status respond (LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
{
    Worker* worker = handle;
    return ringWrite (&worker->responses, size, data) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
}

static void* workerMain (void* arg)
{
    Worker* worker = arg;
    /* Named so its wake-ups are not taken for the plug-in's own threads. */
    pthread_setname_np (pthread_self(), "lv2host worker");
    /* The kernel id, not the pthread_t, because /proc/self/task lists threads by that number. */
    atomic_store (&worker->tid, (int) gettid());
    for (;;)
    {
        sem_wait (&worker->wake);
        /* Checked after the wake-up, because shutdown sets the flag first and then posts. Requests
           still queued at that moment are not carried out. */
        if (atomic_load (&worker->exitRequested))
            break;
        const long size = ringRead (&worker->requests, worker->scratch, sizeof worker->scratch);
        if (size >= 0)
            worker->iface->work (worker->handle, respond, worker, (uint32_t) size, worker->scratch);
    }
    return NULL;
}

/* Runs on the audio thread after run(), as the worker extension asks. */
static void deliverResponses (Worker* worker, uint8_t* scratch, size_t scratchSize)
{
    if (worker->iface == NULL)
        return;
    long size;
    /* Takes whatever has arrived by now; an answer that comes later waits for the next period. A
       response body is valid only during the call, since the next one overwrites scratch. */
    while ((size = ringRead (&worker->responses, scratch, scratchSize)) >= 0)
        worker->iface->work_response (worker->handle, (uint32_t) size, scratch);
    /* Optional in the interface, hence the check. It is called after each run(), also when there
       was no response. */
    if (worker->iface->end_run != NULL)
        worker->iface->end_run (worker->handle);
}

/* ------------------------------------------------------------ measurements */

static double secondsNow (void)
{
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

/* utime + stime (fields 14 and 15) of a stat file, in seconds. */
static double statCpuSeconds (const char* path)
{
    FILE* f = fopen (path, "r");
    if (f == NULL)
        return -1.0;
    char line[2048];
    const size_t n = fread (line, 1, sizeof line - 1, f);
    fclose (f);
    line[n] = '\0';
    /* The command name in parentheses may itself contain spaces and brackets, so counting starts
       after the last ')'. */
    const char* p = strrchr (line, ')');
    if (p == NULL)
        return -1.0;
    p += 2; /* field 3 */
    unsigned long long utime = 0, stime = 0;
    int field = 3;
    /* Each space passed begins the next field; the loop stops with p at the first character of
       field 14. */
    while (*p != '\0' && field < 14)
    {
        if (*p++ == ' ')
            ++field;
    }
    if (sscanf (p, "%llu %llu", &utime, &stime) != 2)
        return -1.0;
    /* The kernel counts in ticks. Example: at 100 ticks a second, utime 250 and stime 50 give 3.0
       seconds, in steps of 10 ms. */
    return (double) (utime + stime) / (double) sysconf (_SC_CLK_TCK);
}

/* Reads one number from a "Key: value" file, or -1 when the file or the key is absent. A unit
   after the number, as in "kB", is ignored because strtol() stops there. */
static long statusField (const char* path, const char* key)
{
    FILE* f = fopen (path, "r");
    if (f == NULL)
        return -1;
    char line[512];
    long value = -1;
    const size_t keyLength = strlen (key);
    while (fgets (line, sizeof line, f) != NULL)
    {
        /* The colon must follow directly, so a key that is merely the beginning of a longer one
           does not match. */
        if (strncmp (line, key, keyLength) == 0 && line[keyLength] == ':')
        {
            value = strtol (line + keyLength + 1, NULL, 10);
            break;
        }
    }
    fclose (f);
    return value;
}

static long rssKiB (void) { return statusField ("/proc/self/status", "VmRSS"); }

/* The counters run from the birth of the thread, so a rate needs the difference between two
   samples with the same tid. */
typedef struct
{
    int tid;
    char name[32];
    double cpuSeconds;
    long wakeUps; /* voluntary context switches: how often the thread went to sleep */
    long preemptions;
} ThreadSample;

/* Fills out with up to max live threads and returns how many. Threads can end while the directory
   is being read, so each file may have vanished by the time it is opened. */
static int sampleThreads (ThreadSample* out, int max)
{
    DIR* dir = opendir ("/proc/self/task");
    if (dir == NULL)
        return 0;
    int count = 0;
    struct dirent* entry;
    while ((entry = readdir (dir)) != NULL && count < max)
    {
        if (entry->d_name[0] == '.')
            continue;
        char path[300];
        ThreadSample* s = &out[count];
        s->tid = atoi (entry->d_name);
        snprintf (path, sizeof path, "/proc/self/task/%s/comm", entry->d_name);
        FILE* f = fopen (path, "r");
        /* The thread is gone: count is not advanced, so the next entry reuses this slot. */
        if (f == NULL)
            continue;
        if (fgets (s->name, sizeof s->name, f) == NULL)
            s->name[0] = '\0';
        fclose (f);
        /* The kernel ends the name with a newline, which would break the one-line report. */
        s->name[strcspn (s->name, "\n")] = '\0';
        snprintf (path, sizeof path, "/proc/self/task/%s/stat", entry->d_name);
        s->cpuSeconds = statCpuSeconds (path);
        snprintf (path, sizeof path, "/proc/self/task/%s/status", entry->d_name);
        s->wakeUps = statusField (path, "voluntary_ctxt_switches");
        s->preemptions = statusField (path, "nonvoluntary_ctxt_switches");
        ++count;
    }
    closedir (dir);
    return count;
}

/* ------------------------------------------------------------- IR writing */

/* A 32-bit float WAV of exponentially decaying noise (-60 dB at the end), the
   same file for every convolver compared: mono for one path per input, stereo
   for a pair, four channels for a true-stereo convolver that takes one file. */
static void writeIr (const char* path, int rate, double seconds, uint16_t channels)
{
    /* Example: 48000 Hz for 1.0 s gives 48000 frames, and two channels of 4-byte floats give
       384000 data bytes. */
    const uint32_t frames = (uint32_t) (rate * seconds);
    const uint32_t dataBytes = frames * channels * 4u;
    FILE* f = fopen (path, "wb");
    if (f == NULL)
        fail ("cannot write %s", path);
    /* Counts everything after the first 8 bytes of the file: "WAVE", then the fmt, fact and data
       chunks with their 8-byte headers. For 384000 data bytes that is 4 + 24 + 12 + 384008 =
       384048. */
    const uint32_t riffSize = 4 + (8 + 16) + (8 + 4) + (8 + dataBytes);
    const uint32_t fmtSize = 16, factSize = 4, byteRate = (uint32_t) rate * channels * 4u, sampleRate = (uint32_t) rate;
    /* Format code 3 is IEEE float in a WAV header. Such non-PCM files carry a fact chunk with the
       number of frames, written below. */
    const uint16_t formatFloat = 3, blockAlign = channels * 4, bits = 32;
    fwrite ("RIFF", 1, 4, f);
    fwrite (&riffSize, 4, 1, f);
    fwrite ("WAVE", 1, 4, f);
    fwrite ("fmt ", 1, 4, f);
    fwrite (&fmtSize, 4, 1, f);
    fwrite (&formatFloat, 2, 1, f);
    fwrite (&channels, 2, 1, f);
    fwrite (&sampleRate, 4, 1, f);
    fwrite (&byteRate, 4, 1, f);
    fwrite (&blockAlign, 2, 1, f);
    fwrite (&bits, 2, 1, f);
    fwrite ("fact", 1, 4, f);
    fwrite (&factSize, 4, 1, f);
    fwrite (&frames, 4, 1, f);
    fwrite ("data", 1, 4, f);
    fwrite (&dataBytes, 4, 1, f);
    /* A fixed seed, so the same arguments give the same samples on every call. */
    uint32_t seed = 12345u;
    for (uint32_t i = 0; i < frames; ++i)
    {
        /* exp(-6.9) is about 0.001, so the envelope falls from 0.5 to about 0.0005 over the file. */
        const float envelope = 0.5f * expf (-6.9f * (float) i / (float) frames);
        for (int c = 0; c < channels; ++c)
        {
            /* The unsigned product wraps modulo 2^32 by design. The shift keeps the upper 24 bits,
               which a float holds exactly, and the scaling maps 0..2^24-1 to -1 up to just below
               1. The channels draw from one sequence in turn, so they differ from each other. */
            seed = seed * 1664525u + 1013904223u;
            const float sample = envelope * ((float) (seed >> 8) / 8388608.0f - 1.0f);
            fwrite (&sample, 4, 1, f);
        }
    }
    /* Buffered data may reach the disk only here, so a full disk can show up in this result. */
    if (fclose (f) != 0)
        fail ("cannot write %s", path);
}

/* --------------------------------------------------------------- the host */

typedef struct
{
    char symbol[128];
    float value;
} Setting;

typedef struct
{
    char property[512];
    char path[4096];
} PathMessage;

/* Instances live in a zeroed static array and must not be moved or copied once setUpFeatures()
   ran: the feature list and the worker's schedule point into the struct itself. */
typedef struct
{
    LilvInstance* instance;
    Worker worker;
    float* controls;      /* one per port index; unused for non-control ports */
    float** audioOut;     /* per port index; NULL unless an audio output */
    /* Per port index, NULL unless an atom port; each buffer has ATOM_CAPACITY bytes including the
       atom header. */
    LV2_Atom_Sequence** atoms;
    int* atomIsInput;
    LV2_Options_Option options[6];
    LV2_Feature featureStore[10];
    /* The NULL-terminated list handed to the plug-in at instantiation and again on restoring a
       state; it points into featureStore. */
    const LV2_Feature* features[11];
    /* Set until the instance has had its first period, the one that carries the --patch-path
       messages. */
    int pendingMessages;
    /* Sum of squared samples over all audio outputs together; outputSamples counts the same
       samples, so the RMS is one figure for the instance and not one per channel. */
    double outputEnergy;
    long outputSamples;
} Instance;

/* Describes the plug-in, not an instance, so one table serves all instances. The arrays are
   indexed by LV2 port index. */
typedef struct
{
    uint32_t numPorts;
    int* kind;  /* 0 other, 1 audio in, 2 audio out, 3 control in, 4 control out, 5 atom in, 6 atom out, 7 cv */
    float* defaults;
    char** symbols;
    int audioInOrder[64];
    int numAudioIn;
} PortTable;

/* Options and block-size promises every instance gets. */
static int32_t blockMin, blockMax, blockNominal, sequenceSize = ATOM_CAPACITY;
/* Given to plug-ins as an option and used by play() for pacing, so both work from the same float
   value. It is static because the options hold its address. */
static float sampleRateOption;
static LV2_Feature boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, NULL };
static LV2_Feature fixedFeature = { LV2_BUF_SIZE__fixedBlockLength, NULL };
static LV2_Feature powerOf2Feature = { LV2_BUF_SIZE__powerOf2BlockLength, NULL };

static void setUpFeatures (Instance* inst)
{
    const LV2_URID atomInt = mapUri (NULL, LV2_ATOM__Int), atomFloat = mapUri (NULL, LV2_ATOM__Float);
    /* The entry with key 0 ends the list. The values are passed by address, so the variables
       behind them are set in main() before any instance is created. */
    LV2_Options_Option options[6] = {
        { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &blockMin },
        { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &blockMax },
        { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &blockNominal },
        { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat, &sampleRateOption },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL },
    };
    /* Copied into the instance because the plug-in may read the list after this function has
       returned. */
    memcpy (inst->options, options, sizeof options);

    inst->worker.schedule.handle = &inst->worker;
    inst->worker.schedule.schedule_work = scheduleWork;
    /* Starts at zero, so the worker thread sleeps until the first request. */
    sem_init (&inst->worker.wake, 0, 0);

    LV2_Feature store[10] = {
        { LV2_URID__map, &uridMap },
        { LV2_URID__unmap, &uridUnmap },
        { LV2_OPTIONS__options, inst->options },
        { LV2_LOG__log, &logFeatureData },
        { LV2_WORKER__schedule, &inst->worker.schedule },
        boundedFeature,
        fixedFeature,
        powerOf2Feature,
        { LV2_CORE__hardRTCapable, NULL },
        { NULL, NULL },
    };
    memcpy (inst->featureStore, store, sizeof store);
    int n = 0;
    /* Nine real features, so features[9] becomes the NULL that ends the list; the tenth store
       entry is not referenced. */
    for (; n < 9; ++n)
        inst->features[n] = &inst->featureStore[n];
    inst->features[n] = NULL;
}

/* Zeroed memory aligned to 64 bytes, enough for atoms and for wide vector loads. It returns only
   on success, so callers need no check. */
static void* allocZeroed (size_t bytes)
{
    void* p = NULL;
    if (posix_memalign (&p, 64, bytes) != 0)
        fail ("out of memory");
    memset (p, 0, bytes);
    return p;
}

static void resetAtomPorts (Instance* inst, const PortTable* ports)
{
    /* Mapped once: a lookup per port and period would be the host's own cost,
       counted against every plug-in with atom ports, instance by instance. */
    static LV2_URID sequence = 0, chunk = 0;
    /* mapUri() does not return 0, so 0 can stand for "not looked up yet". */
    if (sequence == 0)
    {
        sequence = mapUri (NULL, LV2_ATOM__Sequence);
        chunk = mapUri (NULL, LV2_ATOM__Chunk);
    }

    /* Needed before each run(): a plug-in replaces the header of an output sequence with its
       result, and an input left as it was would deliver the last period's messages again. */
    for (uint32_t p = 0; p < ports->numPorts; ++p)
    {
        LV2_Atom_Sequence* seq = inst->atoms[p];
        if (seq == NULL)
            continue;
        if (ports->kind[p] == 5)
        {
            seq->atom.type = sequence;
            /* A size of just the body header means a sequence without events. */
            seq->atom.size = sizeof (LV2_Atom_Sequence_Body);
            seq->body.unit = 0;
            seq->body.pad = 0;
        }
        else
        {
            /* An output sequence's size tells the plug-in how much room it has. */
            seq->atom.type = chunk;
            /* The atom's size excludes its own 8-byte header: 65536 - 8 = 65528 bytes are left for
               the plug-in. */
            seq->atom.size = ATOM_CAPACITY - sizeof (LV2_Atom);
        }
    }
}

/* Puts one patch:Set per message into the first atom input, for the next run(). */
static void forgePathMessages (Instance* inst, const PortTable* ports, const PathMessage* messages, int count)
{
    LV2_Atom_Sequence* control = NULL;
    for (uint32_t p = 0; p < ports->numPorts && control == NULL; ++p)
        if (ports->kind[p] == 5)
            control = inst->atoms[p];
    /* The user asked for these messages, so a plug-in that cannot receive them ends the run;
       forgeSwitch() quietly returns in the same situation. */
    if (control == NULL)
        fail ("the plug-in has no atom input for patch:Set");

    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &uridMap);
    /* The forge writes straight into the buffer the port is connected to, replacing the empty
       sequence from resetAtomPorts(). That is why the reset has to come first. */
    lv2_atom_forge_set_buffer (&forge, (uint8_t*) control, ATOM_CAPACITY);
    LV2_Atom_Forge_Frame sequenceFrame;
    lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
    for (int m = 0; m < count; ++m)
    {
        LV2_Atom_Forge_Frame objectFrame;
        /* An event is its time stamp followed by its body, so the time comes first. Frame 0 puts
           every message at the start of the period, in the order of the command line. */
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &objectFrame, 0, mapUri (NULL, LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, mapUri (NULL, LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, mapUri (NULL, messages[m].property));
        lv2_atom_forge_key (&forge, mapUri (NULL, LV2_PATCH__value));
        lv2_atom_forge_path (&forge, messages[m].path, (uint32_t) strlen (messages[m].path));
        /* Closes the object, so that later events add to the sequence's size and no longer to this
           object's. */
        lv2_atom_forge_pop (&forge, &objectFrame);
    }
    lv2_atom_forge_pop (&forge, &sequenceFrame);
}

typedef struct
{
    Instance* inst;
    const PortTable* ports;
} RestoreTarget;

/* lilv calls this for the port values in a state. Values that are not floats and symbols without a
   matching control input are passed over. The write goes to the memory the port is connected to,
   so the next run() sees it. */
static void setPortFromState (const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
{
    RestoreTarget* target = userData;
    if (type != mapUri (NULL, LV2_ATOM__Float) || size != sizeof (float))
        return;
    for (uint32_t p = 0; p < target->ports->numPorts; ++p)
        if (target->ports->kind[p] == 3 && strcmp (target->ports->symbols[p], symbol) == 0)
            target->inst->controls[p] = *(const float*) value;
}

/* The same looped noise, -12 dBFS peak, feeds every run, idle or not; or
   exact silence, which a track that is not playing sends. */
static float* makeInput (int frames, uint32_t seed, int silent)
{
    /* A given seed gives a given signal, so runs can be compared. 0.25 is the -12 dBFS peak: 20 *
       log10(0.25) is about -12.04. */
    float* data = malloc (sizeof (float) * (size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        data[i] = silent ? 0.0f : 0.25f * ((float) (seed >> 8) / 8388608.0f - 1.0f);
    }
    return data;
}

/* The state shared by settling and measuring. main() raises count as instances become ready, and
   count 0 makes play() run the idle baseline. */
typedef struct
{
    Instance* instances;
    int count;
    const PortTable* ports;
    /* The two buffers all instances read from. fillInput() refills them from source, a loop of one
       second per channel. */
    float* inputs[2];
    float* source[2];
    int sourceFrames;
    int sourcePos;
    int period;
    uint8_t scratch[RING_CAPACITY];
    const PathMessage* messages;
    int numMessages;
    int measureOutput;
    /* per measured period, in seconds; NULL while settling */
    double* cpuTimes;
    /* Uses the same index as cpuTimes until printTail() sorts each array on its own. */
    double* wallTimes;
    long numRecorded;
    long missedDeadlines;
    /* the microphone switch: property URIDs, or 0 */
    LV2_URID switchA, switchB;
    /* Both are in periods. The counter is not reset between settling and measuring, so the switch
       keeps its rhythm across them. */
    long switchEvery, periodCounter;
} Engine;

/* The modulo lets a period straddle the end of the loop. Example: at 44100 Hz and 64 frames, the
   period starting at 44096 takes 4 samples from the end and 60 from the beginning, and the next
   starts at 60. */
static void fillInput (Engine* e)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < e->period; ++i)
            e->inputs[c][i] = e->source[c][(e->sourcePos + i) % e->sourceFrames];
    e->sourcePos = (e->sourcePos + e->period) % e->sourceFrames;
}

/* Puts the switch's two patch:Set messages into the first atom input. */
static void forgeSwitch (Instance* inst, const PortTable* ports, LV2_URID on, LV2_URID off)
{
    LV2_Atom_Sequence* control = NULL;
    for (uint32_t p = 0; p < ports->numPorts && control == NULL; ++p)
        if (ports->kind[p] == 5)
            control = inst->atoms[p];
    if (control == NULL)
        return;

    /* Looked up on the first switch and then kept, to spare later switches the search through the
       URI table. */
    static LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0;
    if (patchSet == 0)
    {
        patchSet = mapUri (NULL, LV2_PATCH__Set);
        patchProperty = mapUri (NULL, LV2_PATCH__property);
        patchValue = mapUri (NULL, LV2_PATCH__value);
    }
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &uridMap);
    lv2_atom_forge_set_buffer (&forge, (uint8_t*) control, ATOM_CAPACITY);
    LV2_Atom_Forge_Frame sequenceFrame;
    lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
    /* The property to turn on goes first and gets 1.0, the other 0.0, both at frame 0 of the same
       period. */
    const LV2_URID properties[2] = { on, off };
    for (int m = 0; m < 2; ++m)
    {
        LV2_Atom_Forge_Frame objectFrame;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &objectFrame, 0, patchSet);
        lv2_atom_forge_key (&forge, patchProperty);
        lv2_atom_forge_urid (&forge, properties[m]);
        lv2_atom_forge_key (&forge, patchValue);
        lv2_atom_forge_float (&forge, m == 0 ? 1.0f : 0.0f);
        lv2_atom_forge_pop (&forge, &objectFrame);
    }
    lv2_atom_forge_pop (&forge, &sequenceFrame);
}

/* Called after the atom ports were reset: one switch every switchEvery periods. */
static void applySwitch (Engine* e, Instance* inst)
{
    /* The counter moves on after the last instance, so all running instances switch in the same
       period. */
    if (e->switchA == 0 || e->switchEvery <= 0 || e->periodCounter % e->switchEvery != 0)
        return;
    /* Example: with switchEvery 375, period 375 turns B on, period 750 turns A on, and period 1125
       turns B on again. */
    const int phase = (int) ((e->periodCounter / e->switchEvery) % 2);
    forgeSwitch (inst, e->ports, phase == 0 ? e->switchA : e->switchB, phase == 0 ? e->switchB : e->switchA);
}

/* Counts the calling thread alone. play() runs on the main thread, so this is the time spent in
   run() and in the host's own code around it. */
static double threadCpuNow (void)
{
    struct timespec t;
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

static void processOnePeriod (Engine* e)
{
    /* Once per period and before the loop, because the instances share the input buffers. */
    fillInput (e);

    for (int n = 0; n < e->count; ++n)
    {
        Instance* inst = &e->instances[n];
        resetAtomPorts (inst, e->ports);
        /* An instance's first period carries the path messages or nothing; the switch starts
           later. Both write the same buffer from its beginning, so a period can hold one kind or
           the other. */
        if (inst->pendingMessages && e->numMessages > 0)
            forgePathMessages (inst, e->ports, e->messages, e->numMessages);
        else if (! inst->pendingMessages)
            applySwitch (e, inst);
        inst->pendingMessages = 0;
        lilv_instance_run (inst->instance, (uint32_t) e->period);
        /* Straight after run(), so an answer reaches the plug-in before its next period. */
        deliverResponses (&inst->worker, e->scratch, sizeof e->scratch);
        /* Off while settling, so the RMS covers the measured periods. This loop lies inside the
           span play() times, so its small cost is part of the figures. */
        if (e->measureOutput)
        {
            for (uint32_t p = 0; p < e->ports->numPorts; ++p)
            {
                if (inst->audioOut[p] == NULL)
                    continue;
                for (int i = 0; i < e->period; ++i)
                    inst->outputEnergy += (double) inst->audioOut[p][i] * inst->audioOut[p][i];
                inst->outputSamples += e->period;
            }
        }
    }
    ++e->periodCounter;
}

/* Real-time pacing: one period, then sleep until the next one is due. A
   period that starts more than one period late is counted and the clock is
   taken up again from now, as a live host would drop out and carry on. */
static long play (Engine* e, double seconds)
{
    /* Whole periods only. Example: 10 s at 48000 Hz and 64 frames give 7500 periods of 1333333 ns. */
    const long periods = (long) (seconds * sampleRateOption / e->period);
    const long periodNs = (long) (1e9 * e->period / sampleRateOption);
    struct timespec next;
    clock_gettime (CLOCK_MONOTONIC, &next);
    long late = 0;
    for (long b = 0; b < periods; ++b)
    {
        const double cpu0 = threadCpuNow(), wall0 = secondsNow();
        if (e->count > 0)
            processOnePeriod (e);
        else
            fillInput (e); /* the host's own share of the work, for the idle baseline */
        if (e->cpuTimes != NULL)
        {
            e->cpuTimes[e->numRecorded] = threadCpuNow() - cpu0;
            /* The index is advanced here, after the line above used it, so both times land in the
               same slot. */
            e->wallTimes[e->numRecorded++] = secondsNow() - wall0;
        }

        /* The deadline moves by a fixed step from the previous one, not from the present time, so
           delays in waking up do not add up. clock_nanosleep() requires tv_nsec below one second,
           hence the carry. */
        next.tv_nsec += periodNs;
        while (next.tv_nsec >= 1000000000L)
        {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        struct timespec now;
        clock_gettime (CLOCK_MONOTONIC, &now);
        const double behind = (double) (now.tv_sec - next.tv_sec) + 1e-9 * (double) (now.tv_nsec - next.tv_nsec);
        /* next is now this period's deadline: the next one is due */
        if (behind > 0.0 && e->cpuTimes != NULL)
            ++e->missedDeadlines;
        /* Example with a period of 1.333 ms: finishing 1 ms behind counts as a missed deadline,
           but the sleep returns at once and the next period can catch up. Finishing 1.5 ms behind
           counts as late as well and restarts the schedule. */
        if (behind > (double) periodNs * 1e-9)
        {
            ++late;
            next = now;
            continue;
        }
        /* A signal can end the sleep early. The time is absolute, so simply repeating the call
           does not lengthen the wait. The error is the return value, not errno. */
        while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL) == EINTR) {}
    }
    return late;
}

static int compareDoubles (const void* a, const void* b)
{
    const double x = *(const double*) a, y = *(const double*) b;
    /* Comparing instead of subtracting keeps tiny differences, which would become 0 when converted
       to int. */
    return (x > y) - (x < y);
}

/* The nearest-rank quantile of sorted values. */
static double quantile (const double* sorted, long n, double q)
{
    if (n <= 0)
        return 0.0;
    /* Example: n = 7500 and q = 0.999 give 7492.5, rounded up to rank 7493, which is index 7492.
       The clamp keeps the rank within 1..n. */
    long rank = (long) ceil (q * (double) n);
    rank = rank < 1 ? 1 : (rank > n ? n : rank);
    return sorted[rank - 1];
}

/* Sorts the array in place, so the order in time is lost. It prints with a leading space and no
   newline, because it continues the result line. Example: 0.2 ms in a 1.333 ms period prints as
   about 0.15. */
static void printTail (const char* name, double* values, long n, double period)
{
    qsort (values, (size_t) n, sizeof (double), compareDoubles);
    printf (" %s_p50=%.5f %s_p99=%.5f %s_p999=%.5f %s_max=%.5f", name, quantile (values, n, 0.5) / period, name,
            quantile (values, n, 0.99) / period, name, quantile (values, n, 0.999) / period, name,
            n > 0 ? values[n - 1] / period : 0.0);
}

/* SCHED_FIFO for the calling thread when the system allows it; the policy it got. */
static const char* enterRealtime (int wanted, int* changed)
{
    *changed = 0;
    if (! wanted)
        return "other";
    /* The call below returns its error code. A refusal does not stop the run: the name of the
       policy is printed with the result, so the figures can be judged by it. */
    struct sched_param param = { .sched_priority = 70 };
    const int error = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);
    if (error != 0)
        return error == EPERM ? "other(fifo-refused)" : "other(fifo-failed)";
    *changed = 1;
    return "fifo:70";
}

static void leaveRealtime (int changed)
{
    /* Nothing to undo when the switch to SCHED_FIFO was not asked for or did not succeed. */
    if (! changed)
        return;
    /* SCHED_OTHER accepts no priority but 0. */
    struct sched_param param = { .sched_priority = 0 };
    pthread_setschedparam (pthread_self(), SCHED_OTHER, &param);
}

static void usage (void)
{
    fputs ("usage: lv2_paced_host --write-ir FILE.wav [--rate HZ] [--ir-seconds S] [--ir-channels 1|2|4]\n"
           "       lv2_paced_host (--idle | --plugin URI [--bundle DIR]) [--instances N] [--period N]\n"
           "                      [--rate HZ] [--seconds S] [--settle S] [--set SYMBOL=VALUE]...\n"
           "                      [--patch-path PROPERTY_URI=PATH]... [--state FILE.ttl] [--silent-input] [--verbose]\n"
           "                      [--fifo] [--switch PROPERTY_A,PROPERTY_B,MS]\n",
           stderr);
    exit (2);
}

/* Parses the options, then either writes an impulse response and ends, or loads and settles the
   instances, measures one play() and prints the report. The steps up to the measurement run at the
   normal policy, and the thread samples taken between them decide what belongs to the host and
   what to the plug-in. */
int main (int argc, char** argv)
{
    const char* pluginUri = NULL;
    const char* bundle = NULL;
    const char* statePath = NULL;
    const char* irPath = NULL;
    int idle = 0, silentInput = 0, numInstances = 1, period = 64, fifo = 0;
    const char* switchSpec = NULL;
    double rate = 48000.0, seconds = 10.0, settle = 3.0, irSeconds = 1.0;
    int irChannels = 2;
    /* Static to keep them off the stack: the messages alone take 64 * (512 + 4096) = 294912 bytes. */
    static Setting settings[MAX_SETTINGS];
    static PathMessage messages[MAX_SETTINGS];
    int numSettings = 0, numMessages = 0;

    for (int i = 1; i < argc; ++i)
    {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp (a, "--idle") == 0)
        {
            idle = 1;
            continue;
        }
        if (strcmp (a, "--verbose") == 0)
        {
            verbose = 1;
            continue;
        }
        if (strcmp (a, "--silent-input") == 0)
        {
            silentInput = 1;
            continue;
        }
        if (strcmp (a, "--fifo") == 0)
        {
            fifo = 1;
            continue;
        }
        /* The options without a value were handled above, so whatever gets here needs one. An
           unknown last word ends here too. */
        if (v == NULL)
            usage();
        ++i;
        if (strcmp (a, "--plugin") == 0) pluginUri = v;
        else if (strcmp (a, "--bundle") == 0) bundle = v;
        else if (strcmp (a, "--instances") == 0) numInstances = atoi (v);
        else if (strcmp (a, "--period") == 0) period = atoi (v);
        else if (strcmp (a, "--rate") == 0) rate = atof (v);
        else if (strcmp (a, "--seconds") == 0) seconds = atof (v);
        else if (strcmp (a, "--settle") == 0) settle = atof (v);
        else if (strcmp (a, "--state") == 0) statePath = v;
        else if (strcmp (a, "--switch") == 0) switchSpec = v;
        else if (strcmp (a, "--write-ir") == 0) irPath = v;
        else if (strcmp (a, "--ir-seconds") == 0) irSeconds = atof (v);
        else if (strcmp (a, "--ir-channels") == 0) irChannels = atoi (v);
        else if (strcmp (a, "--set") == 0 || strcmp (a, "--patch-path") == 0)
        {
            /* Splits at the first '=', so a path may contain further ones but a symbol or property
               URI may not. */
            const char* eq = strchr (v, '=');
            if (eq == NULL || numSettings >= MAX_SETTINGS || numMessages >= MAX_SETTINGS)
                usage();
            if (strcmp (a, "--set") == 0)
            {
                snprintf (settings[numSettings].symbol, sizeof settings[0].symbol, "%.*s", (int) (eq - v), v);
                settings[numSettings++].value = (float) atof (eq + 1);
            }
            else
            {
                snprintf (messages[numMessages].property, sizeof messages[0].property, "%.*s", (int) (eq - v), v);
                snprintf (messages[numMessages++].path, sizeof messages[0].path, "%s", eq + 1);
            }
        }
        else usage();
    }

    if (irPath != NULL)
    {
        if (irChannels != 1 && irChannels != 2 && irChannels != 4)
            usage();
        writeIr (irPath, (int) rate, irSeconds, (uint16_t) irChannels);
        return 0;
    }
    /* The first comparison is true when both or neither of --plugin and --idle were given; exactly
       one is required. The limit of 8192 frames is the size of the static input and silence
       buffers. */
    if ((pluginUri == NULL) == (idle == 0) || numInstances < 1 || numInstances > MAX_INSTANCES
        || period < 1 || period > 8192 || seconds <= 0.0)
        usage();

#if defined(__SSE__)
    /* Flush denormals to zero on the audio thread, as live hosts do. */
    _mm_setcsr (_mm_getcsr() | 0x8040);
#endif

    /* The smallest, largest and nominal block are equal because run() is always called with
       exactly one period. */
    blockMin = blockMax = blockNominal = period;
    sampleRateOption = (float) rate;

    static float inL[8192], inR[8192];
    Engine engine;
    /* The zeros carry meaning: no instances, no switch, and cpuTimes NULL, which tells play() not
       to record. */
    memset (&engine, 0, sizeof engine);
    engine.inputs[0] = inL;
    engine.inputs[1] = inR;
    engine.sourceFrames = (int) rate;
    engine.source[0] = makeInput (engine.sourceFrames, 1u, silentInput);
    engine.source[1] = makeInput (engine.sourceFrames, 2u, silentInput);
    engine.period = period;

    ThreadSample before[MAX_THREADS];
    /* Taken before the plug-in library is loaded, so the threads seen here count as the host's
       own. */
    const int numBefore = sampleThreads (before, MAX_THREADS);

    LilvWorld* world = NULL;
    const LilvPlugin* plugin = NULL;
    PortTable ports;
    memset (&ports, 0, sizeof ports);
    static Instance instances[MAX_INSTANCES];
    /* Read after the input loops were filled, so their memory is not counted as growth caused by
       the plug-in. The other two stay at -1 in an idle run. */
    long rssBefore = rssKiB(), rssFirst = -1, rssAll = -1;
    double loadSeconds = 0.0;

    if (! idle)
    {
        world = lilv_world_new();
        lilv_world_load_all (world);
        if (bundle != NULL)
        {
            char uri[4200];
            snprintf (uri, sizeof uri, "file://%s%s", bundle, bundle[strlen (bundle) - 1] == '/' ? "" : "/");
            LilvNode* bundleNode = lilv_new_uri (world, uri);
            lilv_world_load_bundle (world, bundleNode);
            lilv_node_free (bundleNode);
        }
        LilvNode* uriNode = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
        lilv_node_free (uriNode);
        if (plugin == NULL)
            fail ("plug-in %s not found (LV2_PATH=%s)", pluginUri, getenv ("LV2_PATH") ? getenv ("LV2_PATH") : "");

        LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* cvClass = lilv_new_uri (world, LV2_CORE__CVPort);
        LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        LilvNode* optionalProp = lilv_new_uri (world, LV2_CORE__connectionOptional);

        ports.numPorts = lilv_plugin_get_num_ports (plugin);
        ports.kind = calloc (ports.numPorts, sizeof (int));
        ports.defaults = calloc (ports.numPorts, sizeof (float));
        ports.symbols = calloc (ports.numPorts, sizeof (char*));
        float* mins = calloc (ports.numPorts, sizeof (float));
        float* maxs = calloc (ports.numPorts, sizeof (float));
        lilv_plugin_get_port_ranges_float (plugin, mins, maxs, ports.defaults);
        for (uint32_t p = 0; p < ports.numPorts; ++p)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
            ports.symbols[p] = strdup (lilv_node_as_string (lilv_port_get_symbol (plugin, port)));
            const int in = lilv_port_is_a (plugin, port, inputClass);
            /* lilv reports a missing value as NaN. The default then falls back to the minimum, and
               to 0 when that is missing too. */
            if (isnan (ports.defaults[p]))
                ports.defaults[p] = isnan (mins[p]) ? 0.0f : mins[p];
            /* The kinds chosen here decide later what each port is connected to. A port of some
               other type keeps kind 0 and is accepted only if it may stay unconnected. */
            if (lilv_port_is_a (plugin, port, audioClass))
            {
                ports.kind[p] = in ? 1 : 2;
                if (in && ports.numAudioIn < 64)
                    ports.audioInOrder[ports.numAudioIn++] = (int) p;
            }
            else if (lilv_port_is_a (plugin, port, controlClass))
                ports.kind[p] = in ? 3 : 4;
            else if (lilv_port_is_a (plugin, port, atomClass))
                ports.kind[p] = in ? 5 : 6;
            else if (lilv_port_is_a (plugin, port, cvClass))
                ports.kind[p] = 7;
            else if (! lilv_port_has_property (plugin, port, optionalProp))
                fail ("port %s has a type this host does not know", ports.symbols[p]);
        }
        /* Checked before anything is instantiated, so that a mistyped symbol ends the run instead
           of quietly measuring the default setting. */
        for (int s = 0; s < numSettings; ++s)
        {
            int found = 0;
            for (uint32_t p = 0; p < ports.numPorts; ++p)
                if (ports.kind[p] == 3 && strcmp (ports.symbols[p], settings[s].symbol) == 0)
                    found = 1;
            if (! found)
                fail ("no control input named %s", settings[s].symbol);
        }
        if (switchSpec != NULL)
        {
            char a[512] = "", b[512] = "";
            int ms = 0;
            /* The fields end at commas, so neither URI may contain one. The width 511 leaves room
               for the terminator. */
            if (sscanf (switchSpec, "%511[^,],%511[^,],%d", a, b, &ms) != 3 || ms <= 0)
                usage();
            engine.switchA = mapUri (NULL, a);
            engine.switchB = mapUri (NULL, b);
            /* Milliseconds to periods, rounded to the nearest: 500 ms at 48000 Hz and 64 frames is
               375, and 5 ms is 3.75, so 4. An interval below one period becomes 1, because
               applySwitch() takes 0 as switched off. */
            engine.switchEvery = (long) ((double) ms * 1e-3 * rate / period + 0.5);
            if (engine.switchEvery < 1)
                engine.switchEvery = 1;
        }
        free (mins);
        free (maxs);
        lilv_node_free (audioClass);
        lilv_node_free (controlClass);
        lilv_node_free (atomClass);
        lilv_node_free (cvClass);
        lilv_node_free (inputClass);
        lilv_node_free (optionalProp);

        LilvState* state = NULL;
        /* Read once and restored into each instance below, so it is freed after the loop. */
        if (statePath != NULL && (state = lilv_state_new_from_file (world, &uridMap, NULL, statePath)) == NULL)
            fail ("cannot read the state in %s", statePath);

        static float silence[8192];
        const double loadStart = secondsNow();
        engine.instances = instances;
        engine.ports = &ports;
        engine.messages = messages;
        engine.numMessages = numMessages;
        for (int n = 0; n < numInstances; ++n)
        {
            Instance* inst = &instances[n];
            setUpFeatures (inst);
            inst->instance = lilv_plugin_instantiate (plugin, rate, inst->features);
            if (inst->instance == NULL)
                fail ("instantiating %s failed", pluginUri);
            inst->controls = calloc (ports.numPorts, sizeof (float));
            inst->audioOut = calloc (ports.numPorts, sizeof (float*));
            inst->atoms = calloc (ports.numPorts, sizeof (LV2_Atom_Sequence*));
            int audioInSeen = 0;
            for (uint32_t p = 0; p < ports.numPorts; ++p)
            {
                void* where = NULL;
                switch (ports.kind[p])
                {
                    /* Inputs alternate between the channels: the first and third read the left
                       buffer, the second and fourth the right. */
                    case 1: where = audioInSeen++ % 2 == 0 ? inL : inR; break;
                    case 2: where = inst->audioOut[p] = allocZeroed (sizeof (float) * (size_t) period); break;
                    case 3:
                    case 4:
                        inst->controls[p] = ports.defaults[p];
                        where = &inst->controls[p];
                        break;
                    case 5:
                    case 6:  where = inst->atoms[p] = allocZeroed (ATOM_CAPACITY); break;
                    case 7:  where = silence; break;
                    default: break;
                }
                /* Each port is connected before activation and the first run(). Kind 0 gets NULL,
                   which an optional port allows. */
                lilv_instance_connect_port (inst->instance, p, where);
            }
            /* Applied after the defaults. When a symbol was given more than once, the last value
               wins. */
            for (int s = 0; s < numSettings; ++s)
                for (uint32_t p = 0; p < ports.numPorts; ++p)
                    if (ports.kind[p] == 3 && strcmp (ports.symbols[p], settings[s].symbol) == 0)
                        inst->controls[p] = settings[s].value;

            /* NULL when the plug-in has no worker interface; then no thread is started and
               deliverResponses() returns at once. */
            inst->worker.iface = lilv_instance_get_extension_data (inst->instance, LV2_WORKER__interface);
            inst->worker.handle = lilv_instance_get_handle (inst->instance);
            if (inst->worker.iface != NULL)
            {
                if (pthread_create (&inst->worker.thread, NULL, workerMain, &inst->worker) != 0)
                    fail ("cannot start a worker thread");
                /* Set only once the thread exists, since shutdown joins it on the strength of this
                   flag. */
                inst->worker.running = 1;
            }
            /* The worker thread is already running here, so work the plug-in schedules while
               restoring can be carried out. */
            if (state != NULL)
            {
                RestoreTarget target = { inst, &ports };
                lilv_state_restore (state, inst->instance, setPortFromState, &target, 0, inst->features);
                /* a restored port value gives way to an explicit --set */
                for (int s = 0; s < numSettings; ++s)
                    for (uint32_t p = 0; p < ports.numPorts; ++p)
                        if (ports.kind[p] == 3 && strcmp (ports.symbols[p], settings[s].symbol) == 0)
                            inst->controls[p] = settings[s].value;
            }
            lilv_instance_activate (inst->instance);
            resetAtomPorts (inst, &ports);
            inst->pendingMessages = 1;

            /* The first instance alone first: its growth holds the shared
               library and whatever all instances share. */
            if (n == 0 || n == numInstances - 1)
            {
                /* Covers the instances set up so far. Example: with 4 instances, the first settles
                   alone, then all four settle together, which is also the first time the second
                   and third run. With one instance there is a single settling phase. */
                engine.count = n + 1;
                /* Taken before settling, so it holds the set-up of the first instance without the
                   time spent playing. */
                if (n == 0)
                    loadSeconds = secondsNow() - loadStart;
                play (&engine, settle);
                if (n == 0)
                    rssFirst = rssKiB();
                if (n == numInstances - 1)
                    rssAll = rssKiB();
            }
        }
        engine.count = numInstances;
        if (state != NULL)
            lilv_state_free (state);
    }

    ThreadSample start[MAX_THREADS], end[MAX_THREADS];
    /* The starting point for the per-thread rates, taken after settling so that the work of
       loading is left out. */
    const int numStart = sampleThreads (start, MAX_THREADS);
    for (int n = 0; n < engine.count; ++n)
        instances[n].outputEnergy = 0.0, instances[n].outputSamples = 0;
    engine.measureOutput = 1;
    const long measuredPeriods = (long) (seconds * rate / period);
    /* One element more than planned, as play() derives its count from the rate stored as a float.
       Allocated up front, so recording a period does not allocate. */
    engine.cpuTimes = calloc ((size_t) measuredPeriods + 1, sizeof (double));
    engine.wallTimes = calloc ((size_t) measuredPeriods + 1, sizeof (double));
    if (engine.cpuTimes == NULL || engine.wallTimes == NULL)
        fail ("out of memory");
    int realtime = 0;
    /* Switched on this late so that threads started while loading do not inherit the real-time
       policy from this thread. */
    const char* policy = enterRealtime (fifo, &realtime);
    struct timespec clockStart, clockEnd;
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &clockStart);
    const double cpuStart = statCpuSeconds ("/proc/self/stat");
    const double wallStart = secondsNow();
    const long late = play (&engine, seconds);
    const double wall = secondsNow() - wallStart;
    /* The difference of two tick counts, so over a short run it is coarse; cpuClock gives the
       finer figure. */
    const double cpu = statCpuSeconds ("/proc/self/stat") - cpuStart;
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &clockEnd);
    leaveRealtime (realtime);
    /* the same account at nanosecond resolution, as a cross-check of the ticks */
    const double cpuClock = (double) (clockEnd.tv_sec - clockStart.tv_sec) + 1e-9 * (double) (clockEnd.tv_nsec - clockStart.tv_nsec);
    const int numEnd = sampleThreads (end, MAX_THREADS);
    /* The time really played, in whole periods, which can be a little less than the seconds asked
       for. */
    const double audioSeconds = (double) ((long) (seconds * rate / period)) * period / rate;

    printf ("result plugin=%s instances=%d period=%d rate=%.0f audio_seconds=%.3f wall_seconds=%.3f "
            "cpu_seconds=%.3f cpu_per_audio_second=%.5f cpu_clock_per_audio_second=%.5f late_periods=%ld rss_before_kib=%ld "
            "rss_first_kib=%ld rss_all_kib=%ld load_seconds=%.3f sched=%s switch=%s missed_deadlines=%ld",
            idle ? "none" : pluginUri, idle ? 0 : numInstances, period, rate, audioSeconds, wall, cpu,
            cpu / audioSeconds, cpuClock / audioSeconds, late, rssBefore, rssFirst, rssAll, loadSeconds, policy,
            engine.switchA != 0 ? "on" : "off", engine.missedDeadlines);
    const double periodSeconds = (double) period / rate;
    printTail ("thread_cpu", engine.cpuTimes, engine.numRecorded, periodSeconds);
    printTail ("wall", engine.wallTimes, engine.numRecorded, periodSeconds);
    printf ("\n");

    for (int t = 0; t < numEnd; ++t)
    {
        const ThreadSample* s = &end[t];
        /* Matched by tid. It stays NULL for a thread that appeared after the start sample; its
           totals then count in full, as they all fall after that sample. */
        const ThreadSample* s0 = NULL;
        for (int u = 0; u < numStart; ++u)
            if (start[u].tid == s->tid)
                s0 = &start[u];
        /* A thread is the host's if it existed before loading or is one of the instances' worker
           threads. The rest are put down to the plug-in. */
        int host = 0;
        for (int u = 0; u < numBefore; ++u)
            if (before[u].tid == s->tid)
                host = 1;
        /* threads a plug-in starts from the host's worker inherit its name */
        for (int n = 0; n < engine.count; ++n)
            if (atomic_load (&instances[n].worker.tid) == s->tid)
                host = 1;
        const double c = s0 ? s->cpuSeconds - s0->cpuSeconds : s->cpuSeconds;
        const long w = s0 ? s->wakeUps - s0->wakeUps : s->wakeUps;
        const long pre = s0 ? s->preemptions - s0->preemptions : s->preemptions;
        /* On Linux the main thread's tid equals the process id, which marks the audio thread. A
           cpu_per_audio_second of 0.25 means a quarter of one processor at real-time speed. */
        printf ("thread tid=%d name=\"%s\" started_by=%s main=%d cpu_per_audio_second=%.5f "
                "wakeups_per_second=%.1f preemptions_per_second=%.1f\n",
                s->tid, s->name, host ? "host" : "plugin", s->tid == (int) getpid(), c / audioSeconds,
                (double) w / wall, (double) pre / wall);
    }

    if (! idle)
    {
        /* The values the first instance left in its control outputs after the last period. */
        for (uint32_t p = 0; p < ports.numPorts; ++p)
            if (ports.kind[p] == 4)
                printf ("port instance=0 symbol=%s value=%g\n", ports.symbols[p], instances[0].controls[p]);
        for (int n = 0; n < engine.count; ++n)
        {
            /* Shows whether an instance really produced sound: an output of pure zeros gives 0. */
            const double rms = instances[n].outputSamples > 0
                                 ? sqrt (instances[n].outputEnergy / (double) instances[n].outputSamples)
                                 : 0.0;
            printf ("output instance=%d rms=%.6g\n", n, rms);
        }

        for (int n = 0; n < engine.count; ++n)
        {
            lilv_instance_deactivate (instances[n].instance);
            if (instances[n].worker.running)
            {
                /* The flag before the post, so the woken thread sees it. The join comes before the
                   instance is freed, because the worker may still be inside work() with its
                   handle. */
                atomic_store (&instances[n].worker.exitRequested, 1);
                sem_post (&instances[n].worker.wake);
                pthread_join (instances[n].worker.thread, NULL);
            }
            lilv_instance_free (instances[n].instance);
        }
        /* Last, after the instances made from its plug-in have been freed. */
        lilv_world_free (world);
    }
    fflush (stdout);
    return 0;
}
