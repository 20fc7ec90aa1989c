// Power cuts: each command is run on an ext4 file system mounted with
// commit=1 and the power is cut (EXT4_IOC_SHUTDOWN, NOLOGFLUSH) while it is
// held at one of its file-changing calls, or a moment after it exits 0. The
// file system is mounted again, VERIFY settles and checks each KOV
// directory, and the files are held against a model: every entry is an old
// or a new one, and its data file is whole; nothing the run was to keep is
// gone; after exit 0 the new state is all there.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "faults/fault_support.h"
#include "faults/power_cut_support.h"

namespace kov::faults {
namespace {

using namespace std::chrono_literals;

// The files and directories below a root (directories so that empty ones
// come back too).
struct root_state {
    tree files;
    std::vector<fs::path> directories;
};

root_state capture_root(const fs::path& root) {
    root_state state{snapshot(root), {}};
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (item.is_directory()) { state.directories.push_back(fs::relative(item.path(), root)); }
    }
    return state;
}

// Puts a captured state back in place of whatever is there, and flushes it:
// what the run finds is on stable storage before the cut can come.
void put_root(const fs::path& root, const root_state& state) {
    for (const auto& item : fs::directory_iterator(root)) { fs::remove_all(item.path()); }
    for (const fs::path& dir : state.directories) { fs::create_directories(root / dir); }
    for (const auto& [name, file] : state.files) {
        write_bytes(root / name, file.bytes);
        fs::permissions(root / name, file.permissions);
    }
    ::sync();
}

// One live entry of a directory file with the DOS name of its data file.
struct listed_entry {
    std::string name;
    std::uint16_t type = 0;
    std::uint32_t length = 0;
    std::string dos_name;
    auto operator<=>(const listed_entry&) const = default;
};

// The live entries of a directory file's bytes; nullopt when the file does
// not hold the directory its label claims.
std::optional<std::vector<listed_entry>> entries_of(const std::vector<std::uint8_t>& bytes) {
    const testing::image_reader image(bytes);
    if (!image.holds_directory()) { return std::nullopt; }
    std::vector<listed_entry> list;
    std::uint32_t slot = 0;
    for (const testing::entry_bytes& e : image.entries()) {
        const std::uint32_t at = slot++;
        if (testing::entry_type(e) == testing::image_type_purged) { continue; }
        listed_entry entry{testing::entry_name(e), testing::entry_type(e), testing::entry_length(e),
                           dos_base_name(testing::entry_name(e))};
        // A stored name that continues the derived one names the file.
        if (image.record_offset(at) + 16 <= bytes.size()) {
            const std::string stored = image.record_name(at);
            const std::size_t n = std::min<std::size_t>(entry.dos_name.size(), 10);
            if (is_plain_dos_name(stored) && stored.compare(0, n, entry.dos_name, 0, n) == 0) {
                entry.dos_name = stored;
            }
        }
        list.push_back(entry);
    }
    return list;
}

bool is_directory_file(const std::string& name) { return name.starts_with("KOVYUF."); }
bool is_image(const std::string& path) {
    return path.ends_with(".img") || path.ends_with(".imd") || path.ends_with(".hfe");
}

// Contents of the data the states hold: every file but the directory files,
// their work files and the disc images.
std::set<std::vector<std::uint8_t>> contents_of(const tree& files) {
    std::set<std::vector<std::uint8_t>> contents;
    for (const auto& [path, file] : files) {
        const std::string name = fs::path(path).filename().string();
        if (is_directory_file(name) || is_image(path) || file.bytes.empty()) { continue; }
        contents.insert(file.bytes);
    }
    return contents;
}

// The tracks of an IMD, after the comment that holds the time it was
// written at (to the second); any other file whole.
std::vector<std::uint8_t> without_imd_comment(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 4 || !std::equal(bytes.begin(), bytes.begin() + 4, "IMD ")) { return bytes; }
    return {std::find(bytes.begin(), bytes.end(), std::uint8_t{0x1A}), bytes.end()};
}

// Whether the bytes are an IMD's tracks (as without_imd_comment leaves them)
// or an HFE: no flat image, whose label and directory lie elsewhere.
bool encoded_image(const std::vector<std::uint8_t>& bytes) {
    return (!bytes.empty() && bytes[0] == 0x1A) ||
           (bytes.size() >= 8 && std::equal(bytes.begin(), bytes.begin() + 8, "HXCPICFE"));
}

// The times a run stamps anew: the label's (bytes 36 to 41) and each
// directory entry's (bytes 20 to 25, a check-in onto the disc dates its
// entry), as far as the directory the label names lies in the image.
void clear_stamps(std::vector<std::uint8_t>& image) {
    std::fill_n(image.begin() + 36, 6, std::uint8_t{0});
    const testing::image_reader reader(image);
    for (std::uint32_t slot = 0; slot < reader.dir_length() * 8; ++slot) {
        if (reader.slot_offset(slot) + 32 > image.size()) { break; }
        std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(reader.slot_offset(slot)) + 20, 6, std::uint8_t{0});
    }
}

// Two images hold the same disc: equal but for the times stamped in a flat
// image, and an IMD's comment.
bool same_disc(std::vector<std::uint8_t> a, std::vector<std::uint8_t> b) {
    a = without_imd_comment(a);
    b = without_imd_comment(b);
    if (a.size() != b.size() || a.size() < 256) { return false; }
    if (!encoded_image(a)) {
        clear_stamps(a);
        clear_stamps(b);
    }
    return a == b;
}

std::vector<std::string> kov_directories(const tree& files) {
    std::vector<std::string> dirs;
    for (const auto& [path, file] : files) {
        if (fs::path(path).filename() == "KOVYUF.DIR") { dirs.push_back(fs::path(path).parent_path().string()); }
    }
    return dirs;
}

std::string in_dir(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : (fs::path(dir) / name).string();
}

// What a cut may leave, against the states before the run and after a whole
// run. Returns the problems found (none: nothing lost).
std::vector<std::string> check_against_model(const tree& before, const tree& after_run, const tree& now,
                                             bool exited) {
    std::vector<std::string> problems;
    auto entries_in = [](const tree& t, const std::string& dir) {
        const auto it = t.find(in_dir(dir, "KOVYUF.DIR"));
        return it == t.end() ? std::optional<std::vector<listed_entry>>{} : entries_of(it->second.bytes);
    };
    std::set<std::string> dirs;
    for (const tree* t : {&before, &after_run, &now}) {
        for (const std::string& d : kov_directories(*t)) { dirs.insert(d); }
    }
    for (const std::string& dir : dirs) {
        const auto old_list = entries_in(before, dir);
        const auto new_list = entries_in(after_run, dir);
        const auto listed = entries_in(now, dir);
        if (!now.contains(in_dir(dir, "KOVYUF.DIR"))) {
            if (before.contains(in_dir(dir, "KOVYUF.DIR"))) { problems.push_back(dir + ": KOVYUF.DIR lost"); }
            continue;
        }
        if (!listed) {
            problems.push_back(dir + ": KOVYUF.DIR unusable");
            continue;
        }
        for (const listed_entry& e : *listed) {
            const auto known = [&](const auto& list) {
                return list && std::find(list->begin(), list->end(), e) != list->end();
            };
            if (!known(old_list) && !known(new_list)) {
                problems.push_back(dir + ": entry " + e.name + " is neither an old nor a new one");
            }
            const std::string data = in_dir(dir, e.dos_name);
            const auto file = now.find(data);
            // An entry that had no data before the run is damage the run found.
            if (file == now.end()) {
                if (before.contains(data) || !known(old_list)) { problems.push_back(data + ": listed, file missing"); }
                continue;
            }
            if (file->second.bytes.size() < std::size_t{e.length} * 256) {
                problems.push_back(data + ": shorter than its entry");
            }
            const auto same_as = [&](const tree& t) { return t.contains(data) && t.at(data).bytes == file->second.bytes; };
            if (!same_as(before) && !same_as(after_run)) { problems.push_back(data + ": neither the old nor the new data"); }
        }
        if (exited && new_list && *listed != *new_list) { problems.push_back(dir + ": not the new entries after exit 0"); }
    }
    // Data the run keeps is never lost on the way; after exit 0 all the new
    // data is there.
    const auto now_contents = contents_of(now);
    const auto old_contents = contents_of(before);
    for (const auto& content : contents_of(after_run)) {
        if ((exited || old_contents.contains(content)) && !now_contents.contains(content)) {
            problems.push_back("data of " + std::to_string(content.size()) + " bytes lost");
        }
    }
    // After exit 0 every file the run left is there as it left it.
    for (const auto& [path, file] : after_run) {
        if (!exited || is_image(path) || is_directory_file(fs::path(path).filename().string())) { continue; }
        if (!now.contains(path) || now.at(path).bytes != file.bytes) { problems.push_back(path + ": not as the run left it"); }
    }
    for (const auto& [path, file] : after_run) {
        if (!is_image(path)) { continue; }
        const bool is_new = now.contains(path) && same_disc(now.at(path).bytes, file.bytes);
        // An image the run was to make may not be there yet.
        const bool is_old = before.contains(path) ? now.contains(path) && same_disc(now.at(path).bytes, before.at(path).bytes)
                                                  : !now.contains(path);
        if (!is_new && (exited || !is_old)) { problems.push_back(path + ": neither the old nor the new disc"); }
    }
    return problems;
}

struct cut_case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    void (*prepare)(testing::test_machine& m);
    // What else nothing lost means for the row, against the whole run's
    // state and the state after the cut; nullptr: the model alone.
    std::vector<std::string> (*also)(const tree& after_run, const tree& now);
};

void PrintTo(const cut_case& c, std::ostream* os) { *os << c.name; }

void nothing_more(testing::test_machine&) {}

void new_file(testing::test_machine& m) { write_bytes(m.path("delta.bin"), tagged_bytes(5, 40)); }

void changed_file(testing::test_machine& m) { write_bytes(m.path("beta.bin"), tagged_bytes(7, 96)); }

// The disc copied in once more (generated names), the first three entries
// purged and their files gone: the pack renames the others back.
void generated_names(testing::test_machine& m) {
    output_capture capture;
    m.map('A', "disc.imd");
    ASSERT_EQ(run_command_line({"kov", "Y2D", "A:", "kov", "/Q"}), 0) << capture.err();
    ASSERT_EQ(machine_end_operation(), 0);
    for (const char* name : {"ALPHABIN", "BETABIN", "GAMMABIN"}) { fs::remove(m.path("kov") / name); }
    for (std::uint32_t slot = 0; slot < 3; ++slot) { purge_slot(m.path("kov/KOVYUF.DIR"), slot); }
}

void missing_data(testing::test_machine& m) { fs::remove(m.path("kov/BETABIN")); }

// Once a check-out from a disc purged its entry, the file it exported is
// there whole: exactly one, as the whole run left it.
std::vector<std::string> exported_whole(const tree& after_run, const tree& now) {
    std::vector<std::string> problems;
    int exported = 0;
    for (const auto& [path, file] : after_run) {
        if (!path.starts_with("out/")) { continue; }
        ++exported;
        if (!now.contains(path) || now.at(path).bytes != file.bytes) {
            problems.push_back("BETABIN is purged on the disc, and " + path + " is not whole");
        }
    }
    if (exported != 1) { problems.push_back("the whole run exported " + std::to_string(exported) + " files"); }
    return problems;
}

// A check-out that purges on a disc: the disc is old or new (the model's
// rule for images), and once its entry is purged the exported file is there
// whole, so the file is always on the disc or out of it. While the entry
// stays, whatever the cut left in out/ is no loss (the disc still holds the
// file), as after a cut copy.
std::vector<std::string> on_disc_or_exported(const tree& after_run, const tree& now) {
    const auto disc = now.find("disc.img");
    if (disc == now.end()) { return {"disc.img lost"}; }
    const testing::image_reader image(disc->second.bytes);
    if (!image.holds_directory()) { return {"disc.img holds no directory"}; }
    for (const testing::entry_bytes& e : image.entries()) {
        if (testing::entry_name(e) == "BETABIN   " && testing::entry_type(e) != testing::image_type_purged) {
            return {};
        }
    }
    return exported_whole(after_run, now);
}

// The same on an IMD or HFE disc, whose bytes the model holds to be the old
// or the new disc: the new one has the entry purged.
std::vector<std::string> on_encoded_disc_or_exported(const std::string& name, const tree& after_run, const tree& now) {
    const auto disc = now.find(name);
    if (disc == now.end()) { return {name + " lost"}; }
    if (!same_disc(disc->second.bytes, after_run.at(name).bytes)) { return {}; }
    return exported_whole(after_run, now);
}
std::vector<std::string> on_hfe_or_exported(const tree& after_run, const tree& now) {
    return on_encoded_disc_or_exported("disc.hfe", after_run, now);
}
std::vector<std::string> on_imd_or_exported(const tree& after_run, const tree& now) {
    return on_encoded_disc_or_exported("disc.imd", after_run, now);
}

// The flat disc copied to an HFE: one the program laid out, which a purge
// changes by the directory's track side alone.
void hfe_disc(testing::test_machine& /*m*/) {
    output_capture capture;
    ASSERT_EQ(run_command_line({"kov", "Y2Y", "disc.img", "disc.hfe", "/Q"}), 0) << capture.err();
    ASSERT_EQ(machine_end_operation(), 0);
}

// copy.img: a disc of the same medium holding another directory's files.
void other_disc(testing::test_machine& m) { ASSERT_NO_FATAL_FAILURE(make_disc_of(m, "copy.img", "one")); }

const cut_case cut_cases[] = {
    {"CheckIn", {"CI", "delta.bin", "kov", "/B", "/Q"}, "", new_file, nullptr},
    {"CheckInReplacing", {"CI", "beta.bin", "kov", "/B", "/R", "/Q"}, "", changed_file, nullptr},
    // Onto the disc image: it is the old disc or the new one (the new file
    // and its entry), never a disc with the entry and not its sectors.
    {"CheckInOntoADisc", {"CI", "delta.bin", "disc.img", "/B", "/Q"}, "", new_file, nullptr},
    {"CheckOutPurging", {"CO", "kov", "BETABIN", "out", "/Q"}, "", nothing_more, nullptr},
    {"CheckOutKeeping", {"CO", "kov", "BETABIN", "out", "/S", "/Q"}, "", nothing_more, nullptr},
    {"CheckOutInItsDirectory", {"CO", "kov", "BETABIN", "/Q"}, "", nothing_more, nullptr},
    {"CheckOutFromDisc", {"CO", "disc.img", "BETABIN", "out", "/Q"}, "", nothing_more, on_disc_or_exported},
    {"CheckOutFromHfeDisc", {"CO", "disc.hfe", "BETABIN", "out", "/Q"}, "", hfe_disc, on_hfe_or_exported},
    {"CheckOutFromImdDisc", {"CO", "disc.imd", "BETABIN", "out", "/Q"}, "", nothing_more, on_imd_or_exported},
    {"DiscToDirectory", {"--drive", "A=disc.img", "Y2D", "A:", "back", "/Q"}, "", nothing_more, nullptr},
    {"DirectoryToDirectory", {"D2D", "kov", "dst", "/Q"}, "", nothing_more, nullptr},
    {"DirectoryToDisc", {"--drive", "A=disc.img", "D2Y", "one", "A:", "/Q"}, "", nothing_more, nullptr},
    {"Initialize", {"--drive", "A=disc.img", "INIT", "A", "/3", "/Q"}, "\n", nothing_more, nullptr},
    {"Pack", {"PACK", "kov", "/Q"}, "", generated_names, nullptr},
    {"VerifyPurging", {"VERIFY", "kov"}, "P", missing_data, nullptr},
    {"DiscCopyOntoADisc", {"Y2Y", "disc.imd", "copy.img", "/Q"}, "", other_disc, nullptr},
    {"DiscCopyOntoANewDisc", {"Y2Y", "disc.imd", "new.img", "/Q"}, "", nothing_more, nullptr},
};

// Where the power goes: held at a file-changing call (cut at once, or a
// while later, so that the journal's own commit has taken what it would
// take), or after the run exited 0.
struct cut_point {
    int call = 0;                              // 0: after the exit
    std::chrono::milliseconds wait{0};         // before the cut
    [[nodiscard]] std::string text() const {
        return (call == 0 ? std::string("after exit 0") : "at file-changing call " + std::to_string(call)) +
               " + " + std::to_string(wait.count()) + " ms";
    }
};

class PowerCut : public ::testing::TestWithParam<cut_case> {
protected:
    ext4_loop volume{"kov-power-cut"};
    temp_directory_at tmp{volume.ready() ? volume.mount_point() : std::string()};
    testing::test_machine m;
};

TEST_P(PowerCut, LeavesOldOrNewDataAndLosesNothing) {
    if (!volume.ready()) { GTEST_SKIP() << "no power-cut file system: " << volume.why(); }
    ASSERT_TRUE(m.root().string().starts_with(volume.mount_point()));
    const cut_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(build_fixture(m));
    ASSERT_NO_FATAL_FAILURE(make_disc_of(m, "disc.img", "kov"));
    ASSERT_NO_FATAL_FAILURE(build_second_directory(m));
    for (const char* dir : {"out", "back", "dst"}) { fs::create_directories(m.path(dir)); }
    ASSERT_NO_FATAL_FAILURE(c.prepare(m));
    ASSERT_EQ(machine_end_operation(), 0);
    const root_state start = capture_root(m.root());

    run_options options;
    options.input = c.input;
    // The whole run on a sound file system: the new state, and its calls.
    put_root(m.root(), start);
    const traced_run full = run_kov_until(m, c.args, 0, {}, c.input);
    if (!full.traced) { GTEST_SKIP() << "ptrace is not available"; }
    ASSERT_EQ(full.result.code, 0) << full.result.err;
    const tree after_run = snapshot(m.root());
    ASSERT_NE(after_run, start.files) << "the run changed nothing";

    std::vector<cut_point> points;
    for (const int k : kill_points(full.changing_calls, 3)) { points.push_back({k, 0ms}); }
    points.push_back({std::max(1, full.changing_calls / 2), 1500ms});
    points.push_back({0, 0ms});
    points.push_back({0, 2000ms});

    int losses = 0;
    for (const cut_point& point : points) {
        SCOPED_TRACE("power cut " + point.text() + " of " + std::to_string(full.changing_calls));
        ASSERT_TRUE(volume.remount());
        fs::current_path(m.root());
        put_root(m.root(), start);
        const auto cut = [&] {
            std::this_thread::sleep_for(point.wait);
            ASSERT_TRUE(volume.cut());
        };
        if (point.call == 0) {
            const run_result r = run_kov(m, c.args, options);
            ASSERT_EQ(r.code, 0) << r.err;
            cut();
        } else {
            const traced_run t = run_kov_until(m, c.args, point.call, cut, c.input);
            ASSERT_TRUE(t.killed);
        }
        ASSERT_TRUE(volume.remount()) << "the file system cannot be mounted again";
        fs::current_path(m.root());

        // The next run: VERIFY settles what a stopped run left, then checks.
        std::vector<std::string> problems;
        for (const std::string& dir : kov_directories(snapshot(m.root()))) {
            const run_result verify = run_kov(m, {"VERIFY", dir.empty() ? "." : dir});
            if (verify.code != 0) { problems.push_back("VERIFY " + dir + " failed: " + verify.err); }
            const bool damaged_before = c.prepare == missing_data && dir == "kov";
            if (!damaged_before && verify.out.find("MISSING") != std::string::npos) {
                problems.push_back("VERIFY " + dir + " finds a file missing");
            }
            if (verify.out.find("SIZE 0") != std::string::npos) {
                problems.push_back("VERIFY " + dir + " finds an empty file");
            }
        }
        const tree now = snapshot(m.root());
        for (const std::string& p : check_against_model(start.files, after_run, now, point.call == 0)) {
            problems.push_back(p);
        }
        if (c.also != nullptr) {
            for (const std::string& p : c.also(after_run, now)) { problems.push_back(p); }
        }
        for (const std::string& p : problems) { ADD_FAILURE() << p; }
        if (!problems.empty()) { ++losses; }
    }
    std::printf("[ figures  ] power cut, %s: %d file-changing calls, %zu cuts, %d with a loss\n", c.name,
                full.changing_calls, points.size(), losses);
}

INSTANTIATE_TEST_SUITE_P(Commands, PowerCut, ::testing::ValuesIn(cut_cases),
                         [](const ::testing::TestParamInfo<cut_case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kov::faults
