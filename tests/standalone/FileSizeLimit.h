#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace StandaloneTest
{
    /** Makes every write of this process stop at a file size, as a full disk
        would: a write that crosses the limit comes back short, the next one
        fails. Root ignores file permissions but not this limit. The signal the
        kernel sends at the limit is ignored while the limit holds, so the
        writes fail instead of ending the process.
    */
    class ScopedFileSizeLimit
    {
    public:
        explicit ScopedFileSizeLimit (rlim_t bytes)
        {
            getrlimit (RLIMIT_FSIZE, &previousLimit);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            const rlimit limit { bytes, previousLimit.rlim_max };
            applied = setrlimit (RLIMIT_FSIZE, &limit) == 0;
        }

        ~ScopedFileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &previousLimit);
            std::signal (SIGXFSZ, previousHandler);
        }

        bool isApplied() const noexcept { return applied; }

    private:
        rlimit previousLimit {};
        void (*previousHandler) (int) = nullptr;
        bool applied = false;
    };

    /** Entries of a folder whose names start with a dot: where temporaries go. */
    inline int hiddenEntriesIn (const juce::File& folder)
    {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
            count += entry.path().filename().string().front() == '.' ? 1 : 0;
        return count;
    }
}
