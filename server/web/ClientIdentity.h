#pragma once

#include <string>

#include "settings/SettingsStore.h"

namespace quelvane {

// How a request's client was recognised. The values are the picture numbers that stand for each
// kind in the window and in the request log.
enum class IdentityKind {
  UnknownUser = 10,
  NotLoggedIn = 19,
  LocalUser = 20,
  QuelvaneUser = 11,
  IdentifiedByIP = 18,
  IdentifiedBuddy = 12,
};

// Who a request's client is; built anew for every request.
struct ClientIdentity {
  std::string Name;
  IdentityKind Kind = IdentityKind::UnknownUser;
  bool Full = false;
  RootList Roots = ";";  // stored list with ";" appended and blanks before ";" removed
  std::string TitleSuffix;

  bool WholeMachine() const { return Roots == ";"; }
  // Anonymous visitors never get actions or modes, whatever their flag says.
  bool MayChange() const { return Full && Name != "Anonymous"; }
};

}  // namespace quelvane
