#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/FileSystem.h"

namespace quelvane {

// Path coding. A local path is an absolute POSIX byte string and is also the request path: the
// link of /srv/share/a+b.txt is /srv/share/a%2Bb.txt.

// Letters, digits and "*-.@_" stay, "/" stays (the separator), a blank becomes "+", every other
// byte (a backslash included) becomes "%" and two upper-case hexadecimal digits.
std::string UrlEncodePath(std::string_view text);

// The inverse of UrlEncodePath for paths that come back as form fields: "+" is a blank, "%XX" the
// byte XX (byte 14 when XX is not hexadecimal). A byte 0 is dropped: no path can hold it.
std::string UrlDecodePath(std::string_view text);

// Decodes a request target's path exactly once: "+" is a blank, "%XX" the byte XX (byte 0
// dropped), a "%" without two hexadecimal digits is dropped with the (at most two) bytes after it.
std::string DecodeRequestPath(std::string_view raw);

// The request path as detail lines and the log show it: all leading "/" removed.
std::string LocalRequestPath(std::string_view requestPath);

// The link of a local path; the empty path (the top level) links to "/".
std::string LinkOf(std::string_view localPath);

// Whether a request path names the top level ("" or "/").
bool IsTopLevel(std::string_view path);

// Whether a segment of the path starts with "." (a hidden entry, or "." and ".."): such paths
// are never listed nor served.
bool HasHiddenSegment(std::string_view path);

// Root lists.

// The pure root test: false for a path with a ".." segment; otherwise true when the path, with "/"
// appended, starts with a trimmed non-empty entry with "/" appended. Case-sensitive. A list of
// ";" alone contains nothing: callers test for the whole machine first.
bool IsInRoots(std::string_view path, std::string_view roots);

// The full root test for a restricted identity: the pure rule, and the path with every symlink
// resolved (for a path that does not exist yet, its deepest existing folder resolved) inside the
// resolved path of one of the roots.
bool IsInRootsResolved(std::string_view path, std::string_view roots, const FileSystem& fs);

// Whether a stored or normalized root list stands for the whole machine (empty, blanks, ";").
bool IsWholeMachine(std::string_view roots);

// The entries of the top level as local paths: the existing root folders in list order
// (duplicates kept), or for the whole machine the folders directly under "/", sorted by name.
std::vector<std::string> ListRootFolders(std::string_view roots, const FileSystem& fs);

// "LABEL (entry)" for an entry with a file-system label, otherwise the entry itself.
std::string RootDisplayName(std::string_view entry, std::string_view label);

// The display name of the top level.
std::string ComputerTitle();

// The parent of a folder path ending with "/" in the visitor's tree: empty (the top level) for a
// folder directly under "/", and for a root folder of a restricted identity.
std::string ParentOf(std::string_view folder, std::string_view roots);

}  // namespace quelvane
