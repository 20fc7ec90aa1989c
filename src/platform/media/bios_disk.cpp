// The emulated BIOS disk service: the parameter table in force decides the
// sector size, the last sector of a track and the format fill byte.
#include "platform/media/bios_disk.h"

#include <algorithm>
#include <csignal>

#include "platform/media/floppy_images.h"
#include "platform/machine_config.h"
#include "platform/host/bytes_written.h"
#include "platform/host/stop_signals.h"

namespace kov {

// An IBM PC's table for 360K discs.
const diskette_parameters bios_default_parameters{0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A,
                                                  0xFF, 0x50, 0xF6, 0x0F, 0x02};

namespace {

// Never null: set_diskette_vector puts the default table in place of a null one, and the services
// dereference this without a check. The table is not copied, so it must live as long as it is in
// force.
const diskette_parameters* vector_1e = &bios_default_parameters;
break_handler vector_23 = nullptr;
disk_medium* test_medium = nullptr;

// Set in the signal handler and read in ordinary code, hence volatile and sig_atomic_t.
volatile std::sig_atomic_t break_pending = 0;
bool sigint_caught = false;
struct sigaction saved_sigint {};

// A Ctrl-Break for the handler in force, and a stop of the run as well.
extern "C" void on_sigint(int signal_number) {
    // The program's own handler is not called from here. It runs later, from run_pending_break at
    // the start of a service call, where it is not bound to async-signal-safe code.
    break_pending = 1;
    note_stop_signal(signal_number);
}

// Runs the program's Ctrl-Break handler for a break that came in since the
// last service call, as DOS does at its next check.
void run_pending_break() {
    if (break_pending == 0) { return; }
    // Cleared before the handler runs, so a break that arrives meanwhile is kept for the next
    // check, and a service call made by the handler does not start it again for the same break.
    break_pending = 0;
    if (vector_23 != nullptr) { vector_23(); }
}

// Code 0 gives 128 bytes, 1 gives 256, 2 gives 512. The cap at 7 (16384 bytes) bounds the shift
// for whatever byte a table holds.
std::size_t sector_bytes(int size_code) { return std::size_t{128} << std::min(size_code, 7); }

}  // namespace

const diskette_parameters* get_diskette_vector() { return vector_1e; }
void set_diskette_vector(const diskette_parameters* table) {
    vector_1e = table != nullptr ? table : &bios_default_parameters;
}

break_handler get_break_vector() { return vector_23; }

void set_break_vector(break_handler handler) {
    vector_23 = handler;
    // SIGINT is taken over only once. Doing it again for a second handler would save on_sigint as
    // the earlier action, and the real one could no longer be restored.
    if (handler != nullptr && !sigint_caught) {
        struct sigaction action {};
        action.sa_handler = on_sigint;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &saved_sigint);
        sigint_caught = true;
    } else if (handler == nullptr && sigint_caught) {
        sigaction(SIGINT, &saved_sigint, nullptr);
        sigint_caught = false;
        // A break that arrived while the handler was in force has been dealt
        // with by that handler's owner or is dropped with it.
        break_pending = 0;
    }
}

// A test medium stands in for every drive number, even one the machine does not have. Otherwise
// the result may be null, which the callers check.
disk_medium* drive_medium_for(int drive) {
    if (test_medium != nullptr) { return test_medium; }
    return floppy_medium(drive);
}

namespace {

// The drives whose writes were refused as write-protected (bios_write_refused).
std::array<bool, 4> refused_writes{};

// Passes the status through unchanged, so it can wrap a service's result. A refusal stays noted
// through later successful writes until bios_forget_refused_writes.
int noting_refusal(int drive, int status) {
    if (status == bios_write_protected && drive >= 0 && static_cast<std::size_t>(drive) < refused_writes.size()) {
        refused_writes[static_cast<std::size_t>(drive)] = true;
    }
    return status;
}

}  // namespace

void bios_reset(int drive) {
    run_pending_break();
    if (disk_medium* medium = drive_medium_for(drive); medium != nullptr) { medium->reset(); }
}

// A one-sector read or write as the BIOS checks it against the parameter
// table in force (sector size, last sector of a track) before the medium
// sees it; `transfer` gets the medium, the size code and the sector's bytes.
template <typename Buffer, typename Transfer>
int sector_request(int drive, int sector, Buffer buffer, Transfer transfer) {
    // The break handler runs before the medium and the table are looked up, so a table or medium
    // it changes already counts for this request.
    run_pending_break();
    disk_medium* medium = drive_medium_for(drive);
    if (medium == nullptr) { return bios_time_out; }
    const diskette_parameters& table = *vector_1e;
    const int size_code = table[param_size_code];
    // With size code 1 and last sector 16 in the table, a buffer of 200 bytes is a bad command and
    // sector 17 is not found; neither reaches the medium.
    if (buffer.size() < sector_bytes(size_code)) { return bios_bad_command; }
    if (sector > table[param_last_sector]) { return bios_sector_not_found; }
    // A larger buffer is cut to exactly one sector, since a medium may compare the lengths, as
    // bios_test_disc does.
    return transfer(*medium, size_code, buffer.first(sector_bytes(size_code)));
}

int bios_read_sector(int drive, int head, int cylinder, int sector, std::span<std::uint8_t> buffer) {
    return sector_request(drive, sector, buffer, [&](disk_medium& medium, int size_code, auto bytes) {
        // The services take head before cylinder, the medium cylinder before head; two ints
        // swapped here would compile without complaint.
        return medium.read(cylinder, head, sector, size_code, bytes);
    });
}

int bios_write_sector(int drive, int head, int cylinder, int sector, std::span<const std::uint8_t> buffer) {
    const int status = noting_refusal(drive, sector_request(drive, sector, buffer, [&](disk_medium& medium, int size_code, auto bytes) {
        return medium.write(cylinder, head, sector, size_code, bytes);
    }));
    // Only a write that succeeded is counted, with the sector size of the table in force rather
    // than the length of the caller's buffer.
    if (status == bios_ok) { note_bytes_written(sector_bytes((*vector_1e)[param_size_code])); }
    return status;
}

// Takes the same checks, refusal note and byte count as bios_write_sector; only the medium's call
// differs.
int bios_write_damaged_sector(int drive, int head, int cylinder, int sector, std::span<const std::uint8_t> buffer) {
    const int status = noting_refusal(drive, sector_request(drive, sector, buffer, [&](disk_medium& medium, int size_code, auto bytes) {
        return medium.write_damaged(cylinder, head, sector, size_code, bytes);
    }));
    if (status == bios_ok) { note_bytes_written(sector_bytes((*vector_1e)[param_size_code])); }
    return status;
}

bool bios_marks_damage(int drive) {
    const disk_medium* medium = drive_medium_for(drive);
    return medium != nullptr && medium->marks_damage();
}

// An empty order also stands for a drive without a medium.
std::vector<int> bios_track_order(int drive, int head, int cylinder) {
    disk_medium* medium = drive_medium_for(drive);
    return medium == nullptr ? std::vector<int>{} : medium->track_order(cylinder, head);
}

int bios_format_track(int drive, int head, int cylinder, int count, std::span<const std::uint8_t> fields) {
    run_pending_break();
    disk_medium* medium = drive_medium_for(drive);
    if (medium == nullptr) { return bios_time_out; }
    // The sign is tested before the cast, which would turn a negative count into a huge one. Each
    // sector needs four bytes, so 9 sectors need at least 36; more than that is allowed and
    // ignored.
    if (count <= 0 || fields.size() < static_cast<std::size_t>(count) * 4) { return bios_bad_command; }
    std::vector<sector_address> addresses;
    for (int i = 0; i < count; ++i) {
        const auto field = fields.subspan(static_cast<std::size_t>(i) * 4, 4);
        // The four bytes are cylinder, head, sector number and size code, in that order.
        addresses.push_back({field[0], field[1], field[2], field[3]});
    }
    const diskette_parameters& table = *vector_1e;
    // The size of the data comes from the table, not from the size codes in the address fields;
    // the two may differ.
    return noting_refusal(drive, medium->format(cylinder, head, addresses, table[param_size_code],
                                                table[param_fill_byte]));
}

bool bios_write_refused(int drive) {
    return drive >= 0 && static_cast<std::size_t>(drive) < refused_writes.size() &&
           refused_writes[static_cast<std::size_t>(drive)];
}

void bios_forget_refused_writes() { refused_writes.fill(false); }

// ---- test doubles ----------------------------------------------------------------

read_quality bios_sector_quality(int drive, int head, int cylinder, int sector) {
    disk_medium* medium = drive_medium_for(drive);
    return medium == nullptr ? read_quality::unknown : medium->sector_quality(cylinder, head, sector);
}

std::string bios_track_damage(int drive, int head, int cylinder) {
    disk_medium* medium = drive_medium_for(drive);
    return medium == nullptr ? std::string{} : medium->track_damage(cylinder, head);
}

// The medium is borrowed and must outlive the scope. Each scope puts back what it found, so scopes
// may nest if they end in reverse order.
test_medium_scope::test_medium_scope(disk_medium& medium) : previous_(test_medium) { test_medium = &medium; }
test_medium_scope::~test_medium_scope() { test_medium = previous_; }

// The disc puts itself in every drive as soon as it is made and stays there until destroyed. It
// starts without formatting, so a test calls one of the format functions or adds its own tracks.
bios_test_disc::bios_test_disc() : previous_medium_(test_medium) { test_medium = this; }
bios_test_disc::~bios_test_disc() { test_medium = previous_medium_; }

void bios_test_disc::format_yuf(int type) {
    // Type 3 has 77 cylinders, two heads and sectors 1 to 16; type 2 has 70 cylinders, one head
    // and sectors 0 to 15; any other type has 40 cylinders, two heads and sectors 0 to 15. Type 3
    // thus holds 77 * 2 * 16 * 256 = 630784 bytes, all zero at first.
    const int cylinders = type == 3 ? 77 : type == 2 ? 70 : 40;
    const int heads = type == 2 ? 1 : 2;
    const int base = type == 3 ? 1 : 0;
    for (int c = 0; c < cylinders; ++c) {
        for (int h = 0; h < heads; ++h) {
            tracks_.insert({c, h});
            for (int r = 0; r < 16; ++r) { sectors_[{c, h, r + base}] = {1, std::vector<std::uint8_t>(256)}; }
        }
    }
}

// Sectors are numbered from 1 here. With 40 cylinders and 2 heads that is 720 sectors of 512
// bytes, or 360K.
void bios_test_disc::format_dos(int cylinders, int heads) {
    for (int c = 0; c < cylinders; ++c) {
        for (int h = 0; h < heads; ++h) {
            tracks_.insert({c, h});
            for (int r = 1; r <= 9; ++r) { sectors_[{c, h, r}] = {2, std::vector<std::uint8_t>(512)}; }
        }
    }
}

void bios_test_disc::fail(int cylinder, int head, int sector, int status, int times) {
    failures_[{cylinder, head, sector}] = {status, times};
}

int bios_test_disc::count(char service) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [service](const call& c) { return c.service == service; }));
}

// Points into the disc's own storage, so a test can alter a sector without a logged call.
// Formatting its track removes the sector and ends the pointer's use.
std::vector<std::uint8_t>* bios_test_disc::sector_data(int cylinder, int head, int sector) {
    const auto it = sectors_.find({cylinder, head, sector});
    return it == sectors_.end() ? nullptr : &it->second.data;
}

int bios_test_disc::injected(const key& k) {
    const auto it = failures_.find(k);
    if (it == failures_.end() || it->second.times == 0) { return bios_ok; }
    // A positive count wears down: 2 fails two calls and then lets them through. A negative count
    // is never reduced, so the failure lasts.
    if (it->second.times > 0) { --it->second.times; }
    return it->second.status;
}

int bios_test_disc::read(int cylinder, int head, int sector, int size_code, std::span<std::uint8_t> data) {
    // The call is logged before anything can fail, so count() includes failed calls. The hook then
    // runs before the state is looked at, so it can still empty the drive for this very call.
    calls.push_back({'r', cylinder, head, sector});
    if (before_call) { before_call(); }
    if (empty) { return bios_time_out; }
    if (const int status = injected({cylinder, head, sector}); status != bios_ok) { return status; }
    const auto it = sectors_.find({cylinder, head, sector});
    // A size code other than the sector's own counts as a missing sector. On a known track that is
    // a sector not found; on one never formatted there is no address mark at all.
    if (it == sectors_.end() || it->second.size_code != size_code) {
        return tracks_.contains({cylinder, head}) ? bios_sector_not_found : bios_no_address_mark;
    }
    // Happens when a track was formatted with a size code in its address fields that differs from
    // the data's: a field of code 1 over 512 bytes is found by a read of 256 bytes, but the
    // lengths disagree.
    if (it->second.data.size() != data.size()) { return bios_data_error; }
    std::copy(it->second.data.begin(), it->second.data.end(), data.begin());
    return bios_ok;
}

int bios_test_disc::write(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) {
    calls.push_back({'w', cylinder, head, sector});
    if (before_call) { before_call(); }
    if (empty) { return bios_time_out; }
    // Comes before the injected failures, so a refused write uses up none of their count.
    if (write_protected) { return bios_write_protected; }
    if (const int status = injected({cylinder, head, sector}); status != bios_ok) { return status; }
    const auto it = sectors_.find({cylinder, head, sector});
    if (it == sectors_.end() || it->second.size_code != size_code) {
        return tracks_.contains({cylinder, head}) ? bios_sector_not_found : bios_no_address_mark;
    }
    if (it->second.data.size() != data.size()) { return bios_data_error; }
    std::copy(data.begin(), data.end(), it->second.data.begin());
    return bios_ok;
}

int bios_test_disc::format(int cylinder, int head, std::span<const sector_address> fields, int data_size_code,
                           std::uint8_t fill) {
    calls.push_back({'f', cylinder, head, 0});
    if (before_call) { before_call(); }
    if (empty) { return bios_time_out; }
    if (write_protected) { return bios_write_protected; }
    // The old sectors go first, since the new layout may have fewer sectors or other numbers and
    // the rest would stay readable.
    std::erase_if(sectors_, [&](const auto& entry) {
        return std::get<0>(entry.first) == cylinder && std::get<1>(entry.first) == head;
    });
    tracks_.insert({cylinder, head});
    for (const sector_address& field : fields) {
        // Sectors are filed under the address in their field, not the position of the head, so a
        // repeated address leaves one sector.
        sectors_[{field.cylinder, field.head, field.sector}] = {
            field.size_code, std::vector<std::uint8_t>(sector_bytes(data_size_code), fill)};
    }
    return bios_ok;
}

int floppy_image_dos_media(int drive) {
    disk_medium* medium = drive_medium_for(drive);
    if (medium == nullptr) { return -1; }
    std::array<std::uint8_t, 512> sector{};
    // Asks the medium directly, so neither the parameter table in force nor a pending break plays
    // a part. Size code 2 matches the 512-byte buffer.
    if (medium->read(0, 0, 1, 2, sector) != bios_ok) { return -1; }
    // The media byte of the boot sector's parameter block, or for a disc
    // without one the first byte of its FAT.
    if ((sector[11] | (sector[12] << 8)) == 512 && sector[21] >= 0xF0) { return sector[21]; }
    if (medium->read(0, 0, 2, 2, sector) == bios_ok && sector[0] >= 0xF8 && sector[1] == 0xFF &&
        sector[2] == 0xFF) {
        return sector[0];
    }
    return -1;
}

}  // namespace kov
