// KOV subsystems for the check-out tests: a KOVYUF.DIR with its data files,
// everything read-only as files at rest are, and small probes of the result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "subsystem/pack_verify_fixture.h"
#include "support/test_machine.h"

namespace kov::testing {

inline void set_readonly(const std::filesystem::path& p) {
    std::filesystem::permissions(p, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                        std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
}

inline bool is_readonly(const std::filesystem::path& p) {
    return (std::filesystem::status(p).permissions() & std::filesystem::perms::owner_write) ==
           std::filesystem::perms::none;
}

// One KOV file of a subsystem: its entry and the bytes of its DOS file
// (stored under dos_name). A constructor, not an aggregate: gcc 12 at -O3
// warns falsely about the clean-up of aggregates in a braced list.
struct stored_file {
    stored_file(fixture_entry e, std::string name, std::vector<std::uint8_t> contents)
        : entry(std::move(e)), dos_name(std::move(name)), data(std::move(contents)) {}
    fixture_entry entry;
    std::string dos_name;
    std::vector<std::uint8_t> data;
};

// Writes KOVYUF.DIR and the data files into directory, all read-only.
inline std::vector<std::uint8_t> make_subsystem(const test_machine& m, const std::string& directory,
                                                const std::vector<stored_file>& files,
                                                const std::map<std::uint32_t, fixture_record>& records = {}) {
    std::filesystem::create_directories(m.path(directory));
    fixture_directory d;
    d.records = records;
    for (const stored_file& f : files) {
        d.entries.push_back(f.entry);
        if (f.entry.type == image_type_purged || f.dos_name.empty()) { continue; }
        write_bytes(m.path(directory) / f.dos_name, f.data);
        set_readonly(m.path(directory) / f.dos_name);
    }
    std::vector<std::uint8_t> image = write_directory_file(m, d, directory);
    set_readonly(m.path(directory) / "KOVYUF.DIR");
    return image;
}

inline std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// A one-sector KOV ASCII file holding the given lines.
inline std::vector<std::uint8_t> ascii_file(const std::vector<std::string>& lines) {
    std::vector<std::uint8_t> out;
    for (const std::string& line : lines) {
        out.push_back(static_cast<std::uint8_t>(line.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(line.size()));
        out.insert(out.end(), line.begin(), line.end());
        if (line.size() % 2 != 0) { out.push_back(' '); }
    }
    out.push_back(0xFF);
    out.push_back(0xFF);
    out.resize((out.size() + 255) / 256 * 256, 0xFF);
    return out;
}

}  // namespace kov::testing
