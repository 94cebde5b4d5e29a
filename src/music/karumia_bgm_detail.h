// SPDX-License-Identifier: MIT
// The command helpers under Karumia_BGM, open to tests.
#pragma once

#include <cstdint>
#include <string>

namespace karumia::music::detail {

// Sends one command with a 512-character reply buffer. reply gets the device's
// answer, or on failure its error description. Returns the MCI result code.
std::int32_t MciCommand(const std::string& command, std::string& reply);
// The reply on success, otherwise "Error:" and the result code.
std::string MciQuery(const std::string& command);
// "play <device>[ from <from>][ to <to>]" through MciCommand.
std::int32_t MciPlay(const std::string& device, const std::string& from, const std::string& to);

} // namespace karumia::music::detail
