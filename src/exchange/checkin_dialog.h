// The menu's check-in (F5): every question a check-in asks and what its
// screen does between them. The work itself is check_in_file
// (exchange/check_in.h), which asks nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/check_in.h"
#include "ui/operation_status.h"
#include "ui/output_policy.h"

namespace kov {

// The operation of the main menu: asks for the source and the destination
// directory, then checks the file in with the dialogs below as its answers.
operation_end check_in(const output_policy& policy);

// The answers of the menu: the type dialog, the name dialog, the replace
// question; and the screen cleared between the steps.
checkin_answers asked_checkin_answers();
checkin_screen menu_checkin_screen();

// Asks for the source path (kept in the presets for the next run) and opens
// it, read/write when possible; a path that cannot be opened offers a DIR
// of its directory and is asked again. false when the user leaves.
bool ask_source_file(checkin_source& source);

// Asks for the type of the file to check in. Returns the type code (the DOS
// text pseudo-type 2 included), or 0 when the user leaves. Sets the record
// size only for BDAT and the two addresses only for SYSTM.
std::uint16_t ask_file_type(std::uint16_t& record_bytes, std::uint32_t& load, std::uint32_t& exec);

// One 8-digit hexadecimal address: 0 (value set, or kept on Enter), -1 cancel.
int ask_hex_address(std::string_view prompt, std::uint32_t& value);

// The name dialog over the derived `name`.
name_answer ask_kov_name(std::string& name);

// The replace question: replace, or leave.
replace_answer ask_replace(std::string_view name);

}  // namespace kov
