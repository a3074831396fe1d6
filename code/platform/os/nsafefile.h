#ifndef N_SAFEFILE_H
#define N_SAFEFILE_H
// Replacing a file safely: the one routine behind every save that must never
// leave a user with less than before (settings, password files, profiles,
// maps, textures, sounds, saved objects).
//
// nReplaceFile writes the new content into a temporary file beside the
// target, flushes it to disk, renames it over the target in one step and
// flushes the folder, so that after a crash at any point the target holds
// either its old or its whole new content.  The temporary file is always
// created new (O_CREAT | O_EXCL | O_NOFOLLOW): a left-over file or a link
// planted in its place is removed first, never opened, so a save can never
// write through a symbolic link into a file elsewhere.  A link planted in
// the target's own place is replaced by the rename, not followed.
//
// The temporary name is "<path>.tmp"; with uniqueTemp it is
// "<path>.tmp.<pid>.<n>", for files that several threads or processes may
// replace at the same time (such names left by a process that no longer
// runs, a save killed halfway, are removed by the next unique save).  On any failure the target is untouched and the
// temporary file is removed (unless keepTempOnRenameFailure asks to keep
// the complete new content there).
//
// This header needs no library beyond libc: every layer, the platform
// layers and the engine included, may use it (static library hxsafefile).

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

struct nReplaceOptions {
    // Permission bits of a new file, less the umask (as fopen would).
    mode_t mode = 0666;
    // The bits are exactly mode, whatever the umask and whatever the old
    // file had: for files that hold secrets (0600).
    bool exactMode = false;
    // An existing regular target keeps its permission bits (ignored with
    // exactMode).
    bool keepMode = true;
    // "<path>.tmp.<pid>.<n>" instead of "<path>.tmp".
    bool uniqueTemp = false;
    // When the rename fails the complete new content stays in the
    // temporary file (to be recovered by hand) instead of being removed.
    bool keepTempOnRenameFailure = false;
};

// Where a replacement failed.
enum class nReplaceStage { None, Open, Write, Close, Rename };

struct nReplaceResult {
    bool ok = false;
    nReplaceStage stage = nReplaceStage::None;  // None when ok
    int error = 0;                              // errno of the failing step
    std::string tempName;                       // the temporary file's name

    explicit operator bool() const { return ok; }
    // "<what failed> (<file>): <system text>", "" when ok.
    std::string message() const;
};

nReplaceResult nReplaceFile(const std::string& path, const void* data, size_t size,
                            const nReplaceOptions& options = {});

// Writes all size bytes to fd (a short write goes on, EINTR is retried);
// false with errno set when it cannot.
bool nWriteAll(int fd, const void* data, size_t size);

inline nReplaceResult nReplaceFile(const std::string& path, std::string_view data,
                                   const nReplaceOptions& options = {}) {
    return nReplaceFile(path, data.data(), data.size(), options);
}

#endif
