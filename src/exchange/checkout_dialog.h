// The menu's check-out (F6): every question a check-out asks (the source
// directory, the KOV name with the catalog offered, the destination, the
// conversion) and what its screen does between them. The work itself is
// check_out_file (exchange/check_out.h), which asks nothing.
#pragma once

#include "exchange/check_out.h"
#include "ui/operation_status.h"
#include "ui/output_policy.h"

namespace kov {

// The operation of the main menu: asks for the source directory, then
// checks a file out with the prompts below as its answers.
operation_end check_out(const output_policy& policy);

// The answers of the menu: three tries at the name, the catalog offered
// after the first two; the destination asked until it is valid; the
// conversion asked for ASCII and Text files (any other type is purged).
check_out_answers asked_check_out_answers(const output_policy& policy);

// The convert dialog of ASCII and Text files: -1 leave, 0 export unchanged,
// 1 convert. delete_original becomes 0 only when the user keeps the source.
int ask_convert_option(int& delete_original);

}  // namespace kov
