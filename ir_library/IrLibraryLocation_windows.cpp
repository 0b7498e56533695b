/*
 * Finds the folder of the running module and resolves links by asking Windows for the final path
 * of an opened file. ownFolder gets the module's path and hands it to resolved, which opens it and
 * reads the name through finalPathOf. Both path queries start with MAX_PATH characters and retry
 * with a larger buffer until the result fits.
 */
#include "ir_library/IrLibraryLocation.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

namespace
{
    /** The final path of an open handle, without the \\?\ prefix Windows gives it. */
    juce::String finalPathOf (HANDLE handle)
    {
        std::vector<wchar_t> path (MAX_PATH);
        for (;;)
        {
            const auto length = GetFinalPathNameByHandleW (handle, path.data(), (DWORD) path.size(), FILE_NAME_NORMALIZED);
            if (length == 0)
                return {};
            // On success the length excludes the terminator; when the buffer is too small it is
            // the size needed, so it is never below path.size().
            if (length < path.size())
                break;
            path.resize (length + 1);
        }
        juce::String result (path.data());
        // The longer prefix must be tested first, since the plain one matches it too:
        // \\?\UNC\server\share becomes \\server\share.
        if (result.startsWith ("\\\\?\\UNC\\"))
            return "\\\\" + result.substring (8);
        return result.startsWith ("\\\\?\\") ? result.substring (4) : result;
    }
}

namespace IrLibraryLocation
{
    juce::File resolved (const juce::File& file)
    {
        // Backup semantics let CreateFileW open folders as well as files.
        const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return file;
        const auto path = finalPathOf (handle);
        CloseHandle (handle);
        return path.isNotEmpty() ? juce::File (path) : file;
    }

    juce::File ownFolder()
    {
        // The module that holds this code: the plug-in's DLL inside a host,
        // otherwise the program.
        HMODULE module = nullptr;
        // The unchanged reference count means the handle needs no release. A null module makes the
        // query below name the program itself.
        if (GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCWSTR> (&ownFolder), &module)
            == 0)
            module = nullptr;

        std::vector<wchar_t> path (MAX_PATH);
        for (;;)
        {
            const auto length = GetModuleFileNameW (module, path.data(), (DWORD) path.size());
            if (length == 0)
                return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
            // A truncated path returns the full buffer size, so only a smaller length proves the
            // path is whole.
            if (length < path.size())
                break;
            path.resize (path.size() * 2);
        }
        return resolved (juce::File (juce::String (path.data()))).getParentDirectory();
    }
}
