// DOS names of KOV files: derived from the 10-character KOV name, generated
// with the slot number when the derived name is taken, and kept per slot in the
// DOS-name table that follows the directory in KOVYUF.DIR.
#include "subsystem/dos_names.h"

#include <algorithm>
#include <cstddef>

#include "subsystem/directory_file.h"
#include "ui/text.h"
#include "volume/yuf_volume.h"

namespace kov {

namespace {

constexpr std::array<char, 128> make_char_map() {
    std::array<char, 128> map{};
    for (std::size_t c = 0; c < map.size(); ++c) {
        const char ch = static_cast<char>(c);
        map[c] = c <= 0x20 || c == 0x7F ? '_' : upper_case(ch);
    }
    // Characters DOS does not allow in a file name.
    for (const char bad : std::string_view("\"*+,./:;<=>?[\\]|")) {
        map[static_cast<std::size_t>(bad)] = '_';
    }
    return map;
}

char hex_digit(std::uint32_t value) {
    return "0123456789ABCDEF"[value & 0xF];
}

}  // namespace

const std::array<char, 128> dos_char_map = make_char_map();

std::string dos_base_name(std::string_view kov_name) {
    const std::string_view name = kov_name.substr(0, std::min<std::size_t>(kov_name.size(), 10));
    const std::size_t end = name.find_last_not_of(' ');
    if (end == std::string_view::npos) { return "_"; }

    auto mapped = [](char c) { return dos_char_map[static_cast<unsigned char>(c) & 0x7F]; };
    std::string out;
    for (std::size_t i = 0; i <= end; ++i) {
        if (i == 8) { out += '.'; }
        out += mapped(name[i]);
    }
    return out;
}

generated_dos_name dos_generate_name(std::string_view base, std::uint32_t slot) {
    generated_dos_name generated;
    // Slots from 4096 on have no three-digit form: there is no generated name.
    if (slot >= 4096 || base.size() > 12) { return generated; }

    std::array<char, 12> name{};
    std::copy(base.begin(), base.end(), name.begin());
    for (std::size_t i = base.size(); i < 10; ++i) { name[i] = (i == 8) ? '.' : '_'; }
    if (slot <= 255) {
        name[10] = hex_digit(slot >> 4);
        name[11] = hex_digit(slot);
    } else {
        name[9] = hex_digit(slot >> 8);
        name[10] = hex_digit(slot >> 4);
        name[11] = hex_digit(slot);
    }
    std::copy(name.begin(), name.end(), generated.record.begin());
    generated.record[15] = 1;
    generated.name.assign(name.data(), name.size());
    return generated;
}

std::string dos_unique_name(std::string_view base, std::uint32_t slot) {
    return dos_generate_name(base, slot).name;
}

bool is_plain_dos_name(std::string_view name) {
    if (name.empty() || name.size() > 12 || name == "." || name == "..") { return false; }
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '\\' || c == '/' || c == ':') { return false; }
    }
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) { return name.size() <= 8; }
    if (name.find('.', dot + 1) != std::string_view::npos) { return false; }
    return dot >= 1 && dot <= 8 && name.size() - dot - 1 <= 3;
}

std::string record_name(const dos_name_record& record) {
    const auto end = std::find(record.begin(), record.begin() + 15, std::uint8_t{0});
    return {record.begin(), end};
}

bool is_reserved_dos_name(std::string_view name) {
    std::string upper(name);
    upcase(upper);
    // DOS pads names with blanks: blanks at the end do not make another name.
    while (!upper.empty() && upper.back() == ' ') { upper.pop_back(); }
    if (upper.starts_with("KOVYUF.")) { return true; }
    return upper.ends_with(".$$$") || upper.ends_with(".$$O");
}

std::string stored_name_of(std::string_view name, const dos_name_record& record, std::uint32_t slot) {
    std::string stored = record_name(record);
    // The name comes from a file anybody may have written: only a plain DOS
    // file name may ever be opened, renamed or deleted by it.
    if (!is_plain_dos_name(stored)) { return {}; }

    const std::size_t n = std::min<std::size_t>(name.size(), 10);
    bool matches = stored.compare(0, n, name, 0, n) == 0;
    // From slot 256 on the generated form overwrites position 9, so a derived
    // name of 10 or 11 characters no longer agrees in its first 10: accept the
    // record when it is exactly the name generated for this slot.
    if (!matches && record[15] == 1) { matches = !name.empty() && dos_unique_name(name, slot) == stored; }
    return matches ? stored : std::string{};
}

namespace {

// Takes the slot's stored name into `name` when it is the file's. A record
// that names one of the program's own files is damaged: it never leads
// there (the directory's check reports it before any operation starts).
void take_stored_name(std::string& name, const dos_name_record& record, std::uint32_t slot) {
    std::string stored = stored_name_of(name, record, slot);
    if (!stored.empty() && !is_reserved_dos_name(stored)) { name = std::move(stored); }
}

}  // namespace

int dos_name_lookup(std::string& name, dos_handle file, std::uint32_t slot, std::uint32_t table_sector) {
    dos_name_record record{};
    switch (read_name_record(file, table_sector, slot, record)) {
        case record_read::whole: take_stored_name(name, record, slot); return 0;
        case record_read::past_end: return 0;
        case record_read::failed: break;
    }
    return -1;
}

namespace {

// The slot's record through `view`, read as read_name_record reads it.
record_read read_name_record(dos_handle file, std::uint32_t table_sector, std::uint32_t slot,
                             dos_name_table_view& view, dos_name_record& record) {
    constexpr std::uint32_t per_sector = directory_sector_size / name_record_size;
    const std::int64_t sector = std::int64_t{table_sector} + slot / per_sector;
    if (view.sector != sector) {
        // A failed seek or read is never kept as the sector's contents.
        view.sector = -1;
        const long n = read_directory_sector_part(file, static_cast<std::uint32_t>(sector), view.bytes);
        if (n < 0) { return record_read::failed; }
        view.sector = sector;
        view.have = static_cast<std::size_t>(n);
    }
    const std::size_t offset = name_record_size * (slot % per_sector);
    // The file ends at view.have: a record after that stores no name, one
    // the file holds only part of cannot be read.
    if (view.have <= offset) { return record_read::past_end; }
    if (view.have < offset + name_record_size) { return record_read::failed; }
    std::copy_n(view.bytes.begin() + static_cast<std::ptrdiff_t>(offset), record.size(), record.begin());
    return record_read::whole;
}

}  // namespace

int dos_name_lookup(std::string& name, dos_handle file, std::uint32_t slot, std::uint32_t table_sector,
                    dos_name_table_view& view) {
    dos_name_record record{};
    switch (read_name_record(file, table_sector, slot, view, record)) {
        case record_read::whole: take_stored_name(name, record, slot); return 0;
        case record_read::past_end: return 0;
        case record_read::failed: break;
    }
    return -1;
}

int dos_name_store(const dos_name_record& record, dos_handle file, std::uint32_t slot,
                   std::uint32_t table_sector) {
    return write_name_record(file, table_sector, slot, record) ? 0 : -1;
}

int dos_name_write(dos_handle file, std::string_view name, std::uint32_t slot, std::uint32_t table_sector, int clear) {
    if (clear != 0) {
        const dos_name_record zero{};
        return dos_name_store(zero, file, slot, table_sector);
    }
    // A plain record: the name NUL-terminated within bytes 0-14, flag 0.
    if (name.size() > 14) { return -1; }
    dos_name_record record{};
    std::copy(name.begin(), name.end(), record.begin());
    return dos_name_store(record, file, slot, table_sector);
}

int dos_name_write(dos_handle file, const dos_name_record& record, std::uint32_t slot, std::uint32_t table_sector) {
    return dos_name_store(record, file, slot, table_sector);
}

}  // namespace kov
