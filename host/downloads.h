// Where a download offered by the studio lands: a safe last path part of its suggested name, made
// unique in the download folder instead of overwriting.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace takeforge::host {

// The last path part of a suggested name, without control characters; "download" when nothing
// usable is left.
std::string safeDownloadName(std::string_view suggested);

// dir/name, or dir/"stem (k).ext" for the smallest k >= 1 for which `taken` is false.
std::filesystem::path uniqueDownloadPath(
    const std::filesystem::path& dir, const std::string& name,
    const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace takeforge::host
