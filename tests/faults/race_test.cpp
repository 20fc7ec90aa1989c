// Two real runs of the program started together on one KOV directory or one
// disc image, and runs killed (SIGKILL) at a random moment and then started
// again: no run that ends with 0 loses its work, no entry is ever lost, and
// KOVYUF.DIR stays readable. Each test prints its row of figures; the whole
// table follows at the end of the test program.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "faults/race_support.h"
#include "frame/command_line.h"

namespace kov::faults {
namespace {

// The KOV name as it stands in an entry: 10 bytes, blank-padded.
std::string entry_name(const std::string& name) { return (name + "          ").substr(0, 10); }

// KOV names are letters only: A, B, ... and HAA, HAB, ... for the 36 H files.
char letter(int n) { return static_cast<char>('A' + n); }
std::string h_name(int n) { return std::string("H") + letter(n / 26) + letter(n % 26); }

// Data of fixture file `n`: 2 to 14 tagged sectors.
std::vector<std::uint8_t> data_of(int n) { return tagged_bytes(n, 2 + (n * 5) % 13); }

// Check-in pads a file to whole sectors with 0xFF.
std::vector<std::uint8_t> padded(std::vector<std::uint8_t> bytes) {
    bytes.resize((bytes.size() + 255) / 256 * 256, 0xFF);
    return bytes;
}

using contents = std::map<std::string, std::vector<std::uint8_t>>;  // KOV name -> data
using wanted = std::map<std::string, std::pair<int, int>>;           // KOV name -> fewest, most entries

// What is wrong with a directory after one try, by column of the table,
// with the first description of each.
class problems {
public:
    void add(const std::string& column, const std::string& text) { found_.try_emplace(column, text); }
    void drop(const std::string& column) { found_.erase(column); }
    [[nodiscard]] const std::map<std::string, std::string>& found() const { return found_; }

private:
    std::map<std::string, std::string> found_;
};

// Collects the problems of all tries of one kind: counts per column and the
// first few descriptions, for the row and the failure messages.
class tally {
public:
    explicit tally(std::string kind) { row_.kind = std::move(kind); }
    figures_row& row() { return row_; }
    void count(const problems& p, const std::string& trial) {
        for (const auto& [column, text] : p.found()) {
            ++row_[column];
            sample(column, trial + ": " + text);
        }
    }
    void sample(const std::string& column, const std::string& text) {
        if (samples_[column].size() < 3) { samples_[column].push_back(text); }
    }
    [[nodiscard]] std::string samples(const std::string& column) const {
        const auto found = samples_.find(column);
        return found == samples_.end() ? std::string() : joined(found->second);
    }
    // Every column named must be 0.
    void expect_none(const std::vector<std::string>& columns) const {
        for (const std::string& column : columns) {
            EXPECT_EQ(row_.get(column), 0) << row_.kind << ", " << column << ": " << samples(column);
        }
    }

private:
    figures_row row_;
    std::map<std::string, std::vector<std::string>> samples_;
};

// The columns that count lost or damaged work.
const std::vector<std::string> loss_columns = {"lost", "came back", "unreadable DIR", "bad files", "orphans",
                                               "leftovers", "VERIFY failed", "crashed or hung"};

// A copy killed between writing a file and recording its entry leaves the
// file behind; the next run cannot tell it from a file of the user's. Counted,
// not held against the copy.
const char* const unrecorded = "files without entry";

// Checks `dir` (relative to the root) against the entries wanted and the data
// of each KOV name, then runs VERIFY on it.
problems check_directory(const testing::test_machine& m, const std::string& dir, const wanted& want,
                         const contents& data, const std::string& orphan_column = "orphans") {
    problems p;
    const directory_state state = read_directory(m.path(dir));
    if (!state.readable) {
        p.add("unreadable DIR", dir + "/KOVYUF.DIR missing or cut short");
        return p;
    }
    const auto counts = name_counts(state);
    for (const auto& [name, range] : want) {
        const int have = counts.contains(name) ? counts.at(name) : 0;
        if (have < range.first) { p.add("lost", name + ": " + std::to_string(have) + " entries"); }
        if (have > range.second) { p.add("came back", name + ": " + std::to_string(have) + " entries"); }
    }
    for (const auto& [name, have] : counts) {
        if (!want.contains(name)) { p.add("came back", name + ": not wanted, listed " + std::to_string(have)); }
    }
    if (!state.faults.empty()) { p.add("bad files", joined(state.faults)); }
    for (const kov_entry& e : state.entries) {
        const auto expected = data.find(e.kov_name);
        const fs::path file = m.path(dir) / e.dos_name;
        if (expected != data.end() && fs::exists(file) && read_bytes(file) != expected->second) {
            p.add("bad files", e.dos_name + " holds other data");
        }
    }
    if (!state.orphans.empty()) { p.add(orphan_column, joined(state.orphans)); }
    if (!state.leftovers.empty()) { p.add("leftovers", joined(state.leftovers)); }
    const std::string verify = verify_problem(m, dir);
    if (!verify.empty()) { p.add("VERIFY failed", verify); }
    return p;
}

// The median of some microsecond figures, in milliseconds.
double median_ms(std::vector<std::int64_t> values) {
    if (values.empty()) { return 0; }
    std::sort(values.begin(), values.end());
    return static_cast<double>(values[values.size() / 2]) / 1000.0;
}

std::string ms_text(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms);
    return text;
}

// kov: 40 live entries. GA to GD are checked in, a disc holding them is
// copied in again (those files get generated names), HAA to HBJ are checked
// in; then the first four entries are purged and their files deleted. So a
// pack has work (four slots to drop, four files to rename back) and slots 40
// to 43 share one directory sector with the append slot 44. disc.imd holds
// the 40 files, other a KOV directory of six different ones.
class race_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(build());
        saved = std::make_unique<saved_copy>(m, m.path("kov"));
        disc_image = read_bytes(m.path("disc.imd"));
    }

    void build() {
        output_capture capture;
        const auto check_in = [&](const std::string& dir, const std::string& name, int n) {
            const std::string source = "src/" + name;
            write_bytes(m.path(source), data_of(n));
            data[entry_name(name)] = data_of(n);
            ASSERT_EQ(run_command_line({"kov", "CI", "src\\" + name, dir, "/B", "/N" + name, "/Q"}), 0) << capture.err();
        };
        for (const char* dir : {"kov", "gdisc", "other"}) { fs::create_directories(m.path(dir)); }
        for (int n = 0; n < 4; ++n) { ASSERT_NO_FATAL_FAILURE(check_in("gdisc", std::string("G") + letter(n), n)); }
        ASSERT_NO_FATAL_FAILURE(make_disc_of(m, "disc.imd", "gdisc"));
        for (int n = 0; n < 4; ++n) { ASSERT_NO_FATAL_FAILURE(check_in("kov", std::string("G") + letter(n), n)); }
        ASSERT_EQ(run_command_line({"kov", "Y2D", "A:", "kov", "/Q"}), 0) << capture.err();
        ASSERT_EQ(machine_end_operation(), 0);
        for (int n = 0; n < 36; ++n) {
            ASSERT_NO_FATAL_FAILURE(check_in("kov", h_name(n), 10 + n));
        }
        for (std::uint32_t slot = 0; slot < 4; ++slot) {
            purge_slot(m.path("kov/KOVYUF.DIR"), slot);
            const fs::path file = m.path("kov/G" + std::string(1, letter(static_cast<int>(slot))));
            fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
            fs::remove(file);
        }
        ASSERT_EQ(run_command_line({"kov", "D2Y", "kov", "A:", "/Q"}), 0) << capture.err();
        ASSERT_EQ(machine_end_operation(), 0);
        for (int n = 0; n < 6; ++n) { ASSERT_NO_FATAL_FAILURE(check_in("other", std::string("O") + letter(n), 60 + n)); }
        ASSERT_EQ(capture.err(), "");
        for (const auto& [name, bytes] : data) {
            if (name[0] != 'O') { fixture_names.push_back(name); }
        }
        ASSERT_EQ(fixture_names.size(), 40u);
        // The fixture itself is whole: 40 entries, four of them under generated names.
        const directory_state state = read_directory(m.path("kov"));
        ASSERT_EQ(state.entries.size(), 40u);
        ASSERT_EQ(state.entries.back().slot, 43u);
        ASSERT_TRUE(state.faults.empty() && state.orphans.empty()) << joined(state.faults) << joined(state.orphans);
        ASSERT_TRUE(std::any_of(state.entries.begin(), state.entries.end(),
                                [](const kov_entry& e) { return e.dos_name == "GA______._04"; }));
    }

    // Each fixture name once, plus `extra`.
    [[nodiscard]] wanted fixture_once(const wanted& extra = {}) const {
        wanted want;
        for (const std::string& name : fixture_names) { want[name] = {1, 1}; }
        for (const auto& [name, range] : extra) { want[name] = range; }
        return want;
    }

    void put_back() {
        saved->put_back(m.path("kov"));
        write_bytes(m.path("disc.imd"), disc_image);
        for (const char* dir : {"dst", "out", "back"}) { fs::remove_all(m.path(dir)); }
    }

    // Runs the pair `count` times after `prepare`; `judge` gets both results
    // and returns the problems of the try. Fills the common columns.
    void race(tally& t, int count, const std::vector<std::vector<std::string>>& pair,
              const std::function<void()>& prepare,
              const std::function<problems(const std::vector<timed_result>&)>& judge) {
        figures_row& row = t.row();
        row["tries"] = 0;
        row["overlapped"] = 0;
        row["both exit 0"] = 0;
        row["failed"] = 0;
        for (const std::string& column : loss_columns) { row[column] = 0; }
        std::vector<std::int64_t> overlaps;
        std::vector<std::int64_t> lengths;
        for (int i = 0; i < count; ++i) {
            put_back();
            prepare();
            const auto results = run_together(m, pair);
            ++row["tries"];
            const std::int64_t met = overlap_us(results[0], results[1]);
            if (met > 0) { ++row["overlapped"]; }
            overlaps.push_back(met);
            for (const timed_result& r : results) { lengths.push_back(r.end_us - r.start_us); }
            const bool both = results[0].result.code == 0 && results[1].result.code == 0;
            if (both) { ++row["both exit 0"]; }
            problems seen = judge(results);
            for (const timed_result& r : results) {
                if (r.result.hung || r.result.signal != 0) {
                    seen.add("crashed or hung", "signal " + std::to_string(r.result.signal) + ": " + r.result.err);
                }
                if (r.result.code != 0) {
                    ++row["failed"];
                    t.sample("failed", "try " + std::to_string(i + 1) + ": " + r.result.err);
                }
            }
            t.count(seen, "try " + std::to_string(i + 1));
        }
        row.note = "runs " + ms_text(median_ms(lengths)) + " ms, together " + ms_text(median_ms(overlaps)) +
                   " ms (medians)";
        report(row);
        t.expect_none(loss_columns);
        // The pair met, and mostly both runs did their work.
        EXPECT_GE(row.get("overlapped") * 2, count) << "the runs seldom met";
        EXPECT_GE(row.get("both exit 0") * 2, count) << "runs failed: " << t.samples("failed");
    }

    testing::test_machine m;
    std::unique_ptr<saved_copy> saved;
    std::vector<std::uint8_t> disc_image;
    contents data;
    std::vector<std::string> fixture_names;
};

// A run that failed must have changed nothing; one that ended with 0 must
// have done its work.
std::pair<int, int> done_or_not(int code) { return code == 0 ? std::pair{1, 1} : std::pair{0, 0}; }

class FaultRace : public race_fixture {};

TEST_F(FaultRace, CheckInAgainstCheckInKeepsBothEntries) {
    // Files of 1000 and 2900 bytes: each is padded to whole sectors.
    std::vector<std::uint8_t> one = tagged_bytes(91, 4);
    one.resize(1000);
    std::vector<std::uint8_t> two = tagged_bytes(92, 12);
    two.resize(2900);
    write_bytes(m.path("src/n1.bin"), one);
    write_bytes(m.path("src/n2.bin"), two);
    data[entry_name("NA")] = padded(one);
    data[entry_name("NB")] = padded(two);
    tally t("CI || CI into a 40-entry directory");
    race(t, tries(50),
         {{"CI", "src\\n1.bin", "kov", "/B", "/NNA", "/Q"}, {"CI", "src\\n2.bin", "kov", "/B", "/NNB", "/Q"}}, [] {},
         [&](const std::vector<timed_result>& r) {
             return check_directory(m, "kov",
                                    fixture_once({{entry_name("NA"), done_or_not(r[0].result.code)},
                                                  {entry_name("NB"), done_or_not(r[1].result.code)}}),
                                    data);
         });
}

TEST_F(FaultRace, CheckInAgainstPackKeepsTheNewEntry) {
    write_bytes(m.path("src/n1.bin"), tagged_bytes(91, 6));
    data[entry_name("NA")] = tagged_bytes(91, 6);
    tally t("CI || PACK");
    race(t, tries(50), {{"CI", "src\\n1.bin", "kov", "/B", "/NNA", "/Q"}, {"PACK", "kov", "/Q"}}, [] {},
         [&](const std::vector<timed_result>& r) {
             return check_directory(m, "kov", fixture_once({{entry_name("NA"), done_or_not(r[0].result.code)}}), data);
         });
}

TEST_F(FaultRace, CheckInAgainstCheckOutInTheSameSectorKeepsThePurge) {
    // HBJ (the last H file) is in slot 43, in the directory sector where the check-in appends.
    write_bytes(m.path("src/n1.bin"), tagged_bytes(91, 6));
    data[entry_name("NA")] = tagged_bytes(91, 6);
    tally t("CI || CO in the same directory sector");
    race(t, tries(50), {{"CI", "src\\n1.bin", "kov", "/B", "/NNA", "/Q"}, {"CO", "kov", h_name(35), "out", "/N", "/Q"}},
         [&] { fs::create_directories(m.path("out")); },
         [&](const std::vector<timed_result>& r) {
             const bool checked_out = r[1].result.code == 0;
             problems p = check_directory(m, "kov",
                                          fixture_once({{entry_name("NA"), done_or_not(r[0].result.code)},
                                                        {entry_name(h_name(35)), checked_out ? std::pair{0, 0} : std::pair{1, 1}}}),
                                          data);
             const tree out = snapshot(m.path("out"));
             const bool exported = out.size() == 1 && out.begin()->second.bytes == data.at(entry_name(h_name(35)));
             if (checked_out && !exported) { p.add("lost", "check-out ended with 0 but out holds " + names_of(out)); }
             if (!checked_out && !out.empty()) { p.add("came back", "a failed check-out left " + names_of(out)); }
             return p;
         });
}

TEST_F(FaultRace, PackAgainstPackKeepsEveryEntry) {
    // First on the fixture (four slots to drop, four files to rename back),
    // then on the packed directory, where a pack only rewrites the file.
    for (const bool packed : {false, true}) {
        if (packed) {
            put_back();
            const run_result first = run_kov(m, {"PACK", "kov", "/Q"});
            ASSERT_EQ(first.code, 0) << first.err;
            fs::remove(m.path("kov/KOVYUF.OLD"));
            const directory_state state = read_directory(m.path("kov"));
            ASSERT_EQ(state.entries.size(), 40u);
            ASSERT_TRUE(state.faults.empty() && state.orphans.empty()) << joined(state.faults) << joined(state.orphans);
            saved.reset();  // one saved copy at a time: they share a path
            saved = std::make_unique<saved_copy>(m, m.path("kov"));
        }
        tally t(packed ? "PACK || PACK, nothing to drop" : "PACK || PACK, 4 to drop and 4 to rename back");
        race(t, tries(packed ? 200 : 100), {{"PACK", "kov", "/Q"}, {"PACK", "kov", "/Q"}}, [] {},
             [&](const std::vector<timed_result>&) { return check_directory(m, "kov", fixture_once(), data); });
    }
}

// Two copies into one new directory: each KOV name once per copy that ended
// with 0. When both failed the directory must be as it was: empty.
problems check_copies(const testing::test_machine& m, const std::vector<std::string>& names,
                      const std::vector<timed_result>& r, const contents& data) {
    const int done = static_cast<int>(std::count_if(r.begin(), r.end(), [](const timed_result& x) {
        return x.result.code == 0;
    }));
    if (done == 0 && !fs::exists(m.path("dst/KOVYUF.DIR"))) {
        problems p;
        if (!snapshot(m.path("dst")).empty()) { p.add("orphans", "failed copies left " + names_of(snapshot(m.path("dst")))); }
        return p;
    }
    wanted want;
    for (const std::string& name : names) { want[name] = {done, done}; }
    return check_directory(m, "dst", want, data);
}

TEST_F(FaultRace, DiscCopiesIntoANewDirectoryKeepEveryEntry) {
    tally t("Y2D || Y2D into a new directory");
    const std::vector<std::string> copy = {"--drive", "A=disc.imd", "Y2D", "A:", "dst", "/Q"};
    race(t, tries(50), {copy, copy}, [&] { fs::create_directories(m.path("dst")); },
         [&](const std::vector<timed_result>& r) { return check_copies(m, fixture_names, r, data); });
}

TEST_F(FaultRace, DirectoryCopiesIntoANewDirectoryKeepEveryEntry) {
    tally t("D2D || D2D into a new directory");
    const std::vector<std::string> copy = {"D2D", "kov", "dst", "/Q"};
    race(t, tries(50), {copy, copy}, [&] { fs::create_directories(m.path("dst")); },
         [&](const std::vector<timed_result>& r) { return check_copies(m, fixture_names, r, data); });
}

TEST_F(FaultRace, CopiesOntoOneDiscLeaveOneWholeDisc) {
    // Each copy rewrites the whole disc: the image holds the files of one of
    // them (the one that saved last), complete, never a mix.
    std::vector<std::string> other_names;
    for (const auto& [name, bytes] : data) {
        if (name[0] == 'O') { other_names.push_back(name); }
    }
    tally t("D2Y || D2Y on one image");
    race(t, tries(50),
         {{"--drive", "A=disc.imd", "D2Y", "kov", "A:", "/Q"}, {"--drive", "A=disc.imd", "D2Y", "other", "A:", "/Q"}},
         [] {},
         [&](const std::vector<timed_result>& r) {
             problems p;
             const run_result listing = run_kov(m, {"--drive", "A=disc.imd", "YUFCAT", "A:", "/Q"});
             if (listing.code != 0) { p.add("unreadable DIR", "YUFCAT of the image: " + listing.err); }
             fs::create_directories(m.path("back"));
             const run_result back = run_kov(m, {"--drive", "A=disc.imd", "Y2D", "A:", "back", "/Q"});
             if (back.code != 0) {
                 p.add("unreadable DIR", "Y2D of the image: " + back.err);
                 return p;
             }
             const directory_state state = read_directory(m.path("back"));
             const bool first = !state.entries.empty() && state.entries.front().kov_name[0] == 'G';
             const bool ran = r[first ? 0 : 1].result.code == 0;
             if (!ran) { p.add("came back", "the image holds the files of a copy that failed"); }
             wanted want;
             for (const std::string& name : first ? fixture_names : other_names) { want[name] = {1, 1}; }
             problems files = check_directory(m, "back", want, data);
             for (const auto& [column, text] : files.found()) { p.add(column, "image: " + text); }
             // Which copy saved last is not seen from outside; the one that ended last is
             // a good guess, counted for the row.
             if (ran && r[first ? 0 : 1].end_us >= r[first ? 1 : 0].end_us) { ++t.row()["image of the copy that ended last"]; }
             return p;
         });
}

// ---- killed at a random moment, then run again -------------------------------------

class FaultKillRandom : public race_fixture {
protected:
    // Runs `command` killed (SIGKILL) at a random moment, then again. Half
    // of `count` tries kill after a random delay up to a little more than a
    // whole run; the others on entry to one of its file-changing system calls
    // (under ptrace, where that is available), spread evenly over all of them
    // and at least 12, which reaches the short windows between two changes
    // that a delay seldom hits. The tries come in random order. `after_kill`
    // checks the directory `looked_at` as the next run sees it (a listing of
    // it runs first: a run that finds a stopped pack or replacement settles
    // it before it looks); then the command runs again and `after_rerun`
    // checks the end state.
    void kill_and_rerun(tally& t, int count, const std::vector<std::string>& command, const std::string& looked_at,
                        const std::function<void()>& prepare, const std::function<problems()>& after_kill,
                        const std::function<problems()>& after_rerun, unsigned seed) {
        figures_row& row = t.row();
        const auto reset = [&] {
            put_back();
            prepare();
        };
        const std::int64_t whole = run_time_us(m, command, reset);
        reset();
        const traced_run traced = run_kov_until(m, command, 0);
        const int calls = traced.traced ? traced.changing_calls : 0;
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::int64_t> delay(0, whole + whole / 5);
        // A plan is a delay in microseconds (>= 0) or a call number (< 0).
        std::vector<std::int64_t> plans;
        for (int i = 0; i < count - count / 2; ++i) { plans.push_back(delay(random)); }
        if (calls > 0) {
            for (const int k : kill_points(calls, std::max(count / 2, 12))) { plans.push_back(-k); }
        }
        std::shuffle(plans.begin(), plans.end(), random);
        row["tries"] = 0;
        row["killed at a call"] = 0;
        row["killed by the clock"] = 0;
        row["rerun failed"] = 0;
        for (const std::string& column : loss_columns) { row[column] = 0; }
        row[unrecorded] = 0;
        for (std::size_t i = 0; i < plans.size(); ++i) {
            reset();
            ++row["tries"];
            bool killed_now = false;
            run_result first;
            if (plans[i] < 0) {
                const traced_run k = run_kov_until(m, command, static_cast<int>(-plans[i]));
                killed_now = k.killed;
                first = k.result;
                if (killed_now) { ++row["killed at a call"]; }
            } else {
                const killed_run k = run_killed_after(m, command, plans[i]);
                killed_now = k.killed;
                first = k.result;
                if (killed_now) { ++row["killed by the clock"]; }
            }
            const std::string trial = "try " + std::to_string(i + 1);
            const run_result listing = run_kov(m, {"YUFCAT", looked_at, "/Q"});
            problems killed = after_kill();
            if (listing.hung || listing.signal != 0) { killed.add("crashed or hung", "the listing after the kill"); }
            if (!killed_now && (first.hung || first.signal != 0)) {
                killed.add("crashed or hung", "signal " + std::to_string(first.signal) + ": " + first.err);
            }
            // A work file may be left by the kill; the rerun must clear it.
            killed.drop("leftovers");
            problems rerun;
            const run_result again = run_kov(m, command);
            if (again.hung || again.signal != 0) {
                rerun.add("crashed or hung", "the rerun: signal " + std::to_string(again.signal));
            } else if (again.code != 0) {
                ++row["rerun failed"];
                rerun.add("rerun failed", again.err);
            } else {
                rerun = after_rerun();
            }
            // A column counts a try once, whether the kill or the rerun showed it.
            for (const auto& [column, text] : rerun.found()) { killed.add(column, "after the rerun: " + text); }
            t.count(killed, trial);
        }
        row.note = "a whole run " + ms_text(static_cast<double>(whole) / 1000.0) + " ms, " + std::to_string(calls) +
                   " file-changing calls, seed " + std::to_string(seed);
        report(row);
        t.expect_none(loss_columns);
        EXPECT_EQ(row.get("rerun failed"), 0) << t.samples("rerun failed");
        EXPECT_GT(row.get("killed at a call") + row.get("killed by the clock"), 0);
    }
};

// After a kill a directory file may be missing or the old one; if it is
// there it must be readable, and whatever it lists must be whole.
problems after_killed_copy(const testing::test_machine& m, const contents& data) {
    problems p;
    if (!fs::exists(m.path("dst/KOVYUF.DIR"))) { return p; }
    const directory_state state = read_directory(m.path("dst"));
    if (!state.readable) { p.add("unreadable DIR", "dst/KOVYUF.DIR cut short"); }
    if (!state.faults.empty()) { p.add("bad files", joined(state.faults)); }
    for (const kov_entry& e : state.entries) {
        const fs::path file = m.path("dst") / e.dos_name;
        if (data.contains(e.kov_name) && fs::exists(file) && read_bytes(file) != data.at(e.kov_name)) {
            p.add("bad files", e.dos_name + " holds other data");
        }
    }
    return p;
}

TEST_F(FaultKillRandom, PackKilledThenPackedAgainKeepsEveryEntry) {
    tally t("PACK killed at random, then PACK again");
    kill_and_rerun(
        t, tries(60), {"PACK", "kov", "/Q"}, "kov", [] {},
        [&] {
            // Old or packed, the directory file lists all 40 with their files.
            return check_directory(m, "kov", fixture_once(), data);
        },
        [&] { return check_directory(m, "kov", fixture_once(), data); }, 1001);
}

TEST_F(FaultKillRandom, ReplacingCheckInKilledKeepsTheOldOrTheNewFile) {
    // HAK (file 20) has 2 + 20 * 5 % 13 = 11 sectors; the new data has 5.
    const std::string replaced_name = entry_name(h_name(10));
    const auto old_data = data.at(replaced_name);
    const auto new_data = tagged_bytes(99, 5);
    ASSERT_NE(old_data.size(), new_data.size());
    write_bytes(m.path("src/new.bin"), new_data);
    contents replaced = data;
    replaced[replaced_name] = new_data;
    tally t("replacing CI (/R) killed at random, then again");
    kill_and_rerun(
        t, tries(60), {"CI", "src\\new.bin", "kov", "/B", "/N" + h_name(10), "/R", "/Q"}, "kov", [] {},
        [&] {
            // HAK is its old file under its old length or its new one under the new length.
            contents either = data;
            const directory_state state = read_directory(m.path("kov"));
            for (const kov_entry& e : state.entries) {
                if (e.kov_name == replaced_name && e.length * 256 == new_data.size()) { either[replaced_name] = new_data; }
            }
            return check_directory(m, "kov", fixture_once(), either);
        },
        [&] { return check_directory(m, "kov", fixture_once(), replaced); }, 1002);
}

TEST_F(FaultKillRandom, DirectoryCopyKilledThenCopiedAgainHasEveryEntry) {
    tally t("D2D killed at random, then D2D again");
    const auto prepare = [&] { fs::create_directories(m.path("dst")); };
    wanted want;
    for (const std::string& name : fixture_names) { want[name] = {1, 2}; }
    kill_and_rerun(
        t, tries(40), {"D2D", "kov", "dst", "/Q"}, "dst", prepare, [&] { return after_killed_copy(m, data); },
        [&] { return check_directory(m, "dst", want, data, unrecorded); }, 1003);
}

TEST_F(FaultKillRandom, DiscCopyKilledThenCopiedAgainHasEveryEntry) {
    tally t("Y2D killed at random, then Y2D again");
    const auto prepare = [&] { fs::create_directories(m.path("dst")); };
    wanted want;
    for (const std::string& name : fixture_names) { want[name] = {1, 2}; }
    kill_and_rerun(
        t, tries(40), {"--drive", "A=disc.imd", "Y2D", "A:", "dst", "/Q"}, "dst", prepare,
        [&] { return after_killed_copy(m, data); }, [&] { return check_directory(m, "dst", want, data, unrecorded); }, 1004);
}

// The rows of every race and kill test that ran, as one table.
class figures_printer : public ::testing::Environment {
public:
    void TearDown() override {
        if (figures_table().empty()) { return; }
        std::printf("\nRaces and kills of the real program (%s build). Counts of tries; lost: an entry that was\n"
                    "there or that a run ending with 0 added is missing; came back: an entry that should be gone;\n"
                    "bad files: a listed file missing, of another length than its entry or holding other data;\n"
                    "orphans: a data file no entry leads to; leftovers: a work file left (for kills: after the\n"
                    "rerun); failed: runs that ended with 1.\n",
                    sanitizer_build ? "sanitizer" : "plain");
        for (const figures_row& row : figures_table()) { std::printf("%s\n", row_text(row).c_str()); }
    }
};
[[maybe_unused]] const auto* const printer = ::testing::AddGlobalTestEnvironment(new figures_printer);

}  // namespace
}  // namespace kov::faults
