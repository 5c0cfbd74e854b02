#pragma once
// The file-system service behind the bridge. Every path a command touches
// goes through the scope's path check first; both paths of a rename.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge.h"
#include "result.h"

namespace veldrane {

class Bridge;
class FsScope;

// "plugin:fs|..." commands. The scope must outlive the bridge.
void register_fs_commands(Bridge& bridge, FsScope& scope);

// The safe forms, usable without the bridge.

// Replaces the file's content atomically: a temporary file in the same
// folder (kTempPrefix and 12 hex digits), locked, written and fsynced, given
// the original's owner, group and mode as far as we may, renamed over the
// file, the folder fsynced. On failure the original is untouched and no
// temporary file is left. A process killed mid-save leaves its temporary
// behind; the next save to that folder removes every one whose lock is free
// (its save is over), never one a running save still holds. A hard link to
// the file is broken: the name saved gets a new file.
inline constexpr std::string_view kTempPrefix = ".veldrane-write-";
Result<void> atomic_write(const std::string& path, const std::vector<std::uint8_t>& bytes);
// The same, taking the bytes from `source` as they come; a source that fails
// leaves the original in place.
Result<void> atomic_write_from(const std::string& path, const BodySource& source);

// A rename that never replaces an existing file.
Result<void> rename_no_replace(const std::string& from, const std::string& to);

}  // namespace veldrane
