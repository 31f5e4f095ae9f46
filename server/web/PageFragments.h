#pragma once

#include <string>
#include <string_view>

namespace quelvane {

// The fragments that every generated page shares.

// From the document type to the opening of the title.
inline constexpr std::string_view kPageStart =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n<html>\r\n<head>\r\n"
    "<title>";

// The opening of the body up to its background colour, which follows, then "\"".
inline constexpr std::string_view kBodyStart =
    "<body margintop=\"0\" marginleft=\"0\" topmargin=\"0\" leftmargin=\"0\""
    " style=\"position:absolute;top:0px;left:0px;margin-top:0px;margin-left:0px;"
    "margin-bottom:0px;margin-right:0px;\" bgcolor=\"";

// The content type and generator lines that follow the title.
inline std::string PageMeta(std::string_view version) {
  std::string meta = "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">\r\n";
  meta += "<meta name=\"Generator\" content=\"Quelvane ";
  meta += version;
  meta += "\">\r\n";
  return meta;
}

}  // namespace quelvane
