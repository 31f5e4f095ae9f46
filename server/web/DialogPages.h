#pragma once

#include <string>
#include <string_view>

#include "lang/LanguageTexts.h"
#include "web/SystemColors.h"

namespace quelvane {

// The folder an upload dialog is for: the request path after "/~insert~", or the parameter
// "path" as delivered when nothing follows the prefix.
std::string InsertDialogFolder(std::string_view requestPath, std::string_view pathParameter);

// The last name of a folder path, a trailing "/" ignored; the root is shown as "/".
std::string InsertDialogFolderName(std::string_view folder);

// The upload dialog: picks up to three files and posts them with the upload form's hidden
// fields to the upload program. `folderIcon` is the folder's system icon number.
std::string InsertDialogPage(std::string_view folder, int folderIcon, const LanguageTexts& texts,
                             const SystemPalette& palette, std::string_view hostName,
                             std::string_view version);

// The program's title as the about page shows it: the window title up to its first "(",
// without blanks around it.
std::string ProgramTitle(std::string_view windowTitle);

// The about page: program title, version and the usage disclaimer. `programIcon` is the system
// icon number of the server program's own file.
std::string AboutPage(std::string_view programTitle, int programIcon, const LanguageTexts& texts,
                      const SystemPalette& palette, std::string_view version);

// A language text for the about page: every "&" removed (the accelerator mark of "&OK"), then
// the German letters ä ö ü Ä Ö Ü ß written as character references.
std::string HtmlUmlautText(std::string_view text);

}  // namespace quelvane
