#pragma once
// The byte forms in which paths and addresses are handed to the C runtime and to libcurl.
#include <optional>
#include <string>

// Paths go over in the ANSI code page. Nothing when the path can't be converted: the caller fails
// there, because an empty path would turn "<target>_0" into "_0" in the current folder.
std::optional<std::string> NarrowPath(const std::string& path);
// Addresses go over in UTF-8, except a local "file:///" address, which names a file and so
// takes the ANSI code page like any other path. Nothing when the address can't be converted.
std::optional<std::string> NarrowUrl(const std::string& url);
