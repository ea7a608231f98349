#pragma once
// The one writer of every file the program makes (parameter files, CSV
// tables, BMP, PNG and EMF pictures; the window and the batch program alike).
//
// It replaces the target by rename only where that changes nothing but the
// contents: when the target does not exist yet, or is a regular file with one
// link that the caller may write, in a folder the caller may write, whose mode
// (and owner and group) the new file can be given.  The bytes then go to a
// temporary file beside the target, renamed over it when complete, so that a
// failure half-way leaves an existing file as it was.  Everything else that is
// not a folder is written in place exactly as a plain fopen("wb") would write
// it: devices, FIFOs, /dev/stdout and /proc/self/fd/N, symbolic links (through
// the link, by the kernel), files with several links, a file mounted over its
// name, another user's file in a sticky folder, files in a folder the caller
// may not write or only add to.  A target the caller may not write is refused with the
// system's own reason in errno, and nothing changes.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

struct stat;

// Writes size bytes to path by the rules above.  Returns false, with errno
// telling why, when the target is refused or a write, the sync, the close or
// the rename fails; a temporary file is then removed and a replaced target is
// left as it was (a target written in place may be left short, as with the
// plain write).
[[nodiscard]] bool WriteFileAtomically(const std::filesystem::path& path, const void* data,
                                       size_t size);

// A file written piece by piece, by the same rules as WriteFileAtomically.
class CReplacingFile {
public:
    CReplacingFile() = default;
    ~CReplacingFile();  // discards a file not committed
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Opens the target, or a temporary file beside it when the target is to be
    // replaced.  Returns false, with errno telling why, when the target is a
    // folder, cannot be written (as a plain open for writing would fail), or
    // the temporary file cannot be made.  Opening a FIFO in place waits for
    // its reader, as the plain write did.
    [[nodiscard]] bool Open(const std::filesystem::path& path);
    // The file to write to; null unless open.
    std::FILE* File() const { return m_pFile; }
    // True when the target itself is being written (no temporary file).
    bool InPlace() const { return m_nFolder < 0; }
    // Flushes, syncs and closes the file; a temporary file gets the kept mode
    // and is renamed over the target.  Returns false, with errno telling why,
    // removing a temporary file and leaving a replaced target as it was, when
    // a write to File() or any of these steps failed.
    [[nodiscard]] bool Commit();
    // Closes the file and removes a temporary one; a replaced target stays as
    // it was (a target written in place keeps what was written so far).
    void Discard();

private:
    enum TemporaryResult { OPENED, WRITE_IN_PLACE, FAILED };
    // Makes the temporary file in the target's folder nFolder (kept open on
    // OPENED, left to the caller otherwise); existing is the target's status,
    // null for a new file.
    TemporaryResult OpenTemporary(int nFolder, const std::string& targetName,
                                  const struct stat* existing);
    void ForgetTemporary();

    std::FILE* m_pFile = nullptr;
    int m_nFolder = -1;          // the target's folder (O_PATH) while a temporary file is open
    int m_nTemporaryEntry = -1;  // its entry in the table of RemoveTemporaryFilesNow
    unsigned m_nKeptMode = 0;    // permission bits a replacing file gets at the commit
    bool m_bReplacing = false;   // an existing target is replaced (not a new file made)
    std::string m_targetName;    // names inside m_nFolder
    std::string m_temporaryName;
};

// Removes every temporary file that a CReplacingFile has open now, in any
// thread.  Async-signal-safe (it only calls unlinkat on names prepared when
// the files were made), so a handler of SIGINT, SIGTERM or SIGHUP may call it
// before the process ends.
void RemoveTemporaryFilesNow() noexcept;

// std::fopen for a path with any characters in its name, on every host.
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);
