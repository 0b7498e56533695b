#include "TestSupport.h"

#include "file_io/FileKind.h"
#include "file_io/StagedFile.h"
#include "file_io/StagedFileSet.h"
#include "file_io/StagingOutputStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

// Staging and replacing files, on every system it is built for (the calls
// differ: rename and link on POSIX, MoveFileExW and CreateHardLinkW on
// Windows). The folder's name mixes scripts, as a user's folder may: on
// Windows a path through a narrow, code-page call would lose it.
namespace
{
    const juce::String userFolderName = juce::CharPointer_UTF8 ("Kabinett \xc3\x86r\xc3\xb8 \xe9\x9f\xbf \xd0\xba\xd0\xb0\xd0\xb1");

    /** The null device as a user names it: on Windows a reserved name means
        the device in any folder. */
    juce::File nullDeviceIn ([[maybe_unused]] const juce::File& folder)
    {
#if JUCE_WINDOWS
        return folder.getChildFile ("NUL");
#else
        return juce::File ("/dev/null");
#endif
    }

    class FileReplacement : public ::testing::Test
    {
    protected:
        const juce::File root = TestSupport::createUniqueTempFolder ("halvorn-file-io");
        const juce::File folder = root.getChildFile (userFolderName);

        void SetUp() override { ASSERT_TRUE (folder.createDirectory().wasOk()); }
        void TearDown() override { root.deleteRecursively(); }

        static juce::MemoryBlock bytes (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

        juce::StringArray namesInFolder() const
        {
            // Hidden files included: the application's temporaries are hidden.
            juce::StringArray names;
            for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
                names.add (f.getFileName());
            return names;
        }
    };
}

TEST_F (FileReplacement, AFileIsReplacedWholeAndNoTemporaryIsLeft)
{
    const auto target = folder.getChildFile (juce::CharPointer_UTF8 ("st\xc3\xa4te.xml"));
    ASSERT_TRUE (target.replaceWithText ("old content"));

    ASSERT_TRUE (replaceFileSafely (target, bytes ("the new content")));

    EXPECT_EQ (target.loadFileAsString(), "the new content");
    EXPECT_EQ (namesInFolder(), juce::StringArray (target.getFileName()));
}

TEST_F (FileReplacement, ACopyKeptAsABackupHoldsTheOldContentAndLeavesTheTarget)
{
    const auto target = folder.getChildFile ("mic.wav");
    ASSERT_TRUE (target.replaceWithText ("factory"));
    const auto backup = originalBackupFor (target);

    ASSERT_TRUE (keepCopyOf (target, backup));
    EXPECT_EQ (backup.loadFileAsString(), "factory");
    EXPECT_EQ (target.loadFileAsString(), "factory");

    // Kept again over an existing backup: the rename replaces it.
    ASSERT_TRUE (target.replaceWithText ("import one"));
    ASSERT_TRUE (keepCopyOf (target, backup));
    EXPECT_EQ (backup.loadFileAsString(), "import one");
}

// The caller reports the system's reason (on Windows its error mapped to
// errno), not a leftover one.
TEST_F (FileReplacement, ABackupThatCannotBeKeptLeavesTheSystemsReason)
{
    const auto target = folder.getChildFile ("mic.wav");
    ASSERT_TRUE (target.replaceWithText ("factory"));
    const auto backup = latestBackupFor (target);
    ASSERT_TRUE (backup.getChildFile ("in the way").createDirectory().wasOk());

    errno = 0;
    EXPECT_FALSE (keepCopyOf (target, backup));
    EXPECT_NE (errno, 0);
    EXPECT_NE (lastSystemError(), juce::String (std::strerror (0)));
    EXPECT_EQ (target.loadFileAsString(), "factory");
    EXPECT_TRUE (backup.isDirectory());
    EXPECT_EQ (namesInFolder().size(), 2) << namesInFolder().joinIntoString (", ");
}

TEST_F (FileReplacement, ASetReplacingTwiceKeepsTheFirstContentAsOrigAndTheLastAsBak)
{
    const auto target = folder.getChildFile ("mic.wav");
    ASSERT_TRUE (target.replaceWithText ("factory"));

    for (const auto* content : { "import one", "import two" })
    {
        StagedFileSet set (true);
        juce::String error;
        auto* member = set.add (target, error);
        ASSERT_NE (member, nullptr) << error;
        ASSERT_TRUE (member->stage (bytes (content)));
        ASSERT_EQ (set.commit(), juce::String());
    }

    EXPECT_EQ (target.loadFileAsString(), "import two");
    EXPECT_EQ (originalBackupFor (target).loadFileAsString(), "factory");
    EXPECT_EQ (latestBackupFor (target).loadFileAsString(), "import one");
}

TEST_F (FileReplacement, KindsOfWhatAPathNames)
{
    const auto file = folder.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));

    const auto nullDevice = nullDeviceIn (folder);
    const struct
    {
        juce::File path;
        FileKind kind;
    } cases[] {
        { file, FileKind::regular },
        { folder, FileKind::folder },
        { folder.getChildFile ("absent.wav"), FileKind::missing },
        { nullDevice, FileKind::characterDevice },
    };
    for (const auto& c : cases)
        EXPECT_EQ ((int) kindOf (c.path), (int) c.kind) << c.path.getFullPathName();

    EXPECT_TRUE (isWrittenInPlace (kindOf (nullDevice)));
    EXPECT_TRUE (problemWritingTo (folder, "output file").contains ("it is a folder"));
}

TEST_F (FileReplacement, ContentStagedForTheNullDeviceIsWrittenIntoIt)
{
    const auto nullDevice = nullDeviceIn (folder);
    StagedFile staged (nullDevice, StagedFile::Temporary::visible);
    ASSERT_TRUE (staged.writesInPlace());
    ASSERT_TRUE (staged.stage (bytes ("discarded")));
    EXPECT_TRUE (staged.replaceTarget());
    EXPECT_EQ (kindOf (nullDevice), FileKind::characterDevice);
}

// What a renderer does with a WAV file: the content streamed into the staging
// file, then read back and changed in place (its header completed) before the
// commit, all through descriptors of the staging file's own (on Windows its
// file opens by no name while it waits, marked for deletion by the system).
TEST_F (FileReplacement, AStagedFileIsStreamedReadBackAndChangedInPlaceBeforeTheCommit)
{
    const auto target = folder.getChildFile ("take.wav");
    ASSERT_TRUE (target.replaceWithText ("old content"));
    StagedFile staged (target, StagedFile::Temporary::visible);
#if JUCE_WINDOWS
    EXPECT_TRUE (staged.getStaging().vanishesWithTheProcess());
#endif
    {
        StagingOutputStream out (staged);
        ASSERT_TRUE (out.openedOk()) << out.getStatus().getErrorMessage();
        ASSERT_TRUE (out.write ("0123456789", 10));
        out.flush();
        ASSERT_TRUE (out.getStatus().wasOk()) << out.getStatus().getErrorMessage();
    }
    ASSERT_TRUE (staged.adoptStagingFile (10)) << staged.getProblem();

    juce::String readBack;
    juce::int64 length = -1;
    ASSERT_TRUE (staged.rewriteInPlace ([&] (juce::InputStream& in, juce::OutputStream& out)
    {
        length = in.getTotalLength();
        char middle[4] {};
        if (! in.setPosition (3) || in.read (middle, 3) != 3)
            return false;
        readBack = middle;
        return out.setPosition (4) && out.write ("ab", 2);
    })) << staged.getProblem();
    EXPECT_EQ (length, 10);
    EXPECT_EQ (readBack, "345");
    EXPECT_EQ (target.loadFileAsString(), "old content") << "the target changes only at the commit";

    ASSERT_TRUE (staged.replaceTarget()) << staged.getProblem();
    EXPECT_EQ (target.loadFileAsString(), "0123ab6789");
    EXPECT_EQ (namesInFolder(), juce::StringArray (target.getFileName()));
}
