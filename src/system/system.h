// The one seam between the tool and the system it runs on: files, names,
// locks, durability, the console and the signals that stop a run. Nothing
// else in the tool includes a system header. One implementation stands in
// posix/ and one in windows/; the build picks one.
//
// Names are passed as the bytes the command line gave them: UTF-8 on
// Windows, where the seam turns them into the system's wide names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zavorin {

// An open file, closed when it goes out of scope. Call close() where the
// result matters: the destructor cannot report an error.
class File {
 public:
  using Handle = std::intptr_t;  // a descriptor, or a Windows HANDLE
  static constexpr Handle kNone = -1;

  File() = default;
  explicit File(Handle handle) : handle_(handle) {}
  File(File&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  Handle handle() const { return handle_; }
  explicit operator bool() const { return handle_ != kNone; }

  // Closes the file; false when the system reports an error. Releases any
  // lock held through it.
  bool close();

 private:
  Handle handle_ = kNone;
};

enum class Access { read, read_write };

// What a name is, without following a link of that name: `link` for a
// link that leads nowhere too; `invalid` for a name that the system does
// not allow for a file (Windows: one holding : < > " | ? * or a control
// character in its last part); `denied` where a folder on its way may not be
// searched, so that whether it is there cannot be told.
enum class Name { missing, regular, link, other, invalid, denied };

// Opens an existing regular file. Fails, with an empty File, when the name
// does not open, is a folder or any other non-regular file, so that a FIFO
// or a device never blocks or feeds the tool.
File open_regular(const char* path, Access access);

// Opens `path` for reading and writing without following a link of that
// name, creating it where it is missing and `create` is set: with the
// permission bits `mode` (less the umask), and `created` tells that it was
// made by this call. Gives what the name is: `file` is open only where it is
// a regular file; `denied` where the user may not open it.
enum class Opened { missing, regular, link, denied, other };
Opened open_unfollowed(const char* path, bool create, unsigned mode, File& file, bool& created);

Name name_kind(const char* path);

// What `path` leads to, following its links: `missing` where nothing is
// there (a link that leads nowhere among them), `regular` for a regular
// file, `other` for a folder, a device, a FIFO or a socket; `denied` where
// it cannot be told. Nothing is opened for it.
Name target_kind(const char* path);

// What an existing name given for output is, where it is no file that the
// tool makes: the null device (on Windows NUL, in any case), a FIFO,
// another device (a terminal among them) or a socket; `none` for a missing
// name and anything else, a link among them, which is never written
// through.
enum class Special { none, null_device, fifo, device, socket };
Special special_kind(const char* path);

// Opens the null device or the FIFO `path`, as special_kind() found it, to
// write to it straight: never through a link of that name, never creating
// it, and only while the name still holds a file of that kind. A FIFO in a
// folder that every user may write and only the owner of a name may remove
// from opens only where it belongs to the runner or to the folder's owner,
// by the rule follow_links() applies to links there. The open of a FIFO
// waits for a reader, calling `on_wait` once when it has waited a second; a
// signal that stops the run ends the wait, and the run. Fails with an empty
// File, the reason left for last_error_text().
File open_special(const char* path, Special kind, void (*on_wait)(const char*));

// Follows links named by `path` itself (not its folders) to the name of
// the file they lead to, which may not exist yet; `path` where it is no
// link. A link in a folder that every user may write and only the owner of
// a name may remove from (sticky, as /tmp is) is followed only where it
// belongs to the runner or to the folder's owner, as a hardened kernel
// does: false for one that is not, with the reason left for
// last_error_text(). Opening a name applies the same rule.
bool follow_links(const char* path, std::string& target);

// The last part of a name: the file's own name without its folder.
std::string file_name_of(const std::string& path);

// True when `path` names a file (not an empty name, nor a folder's) that
// can be made in the folder it would lie in.
bool folder_writable(const std::string& path);

// Creates a new, empty file beside `path`, named STEM.zavorin-XXXXXX by the
// rules of leftover_names.h, readable and writable by the runner alone,
// for content that will replace `path`. Fails with an empty File and an
// empty `temporary`.
File create_beside(const std::string& path, std::string& temporary);

// A name in the folder of `path` of one of the shapes its leftovers have,
// with the folder as `path` gives it.
struct Leftover {
  std::string name;
  bool moved_aside = false;  // STEM.zavorin-old-XXXXXX
};

// The leftovers of `path` that its folder holds: exactly the names of the
// two shapes, no other. Empty where the folder cannot be read.
std::vector<Leftover> leftovers_of(const std::string& path);

// Whether this build's replace can leave an old file moved aside (the
// Windows fallback): only such a build puts one back.
bool replace_moves_aside();

// Opens the folder `path` lies in, to make a name made there durable with
// sync_all(); an empty File when it cannot be opened.
File open_folder_of(const std::string& path);

// Renames `temporary` over `path` in one step: whoever opens `path` sees
// the old file or the new one, whole. The caller makes the folder durable.
bool rename_over(const std::string& temporary, const std::string& path);

// Whether a file the runner made may take the place of what stands under
// `path` (a regular file or a link, never followed): true where nothing
// stands there. In a folder that every user may write and only the owner
// of a name may remove from (sticky, as /tmp is), only a name that belongs
// to the runner or to the folder's owner, by the rule follow_links()
// applies to links there; false for any other, with the reason left for
// last_error_text(). Windows has no such folder: true.
bool may_replace(const std::string& path);

// Renames `from` to `to` only where `to` does not exist, in one step.
bool rename_if_free(const std::string& from, const std::string& to);

// A new file that will be named `path` once it is written whole, made in
// the folder `path` lies in without any name, which nothing outlives, where
// the system can make one so (Linux, O_TMPFILE); an empty File elsewhere,
// where the caller makes one with create_beside().
File create_unnamed(const std::string& path);

enum class Naming { named, exists, failed };

// Gives a file made by create_unnamed() or create_beside() the name `path`, in one step that
// never replaces a name that exists, a link among them (linkat, link, or
// MoveFileExW without replacing); its temporary name, if any, is removed
// whatever the outcome. `exists` when `path` exists.
Naming give_name(const File& file, const std::string& temporary, const std::string& path);

// Makes the folder `path` lies in durable, so that a name made there
// survives a power cut.
bool sync_folder_of(const std::string& path);

// Removes a name; used on a temporary file that will not be needed.
void remove_name(const std::string& path);

// Takes an advisory lock on the whole file, or gives it back; false on
// error. The lock_ calls wait for a lock that another holds, and call
// `on_wait` once when they have waited a second; a signal that stops the
// run ends the wait. try_lock_exclusive() never waits: false where another
// holds a lock on the file.
bool lock_exclusive(const File& file, void (*on_wait)(const char*) = nullptr, const char* name = "");
bool lock_shared(const File& file, void (*on_wait)(const char*) = nullptr, const char* name = "");
bool try_lock_exclusive(const File& file);
bool unlock(const File& file);

// True when both are the same file, and when `path` leads to `file`.
bool same_file(const File& a, const File& b);
bool names_file(const char* path, const File& file);

// What tells an open file from every other file while it exists: the
// device (on Windows, the volume) it lies on and its number there. Both 0
// where it cannot be told, which matches no file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity identity_of(const File& file);

// The number of names the file has (hard links); 0 when it cannot be told.
std::int64_t link_count(const File& file);

// True when the file belongs to the user who runs the tool.
bool owned_by_runner(const File& file);

// Gives `file` the owner, the group and the permission bits of `model`:
// the owner and the group as far as the user may give them away, the mode
// always. Where the group cannot be kept, the group's bits are cleared, so
// that the file never opens to a group the model did not open to. False
// when the mode cannot be set.
bool copy_owner_and_mode(const File& model, const File& file);

// Gives `file` the permission bits a file made by the runner gets where
// none was before: 0666 less the umask.
bool give_new_mode(const File& file);

// Gives `file` the permission bits of `model` where `made` (the file was
// just made, empty); otherwise takes away every bit that `model` lacks, and
// the group's bits where the two belong to different groups.
bool limit_mode(const File& model, const File& file, bool made);

// The size in bytes, or -1 when it cannot be taken. The position stays.
std::int64_t file_size(const File& file);

// Reads up to `size` bytes at the position: the bytes read, 0 at the end,
// -1 on error. An interrupted read, or one that finds no input ready yet on
// a file that does not wait, waits and goes on.
std::int64_t read_some(const File& file, void* data, std::size_t size);

// Reads exactly `size` bytes at `offset` without moving the position.
// False on a read error or when the file ends first.
bool read_at(const File& file, std::int64_t offset, void* data, std::size_t size);

// Writes all `size` bytes at the position, or at `offset` for write_at,
// retrying short writes. False on the first failed write.
bool write_all(const File& file, const void* data, std::size_t size);
bool write_at(const File& file, std::int64_t offset, const void* data, std::size_t size);

// Moves the position to `offset`, or by `delta` from where it is.
bool seek_to(const File& file, std::int64_t offset);
bool seek_by(const File& file, std::int64_t delta);

// Cuts the file to `size` bytes.
bool cut(const File& file, std::int64_t size);

// Makes the file's data (and, for sync_all, all of its metadata) durable,
// on the disk itself where the system can tell the disk so.
bool sync_data(const File& file);

// Starts sending the `count` bytes at `offset` of a file being written on
// to the disk, where the system can, and returns at once: a sync at the
// end then finds most of the work done while the writer went on.
void send_to_disk(const File& file, std::int64_t offset, std::int64_t count);
bool sync_all(const File& file);

// Moves up to `count` bytes from the position of `from` to the position of
// `to` inside the system, where it can; both positions advance. Gives the
// bytes moved, and stops early, without an error of its own, where it
// cannot, so that a plain loop finishes the run and tells a read failure
// from a write failure. With `drop_source`, the system may forget the
// source's bytes once they are copied: the file they came from is replaced.
std::int64_t copy_in_system(const File& from, const File& to, std::int64_t count, bool drop_source);

// The system's own words for why the call that failed last failed
// (strerror, FormatMessage), read at once; empty where it gave no reason.
std::string last_error_text();

// What the call that failed last tells of the name it was given, read at
// once, as last_error_text() is: `missing` where the name, or a folder on
// its way, does not exist; `denied` where it exists and the runner may not
// open it so, or may not make a file in its folder (a read-only file system
// among them); `not_regular` where it is a folder or another file that is
// no regular file; `other` for any other reason.
enum class Cause { missing, denied, not_regular, other };
Cause last_error_cause();

// The console. start_console() runs first: it makes standard input and
// output binary and their texts UTF-8, keeps console output from ending the
// run as a signal, and holds each closed standard stream open on nothing so
// that no file the tool opens takes its place. False when standard output
// was closed.
bool start_console();

// The command line as UTF-8 words, the program's own name first.
std::vector<std::string> command_line(int argc, char** argv);

// Standard input, where the melody name is read from; it stays open.
const File& standard_input();

// Standard output as a file, for bytes that are not console text (a ROL
// file written to "-"); it stays open.
const File& standard_output();

// Standard error as a file, to ask whether it is a terminal; it stays open.
const File& standard_error();

// True when the file is a terminal (a console), where a user types lines.
bool is_terminal(const File& file);

// How many columns the terminal `file` shows a line in; 0 where it is no
// terminal or does not tell.
unsigned terminal_columns(const File& file);

// Where a write to standard output (write_all, write_at, copy_in_system)
// fails because it is a pipe whose reader has gone, calls `stop` before
// the failure returns; null, the default, calls nothing. The signal such a
// write raises is never taken (start_console).
void on_closed_standard_output(void (*stop)());

// True when the write that failed last, the C library's too, met a pipe
// whose reader has gone.
bool write_met_closed_pipe();

// Ends the process at once with `status`: no stream is flushed and nothing
// that is registered to run at the end runs, but the console is given back
// as it was found.
[[noreturn]] void end_process(int status);


// Keeps the signals a user or a shell sends to stop a run (Ctrl-C and the
// like) waiting while a file is being renamed or named, so that such a stop
// lands before or after that step, never inside it. A hold of any thread
// counts: a stop that meets one waits for its end, a second at the most.
// Threads made while one is held never take those signals themselves.
class HoldSignals {
 public:
  HoldSignals();
  ~HoldSignals();
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;
};

// Adds `temporary`, a temporary file being written, to the files that a
// stop (those signals) removes before it ends the run; stop_removing()
// takes it off again, as the file is named or dropped. Several may stand
// at once, one for each file being written. Called while signals are
// held, so that no stop finds a name half set.
void remove_on_stop(const std::string& temporary);
void stop_removing(const std::string& temporary);

// While one lives, a stop (the signals HoldSignals holds) does not end the
// run at once: it is noted, and stop_noted() turns true, so that a word
// that holds something the stop must not leave behind (a sound device
// playing) can let go of it first and then end the run by end_by_stop(). A
// second stop ends the run at once, as the first would have. One lives on
// the thread that takes the signals, and only one at a time.
class NoteStops {
 public:
  NoteStops();
  ~NoteStops();
  NoteStops(const NoteStops&) = delete;
  NoteStops& operator=(const NoteStops&) = delete;
};

// True once a stop came while a NoteStops lives.
bool stop_noted();

// Ends the run as the stop that was noted would have ended it: the files
// remove_on_stop() named are removed, and the process ends by that signal
// (its status 128 + the signal's number in a shell: 130 for SIGINT, 143 for
// SIGTERM); on Windows as Ctrl-C ends it.
[[noreturn]] void end_by_stop();

// A shared library loaded while the run goes, for the word that needs it
// alone, so that no other run pays for loading it. Stays loaded to the end
// of the process.
class SharedLibrary {
 public:
  // Loads `name` by the system's own search for libraries (on Windows, of
  // the tool's own folder and the system's alone, never the working
  // folder): false, with the system's words for why in `why`, where it
  // does not load.
  bool load(const char* name, std::string& why);

  // The address of `symbol` in it; null where it has none.
  void* find(const char* symbol) const;

 private:
  void* handle_ = nullptr;
};

// The number of processors this run may use (its affinity mask, where the
// system has one), at least 1.
unsigned usable_processors();

// How many files this run may hold open at once (its descriptor limit), at
// least 1; a large number where the system sets none. Where `wanted` is
// more, the limit is first raised toward it, as far as the runner may.
unsigned open_files_allowed(unsigned wanted = 0);

// How many files this run holds open now: those it was started with
// among them.
unsigned open_files_in_use();

}  // namespace zavorin
