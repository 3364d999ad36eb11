// Project archives: building, writing, unpacking and checking them, with libzip.
#include "project_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "file_write.h"
#include "message_text.h"
#include "pattern_file.h"
#include "safe_files.h"

namespace project {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) { throw ProjectError(what); }

std::string system_error_text() { return std::strerror(errno); }

std::string read_whole_file(const fs::path& file) {
  files::ReadFailure failure;
  auto bytes = files::read_whole_file(file, &failure);
  if (!bytes) fail((failure.at_open ? "cannot open " : "cannot read ") + file.string());
  return std::move(*bytes);
}

std::time_t modification_time(const fs::path& file) {
  std::error_code ec;
  const auto t = fs::last_write_time(file, ec);
  if (ec) return std::time(nullptr);
  return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(t));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Closes and removes a partly written file unless released.
class NewFile {
 public:
  NewFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  ~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  bool close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r == 0;
  }
  void keep() { kept_ = true; }

 private:
  int fd_;
  fs::path path_;
  bool kept_ = false;
};

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Removes a folder and all it holds, links as links, unless released.
class FolderGuard {
 public:
  explicit FolderGuard(fs::path p) : path_(std::move(p)) {}
  ~FolderGuard() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  void release() { path_.clear(); }

 private:
  fs::path path_;
};

fs::path make_fresh_folder(const fs::path& parent) {
  std::string pattern = (parent / ".tmpproj-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    fail("cannot create a folder in " + parent.string() + ": " + system_error_text());
  return pattern;
}

}  // namespace

bool is_plain_entry_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '/' || ch == '\\' || ch == ':' || c < ' ' || c == 0x7F) return false;
  }
  return true;
}

std::string build_archive(const std::vector<ArchiveEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!memory) fail(std::string("cannot build the archive: ") + zip_error_strerror(&error));
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  if (!archive) {
    const std::string what = zip_error_strerror(&error);
    zip_source_free(memory);
    zip_error_fini(&error);
    fail("cannot build the archive: " + what);
  }
  zip_error_fini(&error);
  // The memory source outlives the archive, so the bytes can be read once it is closed.
  zip_source_keep(memory);
  auto give_up = [&](const std::string& what) {
    zip_discard(archive);
    zip_source_free(memory);
    fail(what);
  };
  for (const ArchiveEntry& e : entries) {
    zip_source_t* data = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
    if (!data) give_up("cannot add " + e.name + ": " + zip_strerror(archive));
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), data, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      zip_source_free(data);
      give_up("cannot add " + e.name + ": " + zip_strerror(archive));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) < 0 ||
        zip_file_set_mtime(archive, i, e.mtime, 0) < 0)
      give_up("cannot add " + e.name + ": " + zip_strerror(archive));
  }
  if (zip_close(archive) < 0)
    give_up(std::string("cannot build the archive: ") + zip_strerror(archive));

  std::string bytes;
  bool ok = zip_source_open(memory) == 0;
  if (ok) {
    ok = zip_source_seek(memory, 0, SEEK_END) == 0;
    const zip_int64_t size = ok ? zip_source_tell(memory) : -1;
    ok = ok && size >= 0 && zip_source_seek(memory, 0, SEEK_SET) == 0;
    if (ok) {
      bytes.resize(static_cast<std::size_t>(size));
      ok = zip_source_read(memory, bytes.data(), static_cast<zip_uint64_t>(size)) == size;
    }
    zip_source_close(memory);
  }
  zip_source_free(memory);
  if (!ok) fail("cannot read the built archive back");
  return bytes;
}

std::vector<ArchiveEntry> project_entries(const MainState& s, const std::string& exp_filename,
                                          const fs::path& raw_data) {
  std::vector<ArchiveEntry> entries;
  std::ostringstream summary;
  write_summary(summary, exp_filename, s);
  entries.push_back({kSummaryEntry, summary.str(), std::time(nullptr)});

  const fs::path save_dir(s.SAVE_DIRECTORY);
  for (const fits::FitSlot& slot : s.FIT_MATRIX) {
    if (slot.is_empty()) continue;
    if (!is_plain_entry_name(slot.history_name))
      fail("\"" + slot.history_name + "\" is not a file name in the save directory");
    const fs::path tra = save_dir / slot.history_name;
    entries.push_back({slot.history_name, read_whole_file(tra), modification_time(tra)});
    const fs::path dat = fs::path(tra).replace_extension(".dat");
    std::error_code ec;
    if (fs::is_regular_file(dat, ec))
      entries.push_back({dat.filename().string(), read_whole_file(dat), modification_time(dat)});
  }

  if (!is_plain_entry_name(exp_filename))
    fail("\"" + exp_filename + "\" is not a plain file name");
  entries.push_back({exp_filename, read_whole_file(raw_data), modification_time(raw_data)});
  return entries;
}

void write_file_replacing(const fs::path& target, std::string_view bytes) {
  try {
    safefiles::replace_with(safefiles::write_temporary(target, bytes), target);
  } catch (const safefiles::FileError& e) {
    fail(e.what());
  }
}

namespace {

std::unique_ptr<zip_t, ZipCloser> open_archive(const fs::path& archive) {
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> za(
      zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!za) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string what = zip_error_strerror(&error);
    zip_error_fini(&error);
    fail(archive.string() + " is not a readable ZIP archive: " + what);
  }
  return za;
}

std::string megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

// Unpacks the entries of `za` that `wanted` names (every entry when it is null) into
// `folder`. Every entry's name is checked, wanted or not; the sizes the wanted entries
// declare are checked against the limits and the free space before a byte is written,
// and the bytes unpacked are counted against what each entry declares, since an archive
// may lie about its sizes.
std::vector<std::string> unpack_entries(zip_t* za, const fs::path& folder,
                                        std::uint64_t max_entry_size,
                                        const std::set<std::string>* wanted) {
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0) fail(std::string("cannot read the archive: ") + zip_strerror(za));
  if (static_cast<std::uint64_t>(count) > kMaxEntries)
    fail("the archive holds " + std::to_string(count) + " files; a project has at most " +
         std::to_string(kMaxEntries));
  struct Chosen {
    zip_uint64_t index;
    std::string name;
    std::uint64_t size;
  };
  std::vector<Chosen> chosen;
  std::set<std::string> seen;
  std::uint64_t declared_total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) < 0 || !(st.valid & ZIP_STAT_NAME))
      fail("cannot read entry " + std::to_string(i) + ": " + zip_strerror(za));
    const std::string name = st.name;
    if (!is_plain_entry_name(name))
      fail("entry \"" + msgtext::excerpt(name) + "\" is not a plain file name");
    if (!seen.insert(name).second) fail("entry \"" + msgtext::excerpt(name) + "\" appears twice");
    if (wanted && !wanted->count(name)) continue;
    if (!(st.valid & ZIP_STAT_SIZE))
      fail("entry \"" + msgtext::excerpt(name) + "\" does not state its size");
    if (st.size > max_entry_size) fail("entry \"" + msgtext::excerpt(name) + "\" is too large");
    declared_total += st.size;  // each below 1 GiB: the sum of 64 cannot overflow
    chosen.push_back({index, name, st.size});
  }
  if (declared_total > kMaxTotalSize)
    fail("the archive's files would take " + megabytes(declared_total) +
         ", more than a project may hold (" + megabytes(kMaxTotalSize) + ")");
  std::error_code ec;
  const fs::space_info space = fs::space(folder, ec);
  if (!ec && space.available < declared_total + kFreeSpaceMargin)
    fail("not enough free space in " + folder.string() + " to open the project: it needs " +
         megabytes(declared_total + kFreeSpaceMargin) + ", " + megabytes(space.available) +
         " are free");

  std::vector<std::string> names;
  std::string buffer(1 << 16, '\0');
  for (const Chosen& c : chosen) {
    const std::string quoted = "\"" + msgtext::excerpt(c.name) + "\"";
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(za, c.index, 0));
    if (!in) fail("cannot open entry " + quoted + ": " + zip_strerror(za));
    const fs::path out_path = folder / c.name;
    const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0644);
    if (fd < 0) fail("cannot create " + out_path.string() + ": " + system_error_text());
    NewFile out(fd, out_path);
    std::uint64_t total = 0;
    for (;;) {
      const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
      if (n < 0) fail("entry " + quoted + " is damaged: " + zip_file_strerror(in.get()));
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      if (total > c.size) fail("entry " + quoted + " holds more than it declares");
      if (!write_all(fd, std::string_view(buffer.data(), static_cast<std::size_t>(n))))
        fail("cannot write " + out_path.string() + ": " + system_error_text());
    }
    if (!out.close()) fail("cannot write " + out_path.string() + ": " + system_error_text());
    out.keep();
    names.push_back(c.name);
  }
  return names;
}

}  // namespace

std::vector<std::string> unpack_archive(const fs::path& archive, const fs::path& folder,
                                        std::uint64_t max_entry_size,
                                        const std::set<std::string>* wanted) {
  const auto za = open_archive(archive);
  return unpack_entries(za.get(), folder, max_entry_size, wanted);
}

void empty_work_folder(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(folder, ec);
  if (fs::is_symlink(status) || (fs::exists(status) && !fs::is_directory(status))) {
    if (!fs::remove(folder, ec) || ec)
      fail("cannot remove " + folder.string() + ": " + ec.message());
  }
  if (!fs::is_directory(fs::symlink_status(folder, ec))) {
    fs::create_directory(folder, ec);
    if (ec) fail("cannot create " + folder.string() + ": " + ec.message());
    return;
  }
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code remove_error;
    // remove_all removes a link itself, never what it points to.
    fs::remove_all(it->path(), remove_error);
    if (remove_error) fail("cannot remove " + it->path().string() + ": " + remove_error.message());
  }
  if (ec) fail("cannot list " + folder.string() + ": " + ec.message());
}

OpenedProject::OpenedProject(const fs::path& archive, const fs::path& work_dir,
                             std::uint64_t max_entry_size)
    : unpacked_(make_fresh_folder(work_dir)) {
  FolderGuard guard(unpacked_);
  const auto za = open_archive(archive);
  // The summary first: only what it names is unpacked after it, so an archive cannot fill
  // the disk with entries the project never uses.
  const std::set<std::string> summary_only{kSummaryEntry};
  unpack_entries(za.get(), unpacked_, std::min(max_entry_size, kMaxSummarySize), &summary_only);
  {
    std::ifstream in(unpacked_ / kSummaryEntry, std::ios::binary);
    if (!in) fail("the archive holds no summary");
    try {
      summary_ = read_summary(in);
    } catch (const SummaryError& e) {
      fail(e.what());
    }
  }

  if (!summary_.exp_filename) fail("the summary names no measured pattern");
  exp_filename_ = *summary_.exp_filename;
  if (!is_plain_entry_name(exp_filename_) || exp_filename_ == kSummaryEntry)
    fail("\"" + msgtext::excerpt(exp_filename_) + "\" is not a plain file name");
  std::set<std::string> named{exp_filename_};
  if (summary_.fit_slots) {
    for (const fits::FitSlot& slot : *summary_.fit_slots) {
      if (slot.is_empty() || !is_plain_entry_name(slot.history_name) ||
          slot.history_name == kSummaryEntry)
        continue;
      named.insert(slot.history_name);
      // The fit's structure model, which commit() looks for beside its pattern.
      named.insert(fs::path(slot.history_name).replace_extension(".dat").string());
    }
  }
  named.erase(kSummaryEntry);
  unpack_entries(za.get(), unpacked_, max_entry_size, &named);
  {
    const auto format = patterns::format_of(exp_filename_);
    if (format == patterns::Format::Unsupported)
      fail("the measured pattern " + exp_filename_ + " is not a txt, xy or uxd file");
    std::ifstream in(unpacked_ / exp_filename_, std::ios::binary);
    if (!in) fail("the archive holds no " + exp_filename_);
    const patterns::ReadResult read = patterns::read(in, format, exp_data_);
    if (!read.ok)
      fail(exp_filename_ + ":" + std::to_string(read.line) + ": " + read.problem);
  }

  if (summary_.fit_slots) {
    for (const fits::FitSlot& slot : *summary_.fit_slots) {
      if (slot.is_empty()) continue;
      std::error_code ec;
      if (!is_plain_entry_name(slot.history_name) ||
          !fs::is_regular_file(fs::symlink_status(unpacked_ / slot.history_name, ec)))
        fail("the archive holds no fit file \"" + msgtext::excerpt(slot.history_name) + "\"");
    }
  }
  guard.release();
}

OpenedProject::~OpenedProject() {
  std::error_code ec;
  fs::remove_all(unpacked_, ec);
}

fs::path OpenedProject::commit(fits::FitMatrix& fit_slots, const fs::path& save_dir,
                               const fs::path& work_folder) {
  fits::FitMatrix renamed = fit_slots;
  std::vector<fs::path> placed;
  // A history file is placed only under a name nothing holds yet, never replacing one.
  auto place = [&placed](const fs::path& from, const fs::path& to) {
    const fs::path temp = safefiles::copy_to_temporary(from, to);
    if (!safefiles::place_new(temp, to))
      fail("cannot write " + to.string() + ": a file of that name exists");
    placed.push_back(to);
  };
  auto remove_placed = [&placed] {
    for (const fs::path& p : placed) {
      std::error_code ec;
      fs::remove(p, ec);
    }
  };
  try {
    for (fits::FitSlot& slot : renamed) {
      if (slot.is_empty()) continue;
      const fs::path tra = unpacked_ / slot.history_name;
      const fs::path dat = fs::path(tra).replace_extension(".dat");
      const int n = fits::next_free_counter(save_dir, fits::kEngineBase);
      std::error_code ec;
      // The model first: the pattern's name is what marks the counter as used.
      if (fs::is_regular_file(fs::symlink_status(dat, ec)))
        place(dat, save_dir / fits::history_file_name(fits::kEngineBase, n, ".dat"));
      const std::string name = fits::history_file_name(fits::kEngineBase, n, ".tra");
      place(tra, save_dir / name);
      slot.history_name = name;
    }
  } catch (const safefiles::FileError& e) {
    remove_placed();
    fail(e.what());
  } catch (...) {
    remove_placed();
    throw;
  }
  fit_slots = std::move(renamed);

  empty_work_folder(work_folder);
  for (const std::string& name : {std::string(kSummaryEntry), exp_filename_}) {
    std::error_code ec;
    fs::rename(unpacked_ / name, work_folder / name, ec);
    if (ec) fail("cannot move " + name + " into " + work_folder.string() + ": " + ec.message());
  }
  std::error_code ec;
  fs::remove_all(unpacked_, ec);
  return work_folder / exp_filename_;
}

}  // namespace project
