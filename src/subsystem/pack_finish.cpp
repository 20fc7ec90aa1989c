// The end of a pack. Once the plan KOVYUF.REN is in force the pack is
// decided: the packed KOVYUF.NEW is complete on the medium, its DOS-name
// records give the new names, and the plan lists every DOS file to rename.
// Each later step can be done again, so whoever finds the plan finishes the
// pack; a KOVYUF.NEW or a plan work file without the plan is the remains of a
// pack that had not yet changed anything, and goes.
#include "subsystem/pack_finish.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "subsystem/dos_names.h"
#include "subsystem/directory_file.h"
#include "subsystem/scratch_text.h"
#include "ui/screen.h"
#include "volume/yuf_volume.h"

namespace kov {

std::function<bool(pack_step)> pack_step_hook;

namespace {

// Plan file: a 16-byte header (the tag, the number of renames as a 32-bit
// big-endian value, 4 zero bytes), then per rename the old and the new name,
// each NUL-padded to 16 bytes.
constexpr std::array<std::uint8_t, 8> plan_tag{'P', 'A', 'C', 'K', 'P', 'L', 'A', 'N'};
constexpr std::size_t plan_header_size = 16;
constexpr std::size_t plan_name_size = 16;
constexpr std::size_t plan_entry_size = 2 * plan_name_size;
// More renames than a directory can hold entries mark a damaged plan.
constexpr std::uint32_t most_renames = 8u * 0xFFFFu;

bool step_allowed(pack_step step) { return !pack_step_hook || pack_step_hook(step); }

void put_name(std::span<std::uint8_t> field, const std::string& name) {
    std::copy(name.begin(), name.end(), field.begin());
}

std::string get_name(std::span<const std::uint8_t> field) {
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return {field.begin(), end};
}

// The plan in force; false when it cannot be read or is not a plan.
bool read_rename_plan(const std::string& path, rename_plan& plan) {
    dos_file file(dos_open(path, open_mode::read));
    if (!file) { return false; }
    const long size = dos_seek(file.get(), 0, 2);
    if (size < static_cast<long>(plan_header_size) || dos_seek(file.get(), 0, 0) != 0) { return false; }
    std::array<std::uint8_t, plan_header_size> header{};
    if (dos_read(file.get(), header) != static_cast<long>(header.size())) { return false; }
    if (!std::equal(plan_tag.begin(), plan_tag.end(), header.begin())) { return false; }
    const std::uint32_t count = get_be32(std::span(header).subspan<8, 4>());
    if (count > most_renames || static_cast<std::size_t>(size) != plan_header_size + count * plan_entry_size) {
        return false;
    }
    std::vector<std::uint8_t> entries(count * plan_entry_size);
    if (dos_read(file.get(), entries) != static_cast<long>(entries.size())) { return false; }
    plan.clear();
    for (std::size_t at = 0; at < entries.size(); at += plan_entry_size) {
        const std::span<const std::uint8_t> entry(entries.data() + at, plan_entry_size);
        file_rename rename{get_name(entry.first(plan_name_size)), get_name(entry.last(plan_name_size))};
        // Only plain DOS names of this directory are ever renamed.
        if (!is_plain_dos_name(rename.from) || !is_plain_dos_name(rename.to)) { return false; }
        plan.push_back(std::move(rename));
    }
    return true;
}

// A file left by a run that was stopped; it was never in force.
void remove_leftover(const std::string& path) {
    dos_set_readonly(path, false);
    dos_delete(path);
}

// The renames of the plan up to `done` put back, the last first, and the
// plan dropped: the old directory file is in force again with its names.
// When a rename cannot be put back the plan stays, so that the pack is
// finished later instead.
int undo_renames(const pack_files& files, const rename_plan& plan, std::size_t done, const std::string& unpacked) {
    for (std::size_t i = done; i-- > 0;) {
        const file_rename& r = plan[i];
        if (!dos_exists(files.directory + r.to)) { continue; }  // its file was gone already
        if (rename_data_file(files.directory, r.to, r.from) != dos_error::none) {
            return rename_failed(unpacked, files.packed);
        }
    }
    dos_delete(files.plan);
    return rename_failed(unpacked, files.packed);
}

}  // namespace

pack_files pack_files_in(const std::string& directory) {
    return {directory,
            directory + kov_directory_name,
            directory + "KOVYUF.NEW",
            directory + "KOVYUF.OLD",
            directory + "KOVYUF.REN",
            directory + "KOVYUF.RN$"};
}

bool write_rename_plan(const pack_files& files, const rename_plan& plan) {
    std::vector<std::uint8_t> bytes(plan_header_size + plan.size() * plan_entry_size, 0);
    std::copy(plan_tag.begin(), plan_tag.end(), bytes.begin());
    put_be32(std::span(bytes).subspan(8, 4), static_cast<std::uint32_t>(plan.size()));
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const auto entry = std::span(bytes).subspan(plan_header_size + i * plan_entry_size, plan_entry_size);
        put_name(entry.first(plan_name_size), plan[i].from);
        put_name(entry.last(plan_name_size), plan[i].to);
    }
    dos_file file(dos_create_new(files.plan_work));
    if (!file) { return false; }
    const bool written = dos_write(file.get(), bytes) == static_cast<long>(bytes.size()) && dos_commit(file.get()) == 0;
    if (file.close() != 0 || !written) {
        dos_delete(files.plan_work);
        return false;
    }
    return true;
}

dos_error rename_data_file(const std::string& directory, const std::string& from, const std::string& to) {
    const std::string from_path = directory + from;
    const std::string to_path = directory + to;
    dos_set_readonly(from_path, false);
    if (dos_rename(from_path, to_path) == 0) {
        dos_set_readonly(to_path, true);
        return dos_error::none;
    }
    const dos_error error = dos_last_error();
    dos_set_readonly(from_path, true);
    return error;
}

int rename_failed(const std::string& unpacked, const std::string& packed) {
    show_message(scratch_text("RENAME failed.\nUnpacked: %s\r\nPacked copy: %s\r\n", unpacked.c_str(), packed.c_str()));
    return -1;
}

int complete_pack(const pack_files& files, const rename_plan& plan) {
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (!step_allowed(pack_step::rename_file)) { return -1; }
        const std::string to_path = files.directory + plan[i].to;
        // Done before a stop (its protection perhaps not yet), or its file
        // is gone and nothing can bring it back.
        if (dos_exists(to_path) || !dos_exists(files.directory + plan[i].from)) {
            dos_set_readonly(to_path, true);
            continue;
        }
        if (rename_data_file(files.directory, plan[i].from, plan[i].to) != dos_error::none) {
            return undo_renames(files, plan, i, files.directory_file);
        }
    }

    // The new names are on the medium before the directory file that uses
    // them replaces the old one. Where they cannot be, the old names come
    // back, as after a failed rename, and the old directory file stays in
    // force with them.
    if (dos_commit_directory(files.directory) != 0) {
        return undo_renames(files, plan, plan.size(), files.directory_file);
    }

    if (!step_allowed(pack_step::unprotect)) { return -1; }
    // The backup is left writable; where it is a link this also unlocks
    // KOVYUF.DIR for its replacement.
    dos_set_readonly(files.backup, false);
    dos_set_readonly(files.directory_file, false);

    if (!step_allowed(pack_step::replace_directory)) { return -1; }
    if (dos_replace(files.packed, files.directory_file) != 0) {
        dos_set_readonly(files.directory_file, true);
        return undo_renames(files, plan, plan.size(), files.backup);
    }

    // The replacement is on the medium before the plan goes.
    if (dos_commit_directory(files.directory) != 0) { return rename_failed(files.backup, files.directory_file); }

    if (!step_allowed(pack_step::protect_directory)) { return -1; }
    dos_set_readonly(files.directory_file, true);
    if (!step_allowed(pack_step::drop_plan)) { return -1; }
    // A plan left behind is finished (found done) by the next run; this one
    // says that it could not remove it.
    if (dos_delete(files.plan) != 0) {
        show_message(scratch_text("Cannot delete %s.\n", files.plan.c_str()));
        return -1;
    }
    if (dos_commit_directory(files.directory) != 0) { return rename_failed(files.backup, files.directory_file); }
    return 0;
}

bool kov_pack_decided(const std::string& directory) { return dos_exists(pack_files_in(directory).plan); }

int kov_finish_interrupted_pack(const std::string& directory) {
    const pack_files files = pack_files_in(directory);
    // A plan not yet in force: nothing was renamed by it.
    if (dos_exists(files.plan_work)) { remove_leftover(files.plan_work); }
    if (!dos_exists(files.plan)) {
        // A packed file without a plan in force has not replaced anything.
        if (dos_exists(files.packed)) { remove_leftover(files.packed); }
        return 0;
    }
    rename_plan plan;
    if (!read_rename_plan(files.plan, plan)) {
        show_message(scratch_text("Cannot access %s.\n", files.plan.c_str()));
        return -1;
    }
    if (!dos_exists(files.packed)) {
        // KOVYUF.DIR was replaced already.
        dos_set_readonly(files.directory_file, true);
        dos_delete(files.plan);
        return 0;
    }
    return complete_pack(files, plan);
}

}  // namespace kov
