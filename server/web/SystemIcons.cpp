/*
 * Chooses a file-type icon number for a path and draws the icon of that number. SystemIconIndex
 * decides by folder and mount point, then by the MIME type of the file name, then by an extension
 * table and the execute bits. The pictures of both sizes are loaded once into IconLists from the
 * installed Adwaita or hicolor theme, with the program's built-in icons as fallback, and
 * SystemIconBitmap paints them over a background colour.
 */
#include "web/SystemIcons.h"

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

#include "resources/BuiltInPictures.h"

namespace quelvane {
namespace {

// Position i must name the icon of SystemIcon value i: Folder is 2, so kIconNames[2] is "folder";
// the theme is searched by these names.
constexpr std::array<const char*, kSystemIconCount> kIconNames = {
    "application-x-generic",
    "text-x-generic",
    "folder",
    "drive-harddisk",
    "computer",
    "image-x-generic",
    "audio-x-generic",
    "video-x-generic",
    "package-x-generic",
    "x-office-document",
    "x-office-spreadsheet",
    "x-office-presentation",
    "text-html",
    "text-x-script",
    "application-x-executable",
    "font-x-generic",
};

int Index(SystemIcon icon) {
  return static_cast<int>(icon);
}

// A folder is a mount point when it lies on another device than its parent, or is the root.
bool IsMountPoint(const std::string& path) {
  struct stat self {
  }, parent{};
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir == "/") return true;
  // A folder that either stat call fails on counts as no mount point and is shown as a plain
  // folder.
  if (::stat(dir.c_str(), &self) != 0 || ::stat((dir + "/..").c_str(), &parent) != 0) return false;
  // Another device than the parent marks a mount point; equal inode numbers mean the folder's ".."
  // is the folder itself.
  return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

bool MayRun(const std::string& path) {
  struct stat info {};
  // Only a regular file with any of the three execute bits counts; a folder or a missing file does
  // not.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

SystemIcon IconOfMimeType(const QMimeType& type) {
  const QString name = type.name();
  const QString generic = type.genericIconName();
  // HTML is tested before the "text/" prefix, which would otherwise make a web page a text file.
  if (name == "text/html" || name == "application/xhtml+xml") return SystemIcon::WebPage;
  if (name.startsWith("image/")) return SystemIcon::ImageFile;
  if (name.startsWith("audio/")) return SystemIcon::AudioFile;
  if (name.startsWith("video/")) return SystemIcon::VideoFile;
  if (name.startsWith("font/") || generic == "font-x-generic") return SystemIcon::FontFile;
  if (generic == "package-x-generic") return SystemIcon::ArchiveFile;
  if (generic == "x-office-spreadsheet") return SystemIcon::Spreadsheet;
  if (generic == "x-office-presentation") return SystemIcon::Presentation;
  if (generic == "x-office-document") return SystemIcon::Document;
  if (generic == "text-x-script") return SystemIcon::Script;
  if (generic == "application-x-executable") return SystemIcon::Program;
  if (name.startsWith("text/") || type.inherits("text/plain")) return SystemIcon::TextFile;
  return SystemIcon::GenericFile;
}

// The common types by extension, for a host without a MIME database.
SystemIcon IconOfExtension(const std::string& path) {
  static const std::vector<std::pair<SystemIcon, std::vector<std::string_view>>> kTable = {
      {SystemIcon::TextFile,
       {"txt", "log", "md", "ini", "conf", "cfg", "json", "xml", "c", "h", "cpp", "hpp"}},
      {SystemIcon::ImageFile,
       {"png", "jpg", "jpeg", "gif", "bmp", "svg", "webp", "tif", "tiff", "ico"}},
      {SystemIcon::AudioFile, {"mp3", "wav", "ogg", "oga", "flac", "m4a", "aac", "opus"}},
      {SystemIcon::VideoFile, {"mp4", "mkv", "avi", "mov", "webm", "mpg", "mpeg", "wmv", "ogv"}},
      {SystemIcon::ArchiveFile,
       {"zip", "tar", "gz", "tgz", "bz2", "xz", "7z", "rar", "zst", "deb", "rpm"}},
      {SystemIcon::Document, {"pdf", "doc", "docx", "odt", "rtf"}},
      {SystemIcon::Spreadsheet, {"xls", "xlsx", "ods", "csv"}},
      {SystemIcon::Presentation, {"ppt", "pptx", "odp"}},
      {SystemIcon::WebPage, {"html", "htm", "xhtml"}},
      {SystemIcon::Script, {"sh", "bash", "py", "pl", "rb", "js"}},
      {SystemIcon::FontFile, {"ttf", "otf", "woff", "woff2"}},
  };
  const std::size_t dot = path.rfind('.');
  // The dot must lie after the last slash: "/a.b/c" has no extension, while "/x/.bashrc" gives
  // "bashrc", which the table does not hold.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) {
    return SystemIcon::GenericFile;
  }
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [icon, extensions] : kTable) {
    for (std::string_view known : extensions) {
      if (known == extension) return icon;
    }
  }
  return SystemIcon::GenericFile;
}

}  // namespace

const char* SystemIconName(int index) {
  // An index outside 0 to kSystemIconCount - 1 gives an empty name.
  return index >= 0 && index < kSystemIconCount ? kIconNames[index] : "";
}

int SystemIconIndex(const std::string& path, bool isFolder) {
  if (isFolder) return Index(IsMountPoint(path) ? SystemIcon::Drive : SystemIcon::Folder);
  // Built once on first use; MatchExtension decides by the file name alone, without reading the
  // file.
  static const QMimeDatabase database;
  const QMimeType type =
      database.mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchExtension);
  // The default type, given when nothing matches, counts as unknown and hands over to the
  // extension table.
  const bool known = type.isValid() && !type.isDefault();
  const SystemIcon icon = known ? IconOfMimeType(type) : IconOfExtension(path);
  // Only a file that neither the MIME database nor the table knows is checked for execute bits, so
  // an executable script stays a script.
  if (icon == SystemIcon::GenericFile && !known && MayRun(path)) {
    return Index(SystemIcon::Program);
  }
  return Index(icon);
}

int TopLevelIconIndex() {
  return Index(SystemIcon::Computer);
}

namespace {

QStringList IconThemeFolders() {
  QStringList folders;
  for (const QString& data :
       QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
    // Each data location adds its Adwaita folder before its hicolor folder; the first hit in this
    // order wins.
    folders << data + "/icons/Adwaita" << data + "/icons/hicolor";
  }
  return folders;
}

// The theme's picture of `name` at `size` pixels, from any context folder of that size.
QImage ThemeIcon(const char* name, int size) {
  const QString sizeFolder = QString("%1x%1").arg(size);
  const QString file = QString::fromLatin1(name) + ".png";
  for (const QString& theme : IconThemeFolders()) {
    const QDir dir(theme + "/" + sizeFolder);
    for (const QString& context : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      // The context folders of that size are tried in entryList order, and the first readable
      // picture is taken.
      QImage image(dir.filePath(context + "/" + file));
      if (!image.isNull()) return image;
    }
  }
  return {};
}

QImage OwnIcon(int index, int size) {
  const std::string name = "icon" + std::to_string(size) + "-" + std::to_string(index);
  const std::string_view bytes = BuiltInPicture(name);
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                          static_cast<int>(bytes.size()), "PNG");
}

QImage LoadIcon(int index, int size) {
  QImage image = ThemeIcon(kIconNames[index], size);
  if (image.isNull()) image = OwnIcon(index, size);
  // A picture of another size is stretched to exactly size x size so that it fills the bitmap.
  if (!image.isNull() && image.size() != QSize(size, size)) {
    image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The lists are read once and only read afterwards, so request threads share them freely.
struct IconLists {
  std::array<QImage, kSystemIconCount> Small, Large;
  IconLists() {
    for (int i = 0; i < kSystemIconCount; ++i) {
      Small[i] = LoadIcon(i, 16);
      Large[i] = LoadIcon(i, 32);
    }
  }
};

const IconLists& Lists() {
  // The function-local static is built on the first call, which C++ makes thread-safe, and is only
  // read afterwards.
  static const IconLists lists;
  return lists;
}

}  // namespace

QImage SystemIconBitmap(int index, bool large, std::uint32_t background) {
  const int size = large ? 32 : 16;
  QImage bitmap(size, size, QImage::Format_RGB32);
  bitmap.fill(QColor::fromRgb(background));
  if (index < 0 || index >= kSystemIconCount) return bitmap;
  const QImage& icon = large ? Lists().Large[index] : Lists().Small[index];
  // An entry that neither the theme nor the built-in icons supplied is a null image and leaves the
  // bare background.
  if (icon.isNull()) return bitmap;
  QPainter painter(&bitmap);
  painter.drawImage(0, 0, icon);
  return bitmap;
}

}  // namespace quelvane
