/*
 * Checks that replacing a file either succeeds whole or leaves the old file as it was, with no
 * temporary beside it. The fixture's tests start from a fresh folder holding one 100-byte target,
 * write 3000 bytes through replaceFileSafely or StagedFile, then compare contents and count folder
 * entries. A file size limit, held for one inner scope around the write, plays the full disk and
 * is lifted before the results are checked. The settings test makes the same demand of
 * StandaloneFilterApplication::saveSettingsSafely, and the last test covers targets that are not
 * plain files.
 */
#include "FileSizeLimit.h"
#include "TestSupport.h"

#include "file_io/StagedFile.h"
#include "standalone/StandaloneFilterApplication.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace StandaloneTest;

namespace
{
    // Far above the 100 bytes of old content, so that a limit such as newSize / 2 = 1500 still
    // cuts the new content short.
    constexpr size_t newSize = 3000;

    juce::MemoryBlock bytes (size_t size, char fill)
    {
        juce::MemoryBlock block (size);
        block.fillWith ((juce::uint8) fill);
        return block;
    }

    // A missing file gives an empty block, which fails the caller's comparison instead of stopping
    // the test here.
    juce::MemoryBlock contentOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    /** A folder of the test's own holding one target file with old content. */
    class SafeFileWriter : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = TestSupport::createUniqueTempFolder ("halvorn-safe-write");
            target = folder.getChildFile ("target.state");
            ASSERT_TRUE (target.replaceWithData (oldContent.getData(), oldContent.getSize()));
        }

        void TearDown() override { folder.deleteRecursively(); }

        // Hidden files included: that is where temporaries go.
        int filesInFolder() const
        {
            // directory_iterator leaves out "." and "..", so the untouched folder counts 1: the
            // target.
            const std::filesystem::directory_iterator entries (folder.getFullPathName().toStdString());
            return (int) std::distance (begin (entries), end (entries));
        }

        const juce::MemoryBlock oldContent = bytes (100, 'o');
        juce::File folder, target;
    };

    /** A limit below the new content's size: nothing written, nothing left over. */
    class SafeFileWriterCutShort : public SafeFileWriter,
                                   public ::testing::WithParamInterface<size_t>
    {};
}

TEST_P (SafeFileWriterCutShort, KeepsTheOldFileAndLeavesNoTemporary)
{
    // Starts at the result the test does not expect, so that only the call itself can make the
    // check pass.
    bool written = true;
    juce::String reason;
    {
        // The limit holds for the whole process, including what the test framework writes, so it
        // lives no longer than the one call under test.
        const ScopedFileSizeLimit limit (GetParam());
        ASSERT_TRUE (limit.isApplied());
        written = replaceFileSafely (target, bytes (newSize, 'n'), reason);
    }

    EXPECT_FALSE (written);
    EXPECT_EQ (reason, "File too large") << "the system's reason (EFBIG), also after a short write";
    EXPECT_EQ (contentOf (target), oldContent);
    EXPECT_EQ (filesInFolder(), 1);
    EXPECT_EQ (hiddenEntriesIn (folder), 0);
}

// 0: the first write fails outright; the others: a write that comes back short.
INSTANTIATE_TEST_SUITE_P (Limits, SafeFileWriterCutShort, ::testing::Values (0u, 1u, newSize / 2, newSize - 1));

TEST_F (SafeFileWriter, ALimitThatHoldsTheContentLetsTheWriteThrough)
{
    const auto content = bytes (newSize, 'n');
    bool written = false;
    {
        // The exact boundary: 3000 bytes under a limit of 3000 pass, while the limit of 2999 above
        // must fail.
        const ScopedFileSizeLimit limit (newSize);
        ASSERT_TRUE (limit.isApplied());
        written = replaceFileSafely (target, content);
    }

    EXPECT_TRUE (written);
    EXPECT_EQ (contentOf (target), content);
    EXPECT_EQ (filesInFolder(), 1);
}

TEST_F (SafeFileWriter, TheNewContentHasNoNameBesideTheTargetUntilItIsInPlace)
{
    const auto content = bytes (newSize, 'n');
    // Takes the two steps by hand, to look at the folder between staging and replacing.
    StagedFile staged (target);
    ASSERT_TRUE (staged.stage (content));
    if (! staged.isUnnamed())
        GTEST_SKIP() << "this filesystem has no unnamed files: the content waits in " << staged.getStagingFile().getFullPathName();

    EXPECT_EQ (filesInFolder(), 1) << "a kill now would leave nothing behind";
    EXPECT_EQ (contentOf (target), oldContent);
    ASSERT_TRUE (staged.replaceTarget()) << staged.getProblem();
    EXPECT_EQ (contentOf (target), content);
    EXPECT_EQ (filesInFolder(), 1);
}

TEST_F (SafeFileWriter, CreatesAMissingTargetAndFailsInAMissingFolder)
{
    const auto content = bytes (newSize, 'n');
    const auto fresh = folder.getChildFile ("fresh.state");
    const auto nowhere = folder.getChildFile ("no such folder").getChildFile ("x.state");

    EXPECT_TRUE (replaceFileSafely (fresh, content));
    EXPECT_EQ (contentOf (fresh), content);
    EXPECT_FALSE (replaceFileSafely (nowhere, content));
    EXPECT_FALSE (nowhere.exists());
    // The target from SetUp and fresh.state make 2; a folder created for the failed write would
    // make it 3.
    EXPECT_EQ (filesInFolder(), 2);
}

TEST (SettingsFileSave, AFullDiskLeavesTheOldSettingsInPlace)
{
    // Used for its unique path only: the test makes a folder there and has to remove it with its
    // contents at the end.
    const juce::TemporaryFile handle;
    const auto& folder = handle.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("settings.xml");
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative delay keeps setValue from starting a save on its own, so the test decides when
    // the file is written.
    options.millisecondsBeforeSaving = -1;

    {
        juce::PropertiesFile settings (file, options);
        settings.setValue ("windowX", 10);
        ASSERT_TRUE (StandaloneFilterApplication::saveSettingsSafely (settings));
    }
    const auto before = file.loadFileAsString();
    ASSERT_TRUE (before.contains ("windowX"));

    juce::PropertiesFile settings (file, options);
    EXPECT_EQ (settings.getIntValue ("windowX"), 10) << "the framework reads our layout back";
    // 8 characters times 500 make 4000 bytes, far more than the 100 spare bytes the limit below
    // leaves, so this save cannot fit.
    settings.setValue ("filterState", juce::String::repeatedString ("abcdefgh", 500));
    {
        const StandaloneTest::ScopedFileSizeLimit limit ((rlim_t) before.getNumBytesAsUTF8() + 100);
        ASSERT_TRUE (limit.isApplied());
        EXPECT_FALSE (StandaloneFilterApplication::saveSettingsSafely (settings));
    }
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (StandaloneTest::hiddenEntriesIn (file.getParentDirectory()), 0);

    // The same object saves in full once the limit is gone: the failed attempt must not have
    // dropped the pending values.
    EXPECT_TRUE (StandaloneFilterApplication::saveSettingsSafely (settings));
    EXPECT_EQ (juce::PropertiesFile (file, options).getValue ("filterState").length(), 4000);
    folder.deleteRecursively();
}

// A device node or a pipe where the state or the settings go is written into,
// never renamed over: renaming would put a plain file in the node's place.
TEST_F (SafeFileWriter, ADeviceOrAPipeIsWrittenIntoAndStaysWhatItWas)
{
    const auto content = bytes (newSize, 'n');
    const auto typeOf = [] (const juce::File& f)
    {
        // A failed stat gives 0, which equals neither S_IFIFO nor S_IFCHR, so a vanished node
        // fails the check.
        struct stat info {};
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & S_IFMT) : (mode_t) 0;
    };

    const auto fifo = folder.getChildFile ("pipe.state");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // Held open for reading and writing here, so the writer neither waits nor gets a broken pipe.
    const int reader = ::open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK);
    ASSERT_GE (reader, 0);
    EXPECT_TRUE (replaceFileSafely (fifo, content));
    // One byte more than was sent, so that surplus output would show as a read of 3001. The 3000
    // bytes fit in the pipe's buffer, which lets the write finish before anything is read.
    juce::MemoryBlock received (newSize + 1);
    EXPECT_EQ (::read (reader, received.getData(), newSize + 1), (ssize_t) newSize);
    received.setSize (newSize);
    EXPECT_EQ (received, content);
    ::close (reader);
    EXPECT_EQ (typeOf (fifo), (mode_t) S_IFIFO);

    const auto device = folder.getChildFile ("null.state");
    // Making a device node takes privileges an ordinary user lacks, so this part runs only where
    // mknod succeeds; the count at the end allows for both outcomes.
    if (::mknod (device.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0)
    {
        EXPECT_TRUE (replaceFileSafely (device, content));
        EXPECT_EQ (typeOf (device), (mode_t) S_IFCHR);
    }
    EXPECT_EQ (filesInFolder(), device.exists() ? 3 : 2) << "the target, the pipe and the node: no temporary beside them";
}
