// "orders_history" and "export_orders_csv" through the real client against
// the loopback fake marketplace, files written into a temporary folder.
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/csv_export.h"
#include "files/replace.h"
#include "json/text.h"
#include "market_commands.h"
#include "support/file_age.h"

namespace {

using markettest::kHistoryPath;
using markettest::MarketCommands;
using testsupport::TempDir;
using Json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A short history covering the export's rules; the range 2025-03-01 to
// 2025-03-31 keeps elements 1, "2" and 3.0.
const char* const kHistory = R"js([
  {"id":1,"emergency_status":"completed","emergency_type":"boilerService","description":"Serwis, \"pilny\"",
   "latitude":52.1,"longitude":21.0,"created_at":"2025-03-01T10:00:00+01:00","updated_at":"2025-03-02T08:00:00Z",
   "user":{"first_name":"Jan","city":"Łódź"},"customer_pesel":"58031204561"},
  {"id":"2","status":"OPEN","type":"heatPumpService","description":"=HYPERLINK(\"http://x\")","latitude":null,
   "created_at":"2025-03-05","user":{"city":"-Warszawa"}},
  {"id":3.0,"emergency_status":null,"status":"completed","description":"a\rb","longitude":-21.5,
   "created_at":"2025-03-31T23:59:59Z","customer_pesel":7},
  {"id":4,"emergency_status":"COMPLETED","created_at":"2025-04-01T00:00:00Z"},
  {"id":5,"emergency_status":"completed","created_at":"01.03.2025"},
  "not an object",
  {"id":6,"emergency_status":"Completed","created_at":"2025-02-28T23:30:00-02:00"}
])js";

// The one completed element in the March range, id 1. A description holding a comma and quotes is
// wrapped in quotes with each inner quote doubled, the city comes from user.city, and coordinates
// keep the text the server sent (21.0 stays 21.0). Element 4 falls after the range, element 5's
// date is not in the year-month-day form, and element 6 is excluded because its date as written is
// 2025-02-28, even though it is in March in UTC.
const char* const kCompletedRows =
    "1,completed,boilerService,\"Serwis, \"\"pilny\"\"\",Łódź,52.1,21.0,2025-03-01T10:00:00+01:00,"
    "2025-03-02T08:00:00Z,58031204561\n";
// Element 2 takes its status from "status" because it has no "emergency_status". Element 3 has
// "emergency_status": null, so its "status" of completed is not used and it counts as open. Text
// cells starting with = or - get a leading apostrophe, but the number -21.5 does not. A JSON null
// coordinate is written as null and a missing one as an empty cell. The numeric pesel 7 leaves its
// cell empty, and the carriage return forces quoting.
const char* const kOpenRows =
    "2,OPEN,heatPumpService,\"'=HYPERLINK(\"\"http://x\"\")\",'-Warszawa,null,,2025-03-05,,\n"
    "3.0,,,\"a\rb\",,,-21.5,2025-03-31T23:59:59Z,,\n";
// Ten columns. Only the lat and lng names are the same in both languages.
const char* const kHeaderEn = "id,status,type,description,customer_city,lat,lng,created_at,updated_at,customer_pesel\n";
const char* const kHeaderPl = "id,status,typ,opis,miasto_klienta,lat,lng,utworzono,zakonczono,pesel_klienta\n";

// Adds to the marketplace fixture a way to serve a chosen history and to build the export
// command's argument text.
class HistoryCommands : public MarketCommands {
 protected:
  // Replaces the marketplace's answer to the history GET with a 200 JSON reply carrying this body.
  void serve(std::string history) { market.set_reply("GET", kHistoryPath, fake::Reply::json(200, std::move(history))); }
  // The defaults ask for all of March 2025, both statuses and the fixture's temporary folder.
  // Dumping through Json quotes and escapes each string, so blanks, tabs or quotes in a date reach
  // the command unchanged. For example, options("2025-03-05", "2025-03-05", false, true) gives
  // {"options":{"directory":"<dir>","date_from":"2025-03-05","date_to":"2025-03-05","include_completed":false,"include_open":true}}.
  std::string options(const std::string& from = "2025-03-01", const std::string& to = "2025-03-31",
                      bool completed = true, bool open = true, std::optional<std::string> directory = {}) {
    return "{\"options\":{\"directory\":" + Json(directory.value_or(dir.path().string())).dump() +
           ",\"date_from\":" + Json(from).dump() + ",\"date_to\":" + Json(to).dump() +
           ",\"include_completed\":" + (completed ? "true" : "false") +
           ",\"include_open\":" + (open ? "true" : "false") + "}}";
  }
  // The full path the command reports in its "files" list for a file written into the temporary
  // folder.
  std::string path_of(const std::string& name) { return (dir.path() / name).string(); }
};

// One language setting with the header and the two file names it should produce.
struct LanguageCase {
  const char* language;
  const char* header;
  const char* completed;
  const char* open;
};

// Runs the same export under three language settings. Both the file names and the header follow
// the setting, and "EN" in capitals counts as English.
TEST_F(HistoryCommands, ExportWritesTheExactFilesInTheSettingsLanguage) {
  serve(kHistory);
  const std::vector<LanguageCase> cases = {
      {"en", kHeaderEn, "morvalisto-completed-2025-03-01_2025-03-31.csv", "morvalisto-open-2025-03-01_2025-03-31.csv"},
      {"EN", kHeaderEn, "morvalisto-completed-2025-03-01_2025-03-31.csv", "morvalisto-open-2025-03-01_2025-03-31.csv"},
      {"pl",
       kHeaderPl,
       "morvalisto-zrealizowane-2025-03-01_2025-03-31.csv",
       "morvalisto-niezrealizowane-2025-03-01_2025-03-31.csv"},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.language);
    set_language(c.language);
    // Cleared on each pass so that exactly one history request is counted per export.
    market.clear_requests();
    // Blanks around the dates and one-digit parts: the names show them normalised.
    fakes::Answer a = call("export_orders_csv", options(" 2025-3-1\t", "2025-03-31 "));
    ASSERT_TRUE(a.ok) << a.json;
    // The completed file is listed before the open one. The counts are 1 and 2 because only ids 1,
    // "2" and 3.0 are in range.
    EXPECT_EQ(a.json,
              "{\"files\":[" + Json(path_of(c.completed)).dump() + "," + Json(path_of(c.open)).dump() +
                  "],\"completed_count\":1,\"open_count\":2}");
    // Each file is the UTF-8 byte order mark, then the header, then the rows.
    EXPECT_EQ(dir.read(c.completed), std::string("\xEF\xBB\xBF") + c.header + kCompletedRows);
    EXPECT_EQ(dir.read(c.open), std::string("\xEF\xBB\xBF") + c.header + kOpenRows);

    // Dates are filtered after the download: the request carries no query and no body.
    const auto sent = market.requests_to("GET", kHistoryPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, "");
    EXPECT_EQ(sent[0].body, "");
    // Any setting other than "pl", including "EN", is sent as "en".
    EXPECT_EQ(sent[0].header("X-User-Language"), std::string(c.language) == "pl" ? "pl" : "en");
  }
  // Pins the byte length of each header constant, newline included, so an accidental edit to
  // either one shows up here.
  EXPECT_EQ(std::string(kHeaderEn).size(), 86u);
  EXPECT_EQ(std::string(kHeaderPl).size(), 77u);
  // Three passes with two files each, but "en" and "EN" write the same two names, so 2 English and
  // 2 Polish files remain.
  EXPECT_EQ(dir.entry_count(), 4u);  // no temporary file left behind
}

// Asks for the single day 2025-03-05 with only open orders. Element "2" is the only one dated that
// day.
TEST_F(HistoryCommands, ExportOfOneDayAndOfOneStatus) {
  serve(kHistory);
  set_language("en");
  fakes::Answer a = call("export_orders_csv", options("2025-03-05", "2025-03-05", false, true));
  ASSERT_TRUE(a.ok) << a.json;
  const std::string open = "morvalisto-open-2025-03-05_2025-03-05.csv";
  // With include_completed false, only one file is listed and the completed count is 0.
  EXPECT_EQ(a.json, "{\"files\":[" + Json(path_of(open)).dump() + "],\"completed_count\":0,\"open_count\":1}");
  EXPECT_EQ(dir.read(open),
            std::string("\xEF\xBB\xBF") + kHeaderEn +
                "2,OPEN,heatPumpService,\"'=HYPERLINK(\"\"http://x\"\")\",'-Warszawa,null,,2025-03-05,,\n");
  // Only the open file exists; no completed file is written.
  EXPECT_EQ(dir.entry_count(), 1u);

  // Nothing in range still gives a file with the mark and the header.
  a = call("export_orders_csv", options("2020-01-01", "2020-01-31", true, false));
  ASSERT_TRUE(a.ok) << a.json;
  // The completed-only request for an empty range still writes its file.
  EXPECT_EQ(dir.read("morvalisto-completed-2020-01-01_2020-01-31.csv"), std::string("\xEF\xBB\xBF") + kHeaderEn);
}

// A second export to the same name must overwrite the first file, not append to it.
TEST_F(HistoryCommands, SecondExportReplacesTheFirstWhole) {
  set_language("en");
  const std::string name = "morvalisto-completed-2025-03-01_2025-03-31.csv";
  serve(kHistory);
  ASSERT_TRUE(call("export_orders_csv", options("2025-03-01", "2025-03-31", true, false)).ok);
  // Id 9 has only "status", which is enough to count as completed. Its missing fields become empty
  // cells.
  serve(R"([{"id":9,"status":"completed","created_at":"2025-03-09"}])");
  ASSERT_TRUE(call("export_orders_csv", options("2025-03-01", "2025-03-31", true, false)).ok);
  EXPECT_EQ(dir.read(name), std::string("\xEF\xBB\xBF") + kHeaderEn + "9,completed,,,,,,2025-03-09,,\n");
  // One entry means no temporary file from either run is left behind.
  EXPECT_EQ(dir.entry_count(), 1u);
  // Readable as far as the user's umask allows, as any file they save.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With umask 022 this expects 0666 & ~022 = 0644.
  EXPECT_EQ(fs::status(dir / name).permissions(), static_cast<fs::perms>(0666 & ~mask));
}

// A symbolic link planted at the export's name is replaced by a regular file. The file it pointed
// to keeps its content.
TEST_F(HistoryCommands, ALinkPlantedAtTheFileNameIsReplacedNotFollowed) {
  set_language("en");
  serve(kHistory);
  TempDir elsewhere;
  elsewhere.write("victim", "keep me");
  const std::string name = "morvalisto-completed-2025-03-01_2025-03-31.csv";
  fs::create_symlink(elsewhere / "victim", dir / name);
  ASSERT_TRUE(call("export_orders_csv", options("2025-03-01", "2025-03-31", true, false)).ok);
  EXPECT_EQ(elsewhere.read("victim"), "keep me");
  // The name now holds a regular file, not the link.
  EXPECT_FALSE(fs::is_symlink(dir / name));
  EXPECT_EQ(dir.read(name), std::string("\xEF\xBB\xBF") + kHeaderEn + kCompletedRows);
}

// The bits of a file's mode that permissions are made of.
mode_t mode_of(const fs::path& p) {
  // Returns 0 when stat fails, so a missing file shows as mode 0. The 07777 mask drops the
  // file-type bits and keeps the permission, setuid, setgid and sticky bits.
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets the process's umask for the length of a test, so that the mode a file
// ends with differs from the owner-only one whatever the umask of the run.
class UmaskGuard {
 public:
  // umask returns the mask it replaces, which the destructor puts back. Copying is deleted so that
  // the restore happens only once.
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old_); }
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t old_;
};

// The temporary files of an export in `dir` (hidden, six letters or digits).
std::vector<fs::path> export_temporaries(const fs::path& dir) {
  // The fixed prefix and suffix take 16 of the 22 characters, leaving exactly six. Those six are
  // counted but not checked to be letters or digits.
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".morvalisto-") && name.ends_with(".tmp") && name.size() == 22) out.push_back(e.path());
  }
  return out;
}

// The kinds of entry planted at a temporary-looking name before an export runs.
enum class Planted { File, LockedFile, SecondName, Link, Folder };

// removed tells whether the export's clean-up is expected to delete the entry.
struct PlantedCase {
  const char* name;
  Planted kind;
  std::chrono::minutes age;  // since its last modification; negative: ahead
  bool removed;
};

// The cases show what the clean-up removes: a regular file with one name, not locked, whose name
// is the hidden prefix plus exactly six letters or digits plus .tmp, and which was last changed at
// least 11 minutes ago (5 minutes is still kept). Wrong lengths (5 or 7), an underscore, a missing
// leading dot, an extra suffix, a .csv ending, a future time, a lock, a second hard link, a
// symlink or a folder all keep the entry.
TEST_F(HistoryCommands, ExportRemovesWhatAKilledExportLeftAndNothingElse) {
  set_language("en");
  serve(kHistory);
  TempDir elsewhere;
  elsewhere.write("target", "keep me");
  const std::vector<PlantedCase> cases = {
      {".morvalisto-Ab12Cd.tmp", Planted::File, 60min, true},
      {".morvalisto-000000.tmp", Planted::File, 11min, true},
      // Just created by a writer in another process that has not locked it yet.
      {".morvalisto-Fresh0.tmp", Planted::File, 0min, false},
      {".morvalisto-Young5.tmp", Planted::File, 5min, false},
      // Written before the clock was set back.
      {".morvalisto-Future.tmp", Planted::File, -60min, false},
      // Locked as a writer in another process holds its temporary file.
      {".morvalisto-Zz99Zz.tmp", Planted::LockedFile, 60min, false},
      // Kept by someone under a name of their own.
      {".morvalisto-Linked.tmp", Planted::SecondName, 60min, false},
      {".morvalisto-Link01.tmp", Planted::Link, 60min, false},
      {".morvalisto-Dir001.tmp", Planted::Folder, 60min, false},
      {".morvalisto-12345.tmp", Planted::File, 60min, false},
      {".morvalisto-1234567.tmp", Planted::File, 60min, false},
      {".morvalisto-12_456.tmp", Planted::File, 60min, false},
      {"morvalisto-123456.tmp", Planted::File, 60min, false},
      {".morvalisto-123456.tmp.part", Planted::File, 60min, false},
      {".morvalisto-123456.csv", Planted::File, 60min, false},
  };
  // The descriptors stay open across the export so that their locks are held while the clean-up
  // runs.
  std::vector<int> locks;
  for (const PlantedCase& c : cases) {
    switch (c.kind) {
      case Planted::File:
        dir.write(c.name, "2 MiB of customer data");
        break;
      case Planted::LockedFile: {
        dir.write(c.name, "being written");
        // A read-only descriptor is enough to take an flock lock.
        const int fd = ::open((dir / c.name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // LOCK_NB makes the test fail at once instead of blocking if the lock cannot be taken.
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        locks.push_back(fd);
        break;
      }
      case Planted::SecondName:
        dir.write(c.name, "2 MiB of customer data");
        // The second name raises the link count to 2. That link count is the only thing separating
        // this entry from the removed 60-minute case.
        fs::create_hard_link(dir / c.name, dir / "kept-copy.csv");
        break;
      case Planted::Link:
        fs::create_symlink(elsewhere / "target", dir / c.name);
        break;
      case Planted::Folder:
        fs::create_directory(dir / c.name);
        break;
    }
    // The age is set after every kind is created, so each case differs from the removed ones only
    // in its kind or its name.
    testsupport::set_age(dir / c.name, c.age);
  }
  fakes::Answer a = call("export_orders_csv", options("2025-03-01", "2025-03-31", true, false));
  // Closed only after the call has answered, so the export ran while the lock was held.
  for (const int fd : locks) ::close(fd);
  ASSERT_TRUE(a.ok) << a.json;
  for (const PlantedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // symlink_status checks the entry itself, so a link counts as present whatever its target is.
    EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.name)), !c.removed);
  }
  EXPECT_EQ(elsewhere.read("target"), "keep me");
  // The hard-linked copy outside the naming pattern keeps the data.
  EXPECT_EQ(dir.read("kept-copy.csv"), "2 MiB of customer data");
  EXPECT_TRUE(dir.exists("morvalisto-completed-2025-03-01_2025-03-31.csv"));
}

// A label for the trace, paired with one write step.
struct StepCase {
  const char* name;
  files::testing::WriteStep step;
};

// The fault hook fires at each write step and returns 0, so nothing fails. At each step it records
// the mode of the single temporary file. With umask 022 the temporary must be 0600 at Write, Sync
// and Rename, and only the final file gets 0644.
TEST_F(HistoryCommands, TheTemporaryFileIsTheUsersAloneUntilItTakesItsName) {
  set_language("en");
  serve(kHistory);
  const UmaskGuard umask(022);
  std::map<files::testing::WriteStep, std::vector<mode_t>> modes;
  std::size_t left_by_a_second_clean_up = 0;
  files::testing::set_write_fault([&](files::testing::WriteStep s) {
    const auto temporaries = export_temporaries(dir.path());
    // Steps where no temporary exists yet, or where it has already been renamed, are skipped.
    if (temporaries.size() != 1) return 0;
    modes[s].push_back(mode_of(temporaries[0]));
    if (s == files::testing::WriteStep::Write) {
      // Another export's clean-up meanwhile leaves this one's file alone.
      commands::remove_stale_export_temporaries(dir.path());
      left_by_a_second_clean_up += export_temporaries(dir.path()).size();
    }
    return 0;
  });
  fakes::Answer a = call("export_orders_csv", options());
  files::testing::set_write_fault({});
  ASSERT_TRUE(a.ok) << a.json;
  // The flush is the longest step and a kill may end the export in it.
  const std::vector<StepCase> steps = {
      {"while written", files::testing::WriteStep::Write},
      {"before the flush", files::testing::WriteStep::Sync},
      {"before the rename", files::testing::WriteStep::Rename},
  };
  for (const StepCase& c : steps) {
    SCOPED_TRACE(c.name);
    // Two entries per step, one for each of the two exported files.
    EXPECT_EQ(modes[c.step], (std::vector<mode_t>{0600, 0600}));
  }
  // One file survives each of the two mid-write clean-ups, giving 2.
  EXPECT_EQ(left_by_a_second_clean_up, 2u);
  // 0666 & ~022 = 0644 once the file has its final name.
  EXPECT_EQ(mode_of(dir / "morvalisto-completed-2025-03-01_2025-03-31.csv"), 0644u);
  EXPECT_EQ(mode_of(dir / "morvalisto-open-2025-03-01_2025-03-31.csv"), 0644u);
  EXPECT_TRUE(export_temporaries(dir.path()).empty());
}

// Runs the export's clean-up over `dir` in another process, as a second
// desktop session of the same user exporting into the same folder does, and
// waits for it to end: its wait status, or -1 when it did not run.
int clean_up_in_another_process(const fs::path& dir) {
  // BRV_REMOVE_EXPORT_TEMPORARIES gives the path of the program that is spawned.
  std::string program = BRV_REMOVE_EXPORT_TEMPORARIES;
  std::string folder = dir.string();
  // posix_spawn takes non-const char pointers, so the strings are kept in locals that outlive the
  // call.
  char* argv[] = {program.data(), folder.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn reports failure through its return value, not errno.
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  // Waiting is retried when a signal interrupts it. Any other error reports -1.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // The raw wait status. 0 means the program exited normally with code 0.
  return status;
}

// At the Lock step the temporary exists but is not yet locked. A clean-up in another process must
// still keep it, because the file is only moments old.
TEST_F(HistoryCommands, ACleanUpInAnotherProcessLeavesATemporaryFileNotYetLocked) {
  set_language("en");
  serve(kHistory);
  std::vector<int> statuses;
  std::size_t kept = 0;
  files::testing::set_write_fault([&](files::testing::WriteStep s) {
    if (s != files::testing::WriteStep::Lock) return 0;
    statuses.push_back(clean_up_in_another_process(dir.path()));
    kept += export_temporaries(dir.path()).size();
    return 0;
  });
  fakes::Answer a = call("export_orders_csv", options());
  files::testing::set_write_fault({});
  ASSERT_TRUE(a.ok) << a.json;
  // One clean-up per exported file, each ending with status 0.
  EXPECT_EQ(statuses, (std::vector<int>{0, 0}));
  // The temporary was found after each of the two clean-ups.
  EXPECT_EQ(kept, 2u);
  EXPECT_EQ(dir.read("morvalisto-completed-2025-03-01_2025-03-31.csv"),
            std::string("\xEF\xBB\xBF") + kHeaderEn + kCompletedRows);
  EXPECT_EQ(dir.read("morvalisto-open-2025-03-01_2025-03-31.csv"), std::string("\xEF\xBB\xBF") + kHeaderEn + kOpenRows);
  // Only the two final files remain: both temporaries took their names.
  EXPECT_EQ(dir.entry_count(), 2u);
}

// The step to fail, the errno returned there, and the JSON text of the expected rejection.
struct WriteFaultCase {
  const char* name;
  files::testing::WriteStep step;
  int err;
  std::string answer;
};

// Earlier files are made first. Then, for each step, a failure with its errno must reject the
// export with "Write failed: " plus the system's text for that errno, leave both files as they
// were, and leave no temporary file.
TEST_F(HistoryCommands, AFailedWriteKeepsTheEarlierFileWholeAndStopsTheExport) {
  set_language("en");
  serve(kHistory);
  ASSERT_TRUE(call("export_orders_csv", options()).ok);
  const std::string completed = "morvalisto-completed-2025-03-01_2025-03-31.csv";
  const std::string open = "morvalisto-open-2025-03-01_2025-03-31.csv";
  const std::string earlier_completed = dir.read(completed);
  const std::string earlier_open = dir.read(open);

  // A different history, so that an export that went through would change the files' content.
  serve(R"([{"id":9,"status":"completed","created_at":"2025-03-09"},{"id":10,"created_at":"2025-03-09"}])");
  const std::vector<WriteFaultCase> cases = {
      {"create", files::testing::WriteStep::Create, EACCES, "\"Write failed: Permission denied\""},
      {"lock", files::testing::WriteStep::Lock, ENOLCK, "\"Write failed: No locks available\""},
      {"write", files::testing::WriteStep::Write, ENOSPC, "\"Write failed: No space left on device\""},
      {"sync", files::testing::WriteStep::Sync, EIO, "\"Write failed: Input/output error\""},
      {"rename", files::testing::WriteStep::Rename, EXDEV, "\"Write failed: Invalid cross-device link\""},
  };
  for (const WriteFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The hook returns the errno only at the chosen step and 0 elsewhere.
    files::testing::set_write_fault([&](files::testing::WriteStep s) { return s == c.step ? c.err : 0; });
    fakes::Answer a = call("export_orders_csv", options());
    // Cleared right after the call so the fault cannot reach the next case or test.
    files::testing::set_write_fault({});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, c.answer);
    EXPECT_EQ(dir.read(completed), earlier_completed);
    EXPECT_EQ(dir.read(open), earlier_open);  // not attempted after the first failure
    // Still two entries: no temporary file is left by the failed write.
    EXPECT_EQ(dir.entry_count(), 2u);
  }
}

// The reply holds a valid two-byte letter and a lone 0xFF byte. The file must be valid UTF-8, with
// the stray byte replaced by the UTF-8 replacement character and the rest kept.
TEST_F(HistoryCommands, FileTextIsValidUtf8WhateverTheServerSent) {
  set_language("pl");
  market.set_reply("GET",
                   kHistoryPath,
                   fake::Reply::make(200,
                                     {{"Content-Type", "application/json"}},
                                     "[{\"id\":1,\"status\":\"x\",\"description\":\"z\xC5\x82y \xFF bajt\","
                                     "\"created_at\":\"2025-03-02\"}]"));
  ASSERT_TRUE(call("export_orders_csv", options("2025-03-01", "2025-03-31", false, true)).ok);
  const std::string text = dir.read("morvalisto-niezrealizowane-2025-03-01_2025-03-31.csv");
  EXPECT_TRUE(json::is_valid_utf8(text));
  // Status "x" is not completed, so the row goes to the Polish open file.
  EXPECT_EQ(text, std::string("\xEF\xBB\xBF") + kHeaderPl + "1,x,,zły \xEF\xBF\xBD bajt,,,,2025-03-02,,\n");
}

// The argument text and the expected refusal in each language.
struct RefusalCase {
  const char* name;
  std::string args;
  std::string pl;
  std::string en;
};

// Every bad option is refused in the active language before any request is made. Date messages are
// the same in both languages and quote the input exactly as sent, blanks included. 2025-02-30 is
// refused as a day that does not exist. "2025-3" lacks a day, unlike the accepted "2025-3-1".
TEST_F(HistoryCommands, ExportRefusesBadOptionsBeforeAskingTheMarketplace) {
  serve(kHistory);
  dir.write("a-file", "x");
  const std::string nowhere = (dir / "missing").string();
  const std::vector<RefusalCase> cases = {
      {"no status",
       options("2025-03-01", "2025-03-31", false, false),
       "Zaznacz co najmniej jeden status: zrealizowane lub niezrealizowane.",
       "Select at least one status: completed or open."},
      {"start not a date", options(" 2025-02-30 "), "Invalid date:  2025-02-30 ", "Invalid date:  2025-02-30 "},
      {"start in another form", options("01.03.2025"), "Invalid date: 01.03.2025", "Invalid date: 01.03.2025"},
      {"end not a date", options("2025-03-01", "2025-3"), "Invalid date: 2025-3", "Invalid date: 2025-3"},
      {"short year", options("25-03-01"), "Invalid date: 25-03-01", "Invalid date: 25-03-01"},
      {"end before start",
       options("2025-03-02", "2025-03-01"),
       "Data końcowa musi być późniejsza lub równa dacie początkowej.",
       "End date must be on or after start date."},
      {"folder missing",
       options("2025-03-01", "2025-03-31", true, true, nowhere),
       "Wybrana ścieżka nie jest folderem.",
       "Selected path is not a directory."},
      {"a file, not a folder",
       options("2025-03-01", "2025-03-31", true, true, (dir / "a-file").string()),
       "Wybrana ścieżka nie jest folderem.",
       "Selected path is not a directory."},
      {"empty folder text",
       options("2025-03-01", "2025-03-31", true, true, ""),
       "Wybrana ścieżka nie jest folderem.",
       "Selected path is not a directory."},
  };
  for (const RefusalCase& c : cases) {
    for (const i18n::Lang lang : {i18n::Lang::Pl, i18n::Lang::En}) {
      SCOPED_TRACE(std::string(c.name) + (lang == i18n::Lang::En ? " (en)" : " (pl)"));
      i18n::set_lang(lang);
      fakes::Answer a = call("export_orders_csv", c.args);
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.json, Json(lang == i18n::Lang::En ? c.en : c.pl).dump());
    }
  }
  // No refusal reached the marketplace.
  EXPECT_EQ(market.count("GET", kHistoryPath), 0u);
  // A missing folder is refused, not created.
  EXPECT_FALSE(fs::exists(nowhere));
  // Only the planted file remains.
  EXPECT_EQ(dir.entry_count(), 1u);
}

// The options can also be given as a five-element array in field order. A four-element array and a
// string where a boolean belongs are refused with the reader's description.
TEST_F(HistoryCommands, ExportOptionsTakeTheArrayFormOfExactlyFiveElements) {
  serve(kHistory);
  const std::string d = Json(dir.path().string()).dump();
  fakes::Answer five = call("export_orders_csv", "{\"options\":[" + d + ",\"2025-03-01\",\"2025-03-31\",true,false]}");
  EXPECT_TRUE(five.ok) << five.json;
  fakes::Answer four = call("export_orders_csv", "{\"options\":[" + d + ",\"2025-03-01\",\"2025-03-31\",true]}");
  EXPECT_FALSE(four.ok);
  EXPECT_EQ(four.json,
            "\"invalid args `options` for command `export_orders_csv`: invalid length 4, expected struct "
            "ExportOrdersCsvOptions with 5 elements\"");
  fakes::Answer wrong = call("export_orders_csv",
                             "{\"options\":{\"directory\":" + d +
                                 ",\"date_from\":\"2025-03-01\",\"date_to\":\"2025-03-31\","
                                 "\"include_completed\":\"yes\",\"include_open\":false}}");
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.json,
            "\"invalid args `options` for command `export_orders_csv`: invalid type: string \\\"yes\\\", expected a "
            "boolean\"");
}

struct OptionsCase {
  std::string name;      // the argument text
  const char* expected;  // "ok" or the reader's description
};

// Reading the options alone accepts empty dates and extra keys, so date checks happen later in the
// command. A missing field, a null directory or a short array are refused.
TEST(ExportOrdersCsvOptions, ReadAsTheCommandReadsItsArgument) {
  const std::vector<OptionsCase> cases = {
      {R"({"directory":"/tmp","date_from":"","date_to":"","include_completed":true,"include_open":false})", "ok"},
      {R"({"directory":"/tmp","date_from":"a","date_to":"b","include_completed":true,"include_open":true,"x":1})",
       "ok"},
      {R"({"directory":"/tmp","date_from":"","date_to":"","include_completed":true})", "missing field `include_open`"},
      {R"({"directory":null,"date_from":"","date_to":"","include_completed":true,"include_open":true})",
       "invalid type: null, expected a string"},
      {R"(["/tmp","","",false,true])", "ok"},
      {R"(["/tmp","","",false])", "invalid length 4, expected struct ExportOrdersCsvOptions with 5 elements"},
  };
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ::json::read<commands::ExportOrdersCsvOptions>(c.name, {.positions = false});
    EXPECT_EQ(r.ok() ? std::string("ok") : r.error().describe(), c.expected);
  }
  // The array form maps in order: directory, date_from, date_to, include_completed, include_open.
  auto o = ::json::read<commands::ExportOrdersCsvOptions>(R"(["/d","2025-03-01","2025-03-31",false,true])");
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o.value().directory, "/d");
  EXPECT_EQ(o.value().date_from, "2025-03-01");
  EXPECT_EQ(o.value().date_to, "2025-03-31");
  EXPECT_FALSE(o.value().include_completed);
  EXPECT_TRUE(o.value().include_open);
}

// The fake reply, and the error whose JSON the command must answer with.
struct HistoryFailureCase {
  const char* name;
  fake::Reply reply;
  AppError error;  // its user text follows the language at the time of the answer
};

// Both commands share the history reading. A JSON object or a JSON string is a format error.
// Truncated JSON gives the reader's description. A 500 reply becomes the error built from its
// status and body.
TEST_F(HistoryCommands, BothCommandsFailOnAHistoryThatIsNotAList) {
  const std::string broken = "[{\"id\":1},";
  const std::vector<HistoryFailureCase> cases = {
      {"object", fake::Reply::json(200, R"({"items":[]})"), commands::history_format_error()},
      {"text", fake::Reply::json(200, R"("[]")"), commands::history_format_error()},
      // The same description as a reading of the whole reply gives.
      {"not JSON",
       fake::Reply::json(200, broken),
       AppError::from_json_error(::json::read<Json>(broken).error().describe())},
      {"server error",
       fake::Reply::json(500, R"({"error":"Awaria"})"),
       AppError::from_api(500, R"({"error":"Awaria"})")},
  };
  for (const char* command : {"orders_history", "export_orders_csv"}) {
    for (const HistoryFailureCase& c : cases) {
      for (const i18n::Lang lang : {i18n::Lang::Pl, i18n::Lang::En}) {
        SCOPED_TRACE(std::string(command) + ": " + c.name + (lang == i18n::Lang::En ? " (en)" : " (pl)"));
        i18n::set_lang(lang);
        // The reply is scripted again for each call, so every call gets the failing one.
        market.script("GET", kHistoryPath, {c.reply});
        fakes::Answer a = call(command, options());
        EXPECT_FALSE(a.ok);
        // The format error's text is compared literally in both languages, not only through its
        // JSON.
        if (std::string_view(c.name) == "object" || std::string_view(c.name) == "text") {
          EXPECT_EQ(a.json,
                    lang == i18n::Lang::En ? "\"Unexpected order history format.\""
                                           : "\"Nieoczekiwany format historii zamówień.\"");
        } else {
          EXPECT_EQ(a.json, c.error.to_json());
        }
      }
    }
  }
  // No failed export left a file.
  EXPECT_EQ(dir.entry_count(), 0u);
}

// The history reply is allowed past the 64 MiB general limit. The padding is 64 MiB + 1024 spaces
// around a single element.
TEST_F(HistoryCommands, HistoryLongerThanAnyOtherReplyIsRead) {
  // Past the 64 MiB every other reply is held to (white space keeps the
  // element count, and so the test, small).
  const std::string history = R"([{"id":42,"emergency_status":"completed","created_at":"2025-03-01"})" +
                              std::string((std::size_t{64} << 20) + 1024, ' ') + "]";
  serve(history);
  // The page list and the export both read the same long reply.
  const Json list = reply_of("orders_history");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], 42);
  const Json exported = reply_of("export_orders_csv", options());
  EXPECT_EQ(exported["completed_count"], 1);
  EXPECT_EQ(exported["open_count"], 0);
}

// Each raw reply announces a Content-Length 1 byte over its limit and sends only "[". The history
// limit is 256 MiB (268435456 bytes), and other replies are held to 64 MiB.
TEST_F(HistoryCommands, RepliesOverTheirLimitGetTheirOwnTextNotANetworkOne) {
  // The length alone is enough to refuse them: nothing more is sent.
  const auto announcing = [](std::size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\n[";
  };
  struct Case {
    const char* name;
    const char* command;
    const char* path;
    std::size_t length;
  } cases[] = {
      {"history list over 256 MiB", "orders_history", kHistoryPath, (std::size_t{256} << 20) + 1},
      {"history export over 256 MiB", "export_orders_csv", kHistoryPath, (std::size_t{256} << 20) + 1},
      {"any other reply over 64 MiB", "provider_addresses", "/api/v1/provider/addresses", (std::size_t{64} << 20) + 1},
  };
  for (const Case& c : cases) {
    for (const i18n::Lang lang : {i18n::Lang::Pl, i18n::Lang::En}) {
      SCOPED_TRACE(std::string(c.name) + (lang == i18n::Lang::En ? " (en)" : " (pl)"));
      i18n::set_lang(lang);
      fake::Reply reply;
      // The raw text replaces the fake's normal response, so the announced length is never backed
      // by a body.
      reply.raw = announcing(c.length);
      market.script("GET", c.path, {reply});
      // Only the export takes options. The other two commands take an empty object.
      const std::string args = std::string_view(c.command) == "export_orders_csv" ? options() : "{}";
      fakes::Answer a = call(c.command, args);
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(
          a.json,
          lang == i18n::Lang::En ? "\"The server's reply is too large.\"" : "\"Odpowiedź serwera jest zbyt duża.\"");
    }
  }
  // The refused export wrote nothing.
  EXPECT_EQ(dir.entry_count(), 0u);
}

// Page records keep only elements whose id is a JSON integer. The string "43", 44.0, a missing id,
// "x" and null are dropped, and -1 wraps to 18446744073709551615. Of the two "id" keys, the later
// value 9 wins.
TEST_F(HistoryCommands, HistoryElementsBecomeThePageRecords) {
  serve(R"([
    {"id":42},
    {"id":"43"}, {"id":44.0}, {"description":"no id"}, "x", null,
    {"id":-1,"emergency_type":null,"type":"t","status":"s","user":{"first_name":"Jan"},
     "assigned_driver":{"kind":"email","label":"  Marek  ","link_active":false},"latitude":52,"longitude":"21"},
    {"id":7,"user":{"first_name":"","last_name":" "},"assigned_driver":{"kind":"email","label":"   "}},
    {"id":8,"user":{"first_name":" Anna ","last_name":"Nowak"},"assigned_driver":{"kind":"Email","link_active":false},
     "created_at":"2025-01-01T00:00:00Z","updated_at":5,"description":"","emergency_status":"done","status":"x",
     "id":9}
  ])");
  fakes::Answer a = call("orders_history");
  ASSERT_TRUE(a.ok) << a.json;
  // Expected mapping: "status" stands in only when "emergency_status" is absent, "type" does not
  // fill emergency_type, a numeric latitude becomes a float, and a string longitude becomes 0.0.
  // Names are first and last joined by a space and trimmed only at the ends, so " A " plus "B"
  // gives "A  B", and all-blank gives null. A driver label is trimmed, and blank becomes null.
  // Inactive is true only for kind "email" with link_active false; "Email" stays false. A numeric
  // updated_at becomes null.
  EXPECT_EQ(a.json,
            "[{\"id\":42,\"emergency_type\":null,\"emergency_status\":null,\"description\":null,\"latitude\":0.0,"
            "\"longitude\":0.0,\"created_at\":null,\"updated_at\":null,\"customer_city\":null,\"customer_name\":null,"
            "\"assigned_driver_label\":null,\"assigned_driver_inactive\":false},"
            "{\"id\":18446744073709551615,\"emergency_type\":null,\"emergency_status\":\"s\",\"description\":null,"
            "\"latitude\":52.0,\"longitude\":0.0,\"created_at\":null,\"updated_at\":null,\"customer_city\":null,"
            "\"customer_name\":\"Jan\",\"assigned_driver_label\":\"Marek\",\"assigned_driver_inactive\":true},"
            "{\"id\":7,\"emergency_type\":null,\"emergency_status\":null,\"description\":null,\"latitude\":0.0,"
            "\"longitude\":0.0,\"created_at\":null,\"updated_at\":null,\"customer_city\":null,\"customer_name\":null,"
            "\"assigned_driver_label\":null,\"assigned_driver_inactive\":false},"
            "{\"id\":9,\"emergency_type\":null,\"emergency_status\":\"done\",\"description\":\"\",\"latitude\":0.0,"
            "\"longitude\":0.0,\"created_at\":\"2025-01-01T00:00:00Z\",\"updated_at\":null,\"customer_city\":null,"
            "\"customer_name\":\"Anna  Nowak\",\"assigned_driver_label\":null,\"assigned_driver_inactive\":false}]");
  const auto sent = market.requests_to("GET", kHistoryPath);
  ASSERT_EQ(sent.size(), 1u);
  // The request target is the bare path, with no query string.
  EXPECT_EQ(sent[0].target, kHistoryPath);
}

// The fixture's default history comes back unsorted: 1207 stays before 1105.
TEST_F(HistoryCommands, HistoryOfTheFixtureKeepsTheServersOrder) {
  const Json reply = reply_of("orders_history");
  ASSERT_EQ(reply.size(), 6u);
  std::vector<std::uint64_t> ids;
  for (const auto& o : reply) ids.push_back(o["id"].get<std::uint64_t>());
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1101, 1102, 1103, 1104, 1207, 1105}));
  EXPECT_EQ(reply[0]["customer_name"], "Zofia Król");
  EXPECT_EQ(reply[0]["assigned_driver_inactive"], true);
  EXPECT_EQ(reply[2]["customer_name"], "Alicja");
  EXPECT_EQ(reply[5]["assigned_driver_inactive"], false);
}

}  // namespace
