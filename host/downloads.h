// Where a download offered by the studio lands: a safe last path part of its suggested name, made
// unique in the download folder instead of overwriting, and short enough for the file system.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace takeforge::host {

// The longest file name, in bytes, that the file systems we write to take.
inline constexpr std::size_t MAX_DOWNLOAD_NAME_BYTES = 255;

// The last path part of a suggested name, without control characters; "download" when nothing
// usable is left.
std::string safeDownloadName(std::string_view suggested);

// dir/name, or dir/"stem (k).ext" for the smallest k >= 1 for which `taken` is false. A name
// longer than maxBytes loses the end of its stem (on a UTF-8 boundary), never its extension or
// its " (k)".
std::filesystem::path uniqueDownloadPath(
    const std::filesystem::path& dir, const std::string& name,
    const std::function<bool(const std::filesystem::path&)>& taken,
    std::size_t maxBytes = MAX_DOWNLOAD_NAME_BYTES);

// Creates the empty file a download is written to, under the first name of uniqueDownloadPath
// that no directory entry holds: a link counts as taken whether it leads anywhere or not, and the
// file is created new, never through a link. Empty, with `error` set, when no file can be made.
std::filesystem::path createDownloadFile(const std::filesystem::path& dir, const std::string& name,
                                         std::string& error,
                                         std::size_t maxBytes = MAX_DOWNLOAD_NAME_BYTES);

}  // namespace takeforge::host
