#pragma once

#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace quelvane {

// The answer to "/~sysinfo~", by which servers of this kind recognise each other: five random
// digits, then the marker and the client's address with a random digit 0-8 before each character,
// scrambled with the shared key. A token whose scrambled form would begin or end with a blank or a
// control character is drawn again, so that a reader that trims the answer still reads it whole.
std::string BuildServerToken(std::string_view clientAddress, std::string_view marker,
                             std::string_view key, std::mt19937& random);

// The same with a generator of the calling thread, seeded from the system.
std::string BuildServerToken(std::string_view clientAddress, std::string_view marker,
                             std::string_view key);

// Reads another server's answer: trims it, unscrambles it and returns the address that the other
// server saw this one under, or nothing when the answer does not carry `marker`.
std::optional<std::string> ReadServerToken(std::string_view answer, std::string_view marker,
                                           std::string_view key);

}  // namespace quelvane
