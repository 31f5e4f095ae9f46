#pragma once

#include <QImage>
#include <cstdint>
#include <string>

namespace quelvane {

// The system icon list: a fixed table of file-type icons whose position is the icon's number.
// The same number serves the small (16 x 16) and the large (32 x 32) list.
enum class SystemIcon {
  GenericFile = 0,
  TextFile,
  Folder,
  Drive,
  Computer,
  ImageFile,
  AudioFile,
  VideoFile,
  ArchiveFile,
  Document,
  Spreadsheet,
  Presentation,
  WebPage,
  Script,
  Program,
  FontFile,
};

inline constexpr int kSystemIconCount = 16;

// The freedesktop icon name of a list position ("folder", "drive-harddisk", ...).
const char* SystemIconName(int index);

// The number of a path's icon: "/" and mount points are drives, other folders folders, a file's
// icon follows its MIME type (by name; a file without a known type that may be run is a program).
int SystemIconIndex(const std::string& path, bool isFolder);

// The icon standing for the top level, the computer with its folders.
int TopLevelIconIndex();

// A list's icon on a bitmap of the list's size, standing on `background` (0xRRGGBB). An index
// outside the list gives the bare background. The pixels come from the installed icon theme and,
// where it has none, from the program's own icons.
QImage SystemIconBitmap(int index, bool large, std::uint32_t background);

}  // namespace quelvane
